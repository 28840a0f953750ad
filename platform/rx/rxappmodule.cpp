#include "platform/rx/rxappmodule.h"

#include "platform/rx/rxcommands.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

struct App {
    std::u16string path; // as the file system knows it
    HMODULE module = nullptr;
    AcRxEntryPointProc entry = nullptr;
    bool unlocked = false;
    bool mdiAware = false;
};

// Applications in load order. An application may load or unload others from
// its messages, so entries are found again by address after every message.
std::vector<std::unique_ptr<App>>& Apps() {
    static std::vector<std::unique_ptr<App>> apps;
    return apps;
}

App* FindByPath(const std::u16string& path) {
    for (auto& a : Apps())
        if (a->path == path)
            return a.get();
    return nullptr;
}
App* FindById(void* id) {
    for (auto& a : Apps())
        if (a.get() == id)
            return a.get();
    return nullptr;
}
void Forget(App* app) {
    acedRegCmds->removeGroupsOf(app);
    auto& apps = Apps();
    apps.erase(std::remove_if(apps.begin(), apps.end(), [&](auto& a) { return a.get() == app; }),
               apps.end());
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// The full, real path of the module file, or empty when there is none.
std::u16string Resolve(const std::u16string& given) {
    std::string path = WideToUtf8(given);
    if (path.empty())
        return {};
    if (path.find('/') == std::string::npos) {
        char exe[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            std::string dir(exe, static_cast<size_t>(n));
            dir.erase(dir.rfind('/') + 1);
            if (Exists(dir + path))
                path = dir + path;
        }
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::u16string result = Utf8ToWide(real);
    std::free(real);
    return result;
}

void Say(bool printit, const std::u16string& path, const char* what) {
    if (printit)
        std::fprintf(stderr, "%s: %s\n", TerminalText(WideToUtf8(path)).c_str(), what);
}

// Sends a message with the application known to the command stack as the
// one whose commands come and go.
int Send(App* app, int message) {
    const void* before = acedRegCmds->setRegistrant(app);
    const int result = app->entry(message, app);
    acedRegCmds->setRegistrant(before);
    return result;
}

} // namespace

bool acrxLoadApp(const std::u16string& given, bool printit, bool) {
    const std::u16string path = Resolve(given);
    if (path.empty()) {
        Say(printit, given, "no such file");
        return false;
    }
    if (FindByPath(path) != nullptr)
        return true;
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        Say(printit, path, "cannot be loaded");
        return false;
    }
    auto entry = reinterpret_cast<AcRxEntryPointProc>(GetProcAddress(module, "acrxEntryPoint"));
    auto version =
        reinterpret_cast<AcRxApiVersionProc>(GetProcAddress(module, "acrxGetApiVersion"));
    if (entry == nullptr || version == nullptr) {
        Say(printit, path, "is not an application of this host");
        FreeLibrary(module);
        return false;
    }
    if (ACRX_API_MAJOR(version()) != ACRX_API_MAJOR(ACRX_API_VERSION)) {
        Say(printit, path, "was built for another version of this host");
        FreeLibrary(module);
        return false;
    }
    auto app = std::make_unique<App>();
    app->path = path;
    app->module = module;
    app->entry = entry;
    App* id = app.get();
    Apps().push_back(std::move(app));
    if (Send(id, AcRx::kInitAppMsg) != AcRx::kRetOK) {
        Say(printit, path, "refused to initialise");
        acedRegCmds->takeRefusedGroups(id);
        acedRegCmds->removeGroupsOf(id);
        if (FindById(id) != nullptr)
            Forget(id);
        FreeLibrary(module);
        return false;
    }
    // A second copy of an application (another file of the same module)
    // would share the first one's commands, and unloading it would take
    // them away. It is refused: no further message, so its unload cannot
    // undo what the first copy set up (menu entries, shared modules), and
    // its library stays mapped, so that nothing its initialisation left
    // with the host points into freed code.
    const std::vector<std::u16string> refused = acedRegCmds->takeRefusedGroups(id);
    if (!refused.empty()) {
        if (printit) {
            const App* owner =
                FindById(const_cast<void*>(acedRegCmds->groupOwner(refused.front())));
            std::fprintf(stderr,
                         "%s: not loaded: its command group %s is registered already by %s\n",
                         TerminalText(WideToUtf8(path)).c_str(),
                         TerminalText(WideToUtf8(refused.front())).c_str(),
                         owner != nullptr ? TerminalText(WideToUtf8(owner->path)).c_str()
                                          : "another module");
        }
        if (FindById(id) != nullptr)
            Forget(id);
        return false;
    }
    return true;
}

bool acrxUnloadApp(const std::u16string& given, bool) {
    const std::u16string path = Resolve(given);
    App* app = FindByPath(path.empty() ? given : path);
    if (app == nullptr || !app->unlocked)
        return false;
    if (Send(app, AcRx::kUnloadAppMsg) != AcRx::kRetOK)
        return false;
    // The message may have unloaded others; find this one again.
    HMODULE module = nullptr;
    for (auto& a : Apps())
        if (a.get() == app)
            module = a->module;
    if (module == nullptr)
        return true;
    Forget(app);
    FreeLibrary(module);
    return true;
}

void acrxUnloadAllApps() {
    while (!Apps().empty()) {
        App* app = Apps().back().get();
        Send(app, AcRx::kUnloadAppMsg);
        if (FindById(app) == nullptr)
            continue;
        HMODULE module = app->module;
        Forget(app);
        FreeLibrary(module);
    }
}

std::vector<std::u16string> acrxLoadedApps() {
    std::vector<std::u16string> paths;
    for (auto& a : Apps())
        paths.push_back(a->path);
    return paths;
}

bool acrxUnlockApplication(void* appId) {
    App* app = FindById(appId);
    if (app == nullptr)
        return false;
    app->unlocked = true;
    return true;
}

bool acrxRegisterAppMDIAware(void* appId) {
    App* app = FindById(appId);
    if (app == nullptr)
        return false;
    app->mdiAware = true;
    return true;
}

bool acrxIsApplicationLocked(const std::u16string& path) {
    const App* app = FindByPath(Resolve(path));
    return app != nullptr && !app->unlocked;
}

bool acrxIsAppMDIAware(const std::u16string& path) {
    const App* app = FindByPath(Resolve(path));
    return app != nullptr && app->mdiAware;
}
