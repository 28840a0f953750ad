// Who the application is and where it lives: the module file and its
// folder, the company and product names, the major version, and the
// registry key below HKEY_CURRENT_USER where the application keeps its
// settings. Filled once when the module is loaded, read afterwards.
//
// This file is the low part of the module frame: the import dialog reads the
// settings root from here, so nothing here may reach into import/.
#pragma once

#include "platform/win/library.h"

#include <string>

class CQvAppSoftware {
public:
    CQvAppSoftware();
    virtual ~CQvAppSoftware();
    CQvAppSoftware(const CQvAppSoftware&) = delete;
    CQvAppSoftware& operator=(const CQvAppSoftware&) = delete;

    // Stores the identity and derives the module folder and the settings
    // root "Software\<company>\<product>\Version <major>.x\". The names are
    // joined as they are: a backslash inside one makes further key levels.
    void SetIdentity(const std::u16string& modulePath, const std::u16string& company,
                     const std::u16string& product, int majorVersion);

    std::u16string GetSettingsRoot() const { return m_settingsRoot; }
    std::u16string GetModuleFolder() const { return m_moduleFolder; }
    std::u16string GetModulePath() const { return m_modulePath; }
    std::u16string GetCompany() const { return m_company; }
    std::u16string GetProduct() const { return m_product; }
    int GetMajorVersion() const { return m_majorVersion; }

    // The identity of the module this code is part of: the application
    // object's, which is the first one made and lives as long as the module.
    // Null while there is none.
    static CQvAppSoftware* GetModuleIdentity();

private:
    std::u16string m_settingsRoot;
    std::u16string m_moduleFolder;
    std::u16string m_modulePath;
    std::u16string m_company;
    std::u16string m_product;
    int m_majorVersion = 0;
};

// The full path of the module file; empty when it cannot be found. Paths
// longer than 259 characters are cut there, as the module's buffer holds
// 260 characters.
std::u16string GetModuleFilePath(HINSTANCE module);
// The folder part of a path, with its trailing separator ("/opt/cad/" for
// "/opt/cad/MESHPORT.arx", "/" for "/MESHPORT.arx"); empty for a bare name.
std::u16string GetPathFolder(const std::u16string& path);
// A special folder of the system (CSIDL_PROGRAM_FILES_COMMON, ...), not
// created when missing; empty when the system does not know it.
std::u16string GetSpecialFolderPath(int csidl);
