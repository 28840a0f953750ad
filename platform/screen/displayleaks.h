// For programs that show windows on a screen, in builds with the leak
// checker: what fontconfig loses while it parses the machine's configuration
// (the menus' text), and what libdbus keeps for good once the display library
// has talked to the session bus, neither of them this program's doing.
// Include this, instead of platform/ui/fontconfigleak.h, in exactly one file
// of the program: the checker looks for the hook in the program itself.
#pragma once

#include "platform/base/leakchecker.h"

#if MESHPORT_LEAK_CHECKER
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif
