// Applications: modules that the host loads as extensions, talks to through
// their acrxEntryPoint, and unloads again.
//
// A module exports, with C linkage, int acrxGetApiVersion() and
// int acrxEntryPoint(int message, void* packet). The host loads only a
// module whose API version has the host's major number, sends it the
// initialisation message once it is loaded and the unload message before it
// goes. The packet of both messages identifies the application to the
// dynamic linker's switches below.
#pragma once

#include "platform/win/library.h"

#include <string>
#include <vector>

namespace AcRx {
enum AppMsgCode {
    kNullMsg = 0,
    kInitAppMsg = 1,
    kUnloadAppMsg = 2,
    kLoadDwgMsg = 3,
    kUnloadDwgMsg = 4,
    kInvkSubrMsg = 5,
    kCfgMsg = 6,
    kEndMsg = 7,
    kQuitMsg = 8,
    kSaveMsg = 9,
    kDependencyMsg = 10,
    kNoDependencyMsg = 11,
    kOleUnloadAppMsg = 12,
    kPreQuitMsg = 13,
    kInitDialogMsg = 14,
    kEndDialogMsg = 15,
    kSuspendMsg = 16,
};
enum AppRetCode { kRetOK = 0, kRetError = 3 };
} // namespace AcRx

// The API version this host speaks: major 17 (0x11) in the upper half.
inline constexpr int ACRX_API_VERSION = 0x110000;
inline constexpr int ACRX_API_MAJOR(int version) {
    return version >> 16;
}

using AcRxEntryPointProc = int (*)(int message, void* packet);
using AcRxApiVersionProc = int (*)();

// Loads the application at the path and sends it the initialisation
// message. A bare file name is looked for in the host program's folder, then
// in the current folder. True when the application is loaded (also when it
// was already); false when the file does not load, is no application, has
// another API version, or refused to initialise - then nothing stays loaded.
bool acrxLoadApp(const std::u16string& path, bool printit, bool asCmd = false);
// Sends the unload message and frees the application. False when it is not
// loaded, was never unlocked, or refused the unload.
bool acrxUnloadApp(const std::u16string& path, bool asCmd = false);
// The host is going: every application gets the unload message, the last
// loaded first, locked or not, and is freed.
void acrxUnloadAllApps();
// The full paths of the loaded applications, in load order.
std::vector<std::u16string> acrxLoadedApps();

// The dynamic linker's switches, for an application identified by the
// packet of its initialisation message: it may be unloaded while the host
// runs; it works with several open drawings.
bool acrxUnlockApplication(void* appId);
bool acrxRegisterAppMDIAware(void* appId);
bool acrxIsApplicationLocked(const std::u16string& path);
bool acrxIsAppMDIAware(const std::u16string& path);
