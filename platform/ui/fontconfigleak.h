// For programs that paint text, in builds with the leak checker: fontconfig
// loses a few bytes for good while it parses the machine's configuration
// (its first use), which is none of this program's doing. Include this in
// exactly one file of the program: the checker looks for the hook in the
// program itself.
#pragma once

#include "platform/base/leakchecker.h"

#if MESHPORT_LEAK_CHECKER
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
