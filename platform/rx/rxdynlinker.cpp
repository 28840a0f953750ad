#include "platform/rx/rxdynlinker.h"

#include "platform/base/casefold.h"
#include "platform/win/folders.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// Module names compare like the original host's file names, without regard
// to case. The table keeps each path as it was given, because the file
// system here does care.
std::u16string folded(std::u16string_view s) {
    return FoldCase(s);
}

std::u16string_view fileNameOf(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// A path without a folder means the current folder: the dynamic linker must
// not go looking for the file along the library path.
std::string fileSystemPath(const std::u16string& path) {
    std::string p = WideToUtf8(path);
    if (p.find('/') == std::string::npos)
        p = "./" + p;
    return p;
}

struct Module {
    std::u16string path; // as first loaded
    std::u16string foldedPath;
    std::u16string foldedName;
    void* handle = nullptr;
    int count = 0; // one dlopen reference per count
};

struct Table {
    mutable std::mutex lock;
    std::vector<Module> modules;

    // By path (any spelling the file system maps to the same module) when
    // the name has a folder, else by file name.
    Module* find(const std::u16string& name) {
        if (name.empty())
            return nullptr;
        const std::u16string key = folded(name);
        const bool hasFolder = name.find(u'/') != std::u16string::npos;
        for (Module& m : modules)
            if ((hasFolder ? m.foldedPath : m.foldedName) == key)
                return &m;
        if (!hasFolder)
            return nullptr;
        // Another spelling of a loaded module's path: ask the system without
        // loading anything.
        void* h = ::dlopen(fileSystemPath(name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (h == nullptr)
            return nullptr;
        ::dlclose(h);
        for (Module& m : modules)
            if (m.handle == h)
                return &m;
        return nullptr;
    }
    const Module* find(const std::u16string& name) const {
        return const_cast<Table*>(this)->find(name);
    }
};

// Never destroyed: modules may still call the linker while the process
// winds down its static objects.
Table& table() {
    static Table* t = new Table;
    return *t;
}

void report(bool printit, const char* what, const std::u16string& path, const char* why) {
    if (!printit)
        return;
    std::fprintf(stderr, "%s \"%s\"%s%s\n", what, TerminalText(WideToUtf8(path)).c_str(),
                 why ? ": " : "", why ? why : "");
}

AcRxDynamicLinker gLinker;

} // namespace

AcRxDynamicLinker* const acrxDynamicLinker = &gLinker;

bool AcRxDynamicLinker::loadModule(const std::u16string& path, bool printit, bool /*asCmd*/) {
    if (path.empty()) {
        report(printit, "Unable to load", path, "no file name");
        return false;
    }
    // Outside the lock: the module's static objects may load modules of
    // their own.
    void* h = ::dlopen(fileSystemPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        report(printit, "Unable to load", path, ::dlerror());
        return false;
    }
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (Module& m : t.modules)
        if (m.handle == h) {
            ++m.count;
            return true;
        }
    Module m;
    m.path = path;
    m.foldedPath = folded(path);
    m.foldedName = folded(fileNameOf(path));
    m.handle = h;
    m.count = 1;
    t.modules.push_back(std::move(m));
    return true;
}

bool AcRxDynamicLinker::unloadModule(const std::u16string& path, bool printit) {
    Table& t = table();
    void* h = nullptr;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        Module* m = t.find(path);
        if (m == nullptr) {
            report(printit, "Not loaded:", path, nullptr);
            return false;
        }
        h = m->handle;
        if (--m->count == 0)
            t.modules.erase(t.modules.begin() + (m - t.modules.data()));
    }
    // The module's static objects are destroyed outside the lock, for the
    // same reason as they are made outside it.
    ::dlclose(h);
    return true;
}

void* AcRxDynamicLinker::getSymbolAddress(const std::u16string& moduleName,
                                          const char* symbol) const {
    if (symbol == nullptr)
        return nullptr;
    const Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    const Module* m = t.find(moduleName);
    if (m == nullptr)
        return nullptr;
    void* address = ::dlsym(m->handle, symbol);
    if (address == nullptr)
        return nullptr;
    // dlsym also searches the libraries the module depends on; only the
    // module's own exports count.
    link_map* own = nullptr;
    link_map* found = nullptr;
    Dl_info info;
    if (::dlinfo(m->handle, RTLD_DI_LINKMAP, &own) != 0 ||
        ::dladdr1(address, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) == 0 ||
        own != found)
        return nullptr;
    return address;
}

bool AcRxDynamicLinker::isModuleLoaded(const std::u16string& moduleName) const {
    return loadCount(moduleName) > 0;
}

int AcRxDynamicLinker::loadCount(const std::u16string& moduleName) const {
    const Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    const Module* m = t.find(moduleName);
    return m ? m->count : 0;
}

bool acrxLoadModule(const std::u16string& path, bool printit, bool asCmd) {
    return acrxDynamicLinker->loadModule(path, printit, asCmd);
}

bool acrxUnloadModule(const std::u16string& path, bool /*asCmd*/) {
    return acrxDynamicLinker->unloadModule(path, false);
}

std::u16string acrxSharedModuleFolder() {
    // The common files folder is the host's setting; it is read in one place.
    WCHAR common[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, common, CSIDL_PROGRAM_FILES_COMMON, 0))
        return {};
    std::u16string folder(common);
    if (folder.back() != kPlatformPathSeparator)
        folder += kPlatformPathSeparator;
    return folder + u"Autodesk Shared";
}
