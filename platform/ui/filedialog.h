// The file dialogs of the class library and of the host's user-interface
// library. There is no screen, so DoModal asks on the command line through
// the prompt input (uiprompt.h): first for each drop-down list of the
// dialog's extension (its items as keywords, the current selection as the
// default), then for the file name. The answers go into the controls and the
// dialog's own code runs on them as it would on screen: OnInitDialog and
// DoDataExchange when the extension is created, OnInitDone once the controls
// are ready, WM_SIZE when the dialog is laid out or resized, OnFileNameOK
// when a file name is confirmed.
//
// Windows while the dialog runs: the dialog itself (a "#32770" window with
// the standard controls below) and, as its child covering all of its client
// area, the extension made from the template, with its controls placed below
// the standard ones. The dialog object is attached to the extension, so
// GetParent() is the dialog with the standard controls, and the two share
// one coordinate system.
#pragma once

#include "platform/ui/afxwin.h"
#include "platform/ui/uiprompt.h"

#include <string>
#include <utility>
#include <vector>

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance; // where the extension's template is found
    LPCWSTR lpstrFilter; // pairs of description and pattern, each NUL-ended, then a NUL
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based
    LPWSTR lpstrFile;   // the chosen path
    DWORD nMaxFile;     // characters of lpstrFile, the terminating NUL included
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;    // where the file name starts in lpstrFile
    WORD nFileExtension; // where the extension starts (0: none)
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCWSTR lpTemplateName;
};

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// Standard controls of the file dialog.
inline constexpr int stc2 = 0x0441; // "Files of type:" label
inline constexpr int stc3 = 0x0442; // "File name:" label
inline constexpr int stc4 = 0x0443; // "Look in:" label
inline constexpr int cmb1 = 0x0470; // file type list
inline constexpr int cmb2 = 0x0471; // folder
inline constexpr int edt1 = 0x0480; // file name

// The longest path the dialogs hand back, the terminating NUL included.
inline constexpr DWORD kFileDialogPathChars = 4096;

class CFileDialog : public CDialog {
public:
    // filter: "Description|pattern|...||"; defExt without the dot.
    CFileDialog(BOOL openFileDialog, LPCWSTR defExt = nullptr, LPCWSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                CWnd* parent = nullptr);

    // IDOK when a file was confirmed, IDCANCEL otherwise (also when no
    // prompt input is installed, or the extension's template is missing).
    virtual INT_PTR DoModal();

    std::u16string GetPathName() const;
    std::u16string GetFileName() const;
    std::u16string GetFileExt() const;
    // The folder the dialog shows: while it runs the one a relative name
    // starts from, after a confirmed name the folder of that file.
    std::u16string GetFolderPath() const { return m_folder; }
    // The filter's entries, description and pattern.
    const std::vector<std::pair<std::u16string, std::u16string>>& GetFilterEntries() const {
        return m_filterEntries;
    }

    // The extension's template by number, for the old-style and for the
    // Explorer-style dialog (only the latter exists here).
    void SetTemplate(UINT win3Id, UINT win4Id);
    // The text of a standard control (IDOK, stc2, ...) while the dialog runs.
    void SetControlText(int id, const std::u16string& text);

    OPENFILENAMEW m_ofn{};

protected:
    // The controls are ready.
    virtual void OnInitDone() {}
    // A file name was confirmed; nonzero keeps the dialog open.
    virtual BOOL OnFileNameOK() { return FALSE; }

    BOOL OnInitDialog() override;

    BOOL m_bOpenFileDialog;

private:
    enum class Outcome { ok, cancel, again };
    INT_PTR Ask(CUiPromptInput& input);
    Outcome AskChoice(CUiPromptInput& input, HWND combo);
    // base: the folder a relative name starts from.
    Outcome AskFileName(CUiPromptInput& input, std::u16string& base);
    Outcome Refuse(CUiPromptInput& input, const std::u16string& why);

    std::u16string m_strFilter;
    std::vector<std::pair<std::u16string, std::u16string>> m_filterEntries;
    std::u16string m_strDefExt;
    std::u16string m_strTitle;
    std::vector<WCHAR> m_fileBuffer;
    std::u16string m_folder;
    HWND m_dialog = nullptr;
};

// The host's file dialog: the class library's, with the dialog resources
// taken from the given module.
class CAdUiFileDialog : public CFileDialog {
public:
    CAdUiFileDialog(BOOL openFileDialog, LPCWSTR defExt = nullptr, LPCWSTR fileName = nullptr,
                    DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                    CWnd* parent = nullptr, HINSTANCE dialogResources = nullptr);
};

// The host's main window, the parent of its dialogs.
CWnd* acedGetAcadFrame();
