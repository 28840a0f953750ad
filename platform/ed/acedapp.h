// The host application as modules reach it: its automation object.
#pragma once

#include "platform/com/automation.h"

class CAcadWinApp {
public:
    // The application's automation object (the root of the menus); AddRef'd
    // when asked to.
    IDispatch* GetIDispatch(BOOL addRef);
};

CAcadWinApp* acedGetAcadWinApp();
