// The host-specific part of the application object: the modules it loads
// from the host's shared folder and the entries it keeps in the host's menu
// bar, under the company's menu and the product's submenu.
#pragma once

#include "app/appsoftware.h"
#include "platform/com/automation.h"
#include "platform/win/library.h"

#include <map>
#include <string>

class CQvAcadAppSoftware : public CQvAppSoftware {
public:
    CQvAcadAppSoftware() = default;
    ~CQvAcadAppSoftware() override = default;

    // <common program files>/Autodesk Shared.
    std::u16string GetSharedFolder() const;
    // The module's path in the shared folder, lower-cased: the key of the
    // module table.
    std::u16string GetSharedModulePath(const std::u16string& name) const;
    // Loads the module once (a second call does nothing); a DBX module is
    // also handed to the host's module loader. Failures are silent.
    void LoadSharedModule(const std::u16string& name, bool dbx);
    void UnloadSharedModule(const std::u16string& name, bool dbx);
    bool IsSharedModuleLoaded(const std::u16string& name) const;

    // Adds (or finds again by label) the entry running the command, and puts
    // the company menu on the menu bar.
    void AddMenuEntry(const std::u16string& label, const std::u16string& command);
    // Deletes the entry, then the product submenu when it is left empty, and
    // takes the company menu off the bar when it is left empty.
    void RemoveMenuEntry(const std::u16string& label, const std::u16string& command);

    // ESC, ESC, the global command name, a space.
    static std::u16string BuildMenuMacro(const std::u16string& command);

protected:
    // Each gives true with the object when it was found or, with create,
    // made; automation failures throw COleException.
    bool FindCompanyMenu(bool create, COleDispatchDriver& menu);
    bool FindProductEntry(bool create, COleDispatchDriver& entry);
    bool FindCommandEntry(const std::u16string& label, const std::u16string& macro, bool create,
                          COleDispatchDriver& entry);
    void ShowCompanyMenu(COleDispatchDriver& menu);

private:
    // The file as the file system spells it; the table key is its lower case.
    std::u16string SharedModuleFile(const std::u16string& name) const;

    std::map<std::u16string, HMODULE> m_modules;
    // For a DBX module: how many of its loads the host's module loader took.
    std::map<std::u16string, int> m_registrations;
};
