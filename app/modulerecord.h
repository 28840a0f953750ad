// The module as an extension of the host's class library: filled when the
// library is attached to the process, cleared when it is detached. The
// command and its dialog take the module's own resource handle from here.
#pragma once

#include "platform/win/library.h"

struct CQvModuleRecord {
    bool attached = false;
    HINSTANCE defaultResource = nullptr; // the resource handle current when the module attached
    HINSTANCE moduleResource = nullptr;  // the module's own resources
};

CQvModuleRecord& QvModuleRecord();
