// The host's module loader: modules (ObjectARX applications and DBX
// libraries) are loaded by path, counted per module, and their exports
// looked up by module file name, as the dynamic linker of the original host
// does it. Built on the system's dynamic linker; a module is mapped with its
// symbols kept local, so two modules never see each other's exports.
#pragma once

#include <string>

class AcRxDynamicLinker {
public:
    // Loads the module at the path as given; a bare file name means the
    // current folder, never a search of the library path. Loading a module
    // that is already loaded (under any spelling of its path) counts it once
    // more. With printit, a failure is reported on the host's console.
    // asCmd (a load made for a command) does not change how the file is
    // loaded.
    bool loadModule(const std::u16string& path, bool printit, bool asCmd = false);
    // Takes one count off the module named by its path or its file name
    // (compared without regard to case); the module is unmapped with its
    // last count. False for a module that is not loaded.
    bool unloadModule(const std::u16string& path, bool printit);
    // An export of a loaded module, found by the module's file name (or its
    // path) compared without regard to case; null when the module is not
    // loaded or has no such export. Never loads anything.
    void* getSymbolAddress(const std::u16string& moduleName, const char* symbol) const;
    bool isModuleLoaded(const std::u16string& moduleName) const;
    // How many loads of the module are outstanding; 0 when it is not loaded.
    int loadCount(const std::u16string& moduleName) const;
};

// The one linker of the process.
extern AcRxDynamicLinker* const acrxDynamicLinker;

bool acrxLoadModule(const std::u16string& path, bool printit, bool asCmd = false);
bool acrxUnloadModule(const std::u16string& path, bool asCmd = false);

// The host's shared module folder: <common files>/Autodesk Shared, without a
// trailing separator, where <common files> is the special folder
// CSIDL_PROGRAM_FILES_COMMON (platform/win/folders.h). Empty when that folder
// is not known.
std::u16string acrxSharedModuleFolder();
