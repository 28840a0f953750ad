#include "app/acadappsoftware.h"

#include "platform/base/casefold.h"
#include "platform/ed/acedapp.h"
#include "platform/rx/rxdynlinker.h"
#include "platform/ui/wintypes.h"
#include "platform/win/folders.h"

namespace {

constexpr DISPID kItem = 0;
constexpr DISPID kMenuGroups = 28;
constexpr DISPID kMenuBar = 29;
constexpr DISPID kCount = 0x60020002;
constexpr DISPID kNewEntryOwner = 0x60020004;
constexpr DISPID kMenus = 0x60020005; // also a menu's name, and adding a menu
constexpr DISPID kOnMenuBar = 0x60020009;
constexpr DISPID kEntryType = 0x6002000a; // also adding a command entry
constexpr DISPID kSubMenu = 0x6002000b;   // also adding a submenu entry
constexpr DISPID kInsertInMenuBar = 0x6002000d;
constexpr DISPID kRemoveFromMenuBar = 0x6002000e;
constexpr DISPID kLabel = 0x6002000f;
constexpr DISPID kDelete = 0x60020012;

constexpr long kSubMenuEntry = 2;
constexpr long kCommandEntry = 0;

VARIANT Index(long i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = static_cast<std::int32_t>(i);
    return v;
}

long GetLong(COleDispatchDriver& d, DISPID id) {
    long v = 0;
    d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_I4, &v, nullptr);
    return v;
}

std::u16string GetText(COleDispatchDriver& d, DISPID id) {
    std::u16string v;
    d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_BSTR, &v, nullptr);
    return v;
}

void GetObject(COleDispatchDriver& d, DISPID id, COleDispatchDriver& out) {
    IDispatch* p = nullptr;
    d.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_DISPATCH, &p, nullptr);
    out.AttachDispatch(p);
}

void ItemAt(COleDispatchDriver& collection, long i, COleDispatchDriver& out) {
    IDispatch* p = nullptr;
    const VARIANT index = Index(i);
    collection.InvokeHelper(kItem, DISPATCH_METHOD, VT_DISPATCH, &p, VTS_VARIANT, &index);
    out.AttachDispatch(p);
}

void Application(COleDispatchDriver& app) {
    CAcadWinApp* host = acedGetAcadWinApp();
    app.AttachDispatch(host != nullptr ? host->GetIDispatch(TRUE) : nullptr);
}

} // namespace

std::u16string CQvAcadAppSoftware::GetSharedFolder() const {
    return GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON) + kPlatformPathSeparator +
           u"Autodesk Shared";
}

std::u16string CQvAcadAppSoftware::SharedModuleFile(const std::u16string& name) const {
    return GetSharedFolder() + kPlatformPathSeparator + name;
}

std::u16string CQvAcadAppSoftware::GetSharedModulePath(const std::u16string& name) const {
    return LowerCase(SharedModuleFile(name));
}

void CQvAcadAppSoftware::LoadSharedModule(const std::u16string& name, bool dbx) {
    const std::u16string key = GetSharedModulePath(name);
    if (m_modules.count(key) != 0)
        return;
    // The key is lower case, as on the original system; this file system
    // cares about case, so the file is opened by its real name.
    const std::u16string file = SharedModuleFile(name);
    HMODULE module = LoadLibraryW(file.c_str());
    if (module == nullptr)
        return;
    m_modules[key] = module;
    if (dbx) {
        // The host's loader counts every load; each one that took is
        // matched by an unload, or the module would stay behind.
        int& registered = m_registrations[key];
        registered += acrxLoadModule(file, false, true) ? 1 : 0;
        registered += acrxLoadModule(file, false, false) ? 1 : 0;
    }
}

void CQvAcadAppSoftware::UnloadSharedModule(const std::u16string& name, bool dbx) {
    auto it = m_modules.find(GetSharedModulePath(name));
    if (it == m_modules.end())
        return;
    if (dbx) {
        auto registered = m_registrations.find(it->first);
        for (int n = registered != m_registrations.end() ? registered->second : 0; n > 0; --n)
            acrxUnloadModule(SharedModuleFile(name), false);
        if (registered != m_registrations.end())
            m_registrations.erase(registered);
    }
    FreeLibrary(it->second);
    m_modules.erase(it);
}

bool CQvAcadAppSoftware::IsSharedModuleLoaded(const std::u16string& name) const {
    return m_modules.count(GetSharedModulePath(name)) != 0;
}

std::u16string CQvAcadAppSoftware::BuildMenuMacro(const std::u16string& command) {
    return u"\x1b\x1b" + command + u" ";
}

bool CQvAcadAppSoftware::FindCompanyMenu(bool create, COleDispatchDriver& menu) {
    COleDispatchDriver app, groups;
    Application(app);
    GetObject(app, kMenuGroups, groups);
    if (GetLong(groups, kCount) == 0)
        return false;
    COleDispatchDriver first, menus;
    ItemAt(groups, 0, first);
    GetObject(first, kMenus, menus);
    const std::u16string company = GetCompany();
    const long n = GetLong(menus, kCount);
    for (long i = 0; i < n; ++i) {
        COleDispatchDriver candidate;
        ItemAt(menus, i, candidate);
        if (SameNoCase(GetText(candidate, kMenus), company)) {
            menu.AttachDispatch(candidate.DetachDispatch());
            return true;
        }
    }
    if (!create)
        return false;
    IDispatch* p = nullptr;
    menus.InvokeHelper(kMenus, DISPATCH_METHOD, VT_DISPATCH, &p, VTS_BSTR, company.c_str());
    menu.AttachDispatch(p);
    return true;
}

bool CQvAcadAppSoftware::FindProductEntry(bool create, COleDispatchDriver& entry) {
    COleDispatchDriver company;
    if (!FindCompanyMenu(create, company))
        return false;
    const std::u16string product = GetProduct();
    const long n = GetLong(company, kCount);
    for (long i = 0; i < n; ++i) {
        COleDispatchDriver candidate;
        ItemAt(company, i, candidate);
        if (GetLong(candidate, kEntryType) == kSubMenuEntry &&
            SameNoCase(GetText(candidate, kLabel), product)) {
            entry.AttachDispatch(candidate.DetachDispatch());
            return true;
        }
    }
    if (!create)
        return false;
    IDispatch* p = nullptr;
    const VARIANT index = Index(n);
    company.InvokeHelper(kSubMenu, DISPATCH_METHOD, VT_DISPATCH, &p, VTS_VARIANT VTS_BSTR, &index,
                         product.c_str());
    COleDispatchDriver added(p);
    GetObject(added, kNewEntryOwner, entry);
    return true;
}

bool CQvAcadAppSoftware::FindCommandEntry(const std::u16string& label, const std::u16string& macro,
                                          bool create, COleDispatchDriver& entry) {
    COleDispatchDriver product, submenu;
    if (!FindProductEntry(create, product))
        return false;
    GetObject(product, kSubMenu, submenu);
    const long n = GetLong(submenu, kCount);
    for (long i = 0; i < n; ++i) {
        COleDispatchDriver candidate;
        ItemAt(submenu, i, candidate);
        // An existing entry keeps its macro: it is found by its label only.
        if (GetLong(candidate, kEntryType) == kCommandEntry &&
            SameNoCase(GetText(candidate, kLabel), label)) {
            entry.AttachDispatch(candidate.DetachDispatch());
            return true;
        }
    }
    if (!create)
        return false;
    IDispatch* p = nullptr;
    const VARIANT index = Index(n);
    submenu.InvokeHelper(kEntryType, DISPATCH_METHOD, VT_DISPATCH, &p,
                         VTS_VARIANT VTS_BSTR VTS_BSTR, &index, label.c_str(), macro.c_str());
    entry.AttachDispatch(p);
    return true;
}

void CQvAcadAppSoftware::ShowCompanyMenu(COleDispatchDriver& menu) {
    BOOL onBar = FALSE;
    menu.InvokeHelper(kOnMenuBar, DISPATCH_PROPERTYGET, VT_BOOL, &onBar, nullptr);
    if (onBar)
        return;
    COleDispatchDriver app, bar;
    Application(app);
    GetObject(app, kMenuBar, bar);
    const VARIANT index = Index(GetLong(bar, kCount));
    menu.InvokeHelper(kInsertInMenuBar, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_VARIANT, &index);
}

void CQvAcadAppSoftware::AddMenuEntry(const std::u16string& label, const std::u16string& command) {
    try {
        const std::u16string macro = BuildMenuMacro(command);
        COleDispatchDriver entry;
        if (!FindCommandEntry(label, macro, true, entry))
            return;
        COleDispatchDriver company;
        if (FindCompanyMenu(false, company))
            ShowCompanyMenu(company);
    } catch (const COleException&) {
        // Menus are a convenience: the commands work without them.
    }
}

void CQvAcadAppSoftware::RemoveMenuEntry(const std::u16string& label,
                                         const std::u16string& command) {
    try {
        const std::u16string macro = BuildMenuMacro(command);
        COleDispatchDriver entry;
        if (FindCommandEntry(label, macro, false, entry))
            entry.InvokeHelper(kDelete, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
        COleDispatchDriver product;
        if (FindProductEntry(false, product)) {
            COleDispatchDriver submenu;
            GetObject(product, kSubMenu, submenu);
            if (GetLong(submenu, kCount) == 0)
                product.InvokeHelper(kDelete, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
        }
        COleDispatchDriver company;
        if (FindCompanyMenu(false, company) && GetLong(company, kCount) == 0)
            company.InvokeHelper(kRemoveFromMenuBar, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    } catch (const COleException&) {
        // As when adding: the unload goes on whatever the menus say.
    }
}
