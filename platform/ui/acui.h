// The host's user-interface library: its dialogs and controls, and the
// resources they are made from, live in the platform library.
#pragma once

#include "platform/win/library.h"

// Puts the user-interface library's resources on the class library's chain
// of resource sources (once: a call while they are on it adds nothing), so that a module that calls
// it can build the library's dialogs and controls from its own code.
void InitAcUiDLL();
// The module that holds the user-interface library's resources.
HINSTANCE AcUiResourceHandle();
