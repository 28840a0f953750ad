#include "platform/win/library.h"

#include "platform/win/winstr.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

struct Loaded {
    void* handle = nullptr; // the dynamic linker's handle of the first load
    unsigned count = 0;     // LoadLibraryW calls not yet matched by FreeLibrary
};

// The loader lock: DllMain may load other libraries, so it is recursive.
std::recursive_mutex& LoaderLock() {
    static std::recursive_mutex m;
    return m;
}
std::map<HMODULE, Loaded>& LoadedTable() {
    static std::map<HMODULE, Loaded> t;
    return t;
}

using DllMainProc = int (*)(HINSTANCE, DWORD, void*);

HMODULE BaseOf(void* handle) {
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return nullptr;
    // The handle must be an address inside the mapping: the load bias is that
    // only for position-independent libraries, so ask for the mapping of a
    // dynamic-section address instead.
    Dl_info info{};
    if (map->l_ld != nullptr && ::dladdr(map->l_ld, &info) != 0 && info.dli_fbase != nullptr)
        return static_cast<HMODULE>(info.dli_fbase);
    return reinterpret_cast<HMODULE>(map->l_addr);
}

std::string ProgramPath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR path) {
    if (path == nullptr || *path == 0)
        return nullptr;
    const std::string file = WideToUtf8(path);
    std::lock_guard<std::recursive_mutex> lock(LoaderLock());
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    HMODULE base = BaseOf(handle);
    if (base == nullptr) {
        ::dlclose(handle);
        return nullptr;
    }
    Loaded& entry = LoadedTable()[base];
    if (entry.count++ > 0) {
        // The dynamic linker counts too; one of its references is enough.
        ::dlclose(handle);
        return base;
    }
    entry.handle = handle;
    if (auto entryPoint = reinterpret_cast<DllMainProc>(::dlsym(handle, "DllMain")))
        entryPoint(base, DLL_PROCESS_ATTACH, nullptr);
    return base;
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::recursive_mutex> lock(LoaderLock());
    auto it = LoadedTable().find(module);
    if (it == LoadedTable().end())
        return 0;
    if (--it->second.count > 0)
        return 1;
    void* handle = it->second.handle;
    if (auto entryPoint = reinterpret_cast<DllMainProc>(::dlsym(handle, "DllMain")))
        entryPoint(module, DLL_PROCESS_DETACH, nullptr);
    LoadedTable().erase(it);
    return ::dlclose(handle) == 0 ? 1 : 0;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (name == nullptr)
        return nullptr;
    void* handle = nullptr;
    bool borrowed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(LoaderLock());
        auto it = LoadedTable().find(module);
        if (it != LoadedTable().end())
            handle = it->second.handle;
    }
    if (handle == nullptr) {
        // A library loaded some other way (the program, its own libraries):
        // ask for it by name without loading anything.
        Dl_info info{};
        if (module == nullptr || ::dladdr(module, &info) == 0 || info.dli_fname == nullptr)
            return nullptr;
        handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr)
            return nullptr;
        borrowed = true;
    }
    void* sym = ::dlsym(handle, name);
    if (borrowed)
        ::dlclose(handle);
    return reinterpret_cast<FARPROC>(sym);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0)
        return 0;
    std::string path;
    if (module == nullptr) {
        path = ProgramPath();
    } else {
        Dl_info info{};
        if (::dladdr(module, &info) == 0 || info.dli_fname == nullptr)
            return 0;
        path = info.dli_fname;
        if (path.empty() || path[0] != '/') {
            // The program itself, or a library opened by a relative name.
            char* real = ::realpath(info.dli_fname, nullptr);
            if (real == nullptr)
                path = ProgramPath();
            else {
                path = real;
                std::free(real);
            }
        }
    }
    if (path.empty())
        return 0;
    const std::u16string wide = Utf8ToWide(path);
    const DWORD n = wide.size() < size ? static_cast<DWORD>(wide.size()) : size - 1;
    wide.copy(buffer, n);
    buffer[n] = 0;
    return wide.size() < size ? n : size;
}

HMODULE GetModuleHandleFromAddress(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0)
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

namespace {
HINSTANCE g_resourceHandle = nullptr;
} // namespace

HINSTANCE AfxGetResourceHandle() {
    return g_resourceHandle;
}

void AfxSetResourceHandle(HINSTANCE resources) {
    g_resourceHandle = resources;
}
