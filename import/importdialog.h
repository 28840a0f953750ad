// The import dialog: the host's file-open dialog with a row "Create:" below
// it, a list of the kinds of entities an STL file can become. It remembers
// the last folder and the last kind under the application's settings root.
#pragma once

#include "import/resources.h"
#include "mesh/importmethods.h"
#include "platform/ui/filedialog.h"
#include "settings/regvalueaccess.h"

#include <cstddef>
#include <string>

// The module's own resource handle: the module that holds the dialog's
// template and pictures.
HINSTANCE ImportResourceHandle();

class CQvStlImportFileDialog : public CAdUiFileDialog {
public:
    // Loads the remembered folder and method.
    CQvStlImportFileDialog();
    ~CQvStlImportFileDialog() override = default;

    // The flag of the method confirmed with the file (0 before the first
    // confirmation when nothing was remembered).
    DWORD GetImportMethod() const { return m_importMethod; }
    const std::u16string& GetLastFolder() const { return m_lastFolder; }

    // The registry key of the two settings, below HKEY_CURRENT_USER.
    static std::u16string SettingsKey();

protected:
    // Fills the method list once the dialog's controls exist.
    void InitMethodList();
    // Takes over the method and the folder of a confirmed file and saves
    // them; 0 accepts the file, 1 keeps the dialog open.
    BOOL AcceptFileName();

    void OnInitDone() override { InitMethodList(); }
    BOOL OnFileNameOK() override { return AcceptFileName(); }
    void DoDataExchange(CDataExchange* dx) override;
    // Keeps the row in line with the file type row above it.
    void OnSize(UINT type, int cx, int cy);

    DECLARE_MESSAGE_MAP()

private:
    std::u16string m_lastFolder;
    CQvLibRegStringAccess m_folderSetting;
    DWORD m_importMethod = 0;
    CQvLibRegDwordAccess m_methodSetting;
    CComboBoxEx m_methodList;
    CImageList m_methodPictures;
    // The dialog keeps a pointer to its initial folder for as long as it
    // lives; this copy does not change when a confirmation updates the last
    // folder, so the pointer stays good.
    std::u16string m_initialFolder;
};
