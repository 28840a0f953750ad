#include "import/importdialog.h"

#include "app/appsoftware.h"

namespace {

constexpr DWORD kDialogFlags =
    OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;

} // namespace

HINSTANCE ImportResourceHandle() {
    return GetModuleHandleFromAddress(&g_meshportResources);
}

std::u16string CQvStlImportFileDialog::SettingsKey() {
    const CQvAppSoftware* identity = CQvAppSoftware::GetModuleIdentity();
    const std::u16string root = identity != nullptr ? identity->GetSettingsRoot() : u"";
    return root + u"Dialogs\\" + u"ImportStlFile\\";
}

CQvStlImportFileDialog::CQvStlImportFileDialog()
    : CAdUiFileDialog(TRUE, u"stl", nullptr, kDialogFlags, u"Lithography (*.stl)|*.stl||",
                      acedGetAcadFrame(), ImportResourceHandle()),
      m_folderSetting(&m_lastFolder), m_methodSetting(&m_importMethod) {
    SetTemplate(IDD_IMPORT_STL_FILE, IDD_IMPORT_STL_FILE);

    const std::u16string key = SettingsKey();
    m_folderSetting.setRootKey(HKEY_CURRENT_USER);
    m_folderSetting.setValuePath(key);
    m_folderSetting.setValueName(u"LastFolder");
    m_methodSetting.setRootKey(HKEY_CURRENT_USER);
    m_methodSetting.setValuePath(key);
    m_methodSetting.setValueName(u"ImportMethod");

    // Missing or unusable values leave the start values: the system's
    // folder and the first method.
    m_folderSetting.load();
    m_methodSetting.load();

    m_initialFolder = m_lastFolder;
    m_ofn.lpstrInitialDir = m_initialFolder.c_str();
}

void CQvStlImportFileDialog::InitMethodList() {
    CAdUiFileDialog::OnInitDone();
    SetControlText(IDOK, u"Import");

    m_methodPictures.DeleteImageList(); // a second run builds them afresh
    m_methodPictures.Create(16, 16, ILC_COLOR24 | ILC_MASK, 0, 10);
    const HINSTANCE resources = ImportResourceHandle();
    int selection = 0;
    for (std::size_t r = 0; r < kQvImportMethodCount; ++r) {
        const CQvImportMethod& method = kQvImportMethods[r];
        CBitmap picture;
        picture.Attach(LoadBitmapW(resources, MAKEINTRESOURCEW(method.bitmap)));
        m_methodPictures.Add(&picture, kMethodPictureMask);

        std::u16string name(method.name);
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = INT_PTR(r);
        item.pszText = name.data();
        item.iImage = int(r);
        item.iSelectedImage = int(r);
        m_methodList.InsertItem(&item);
        if (method.flag == m_importMethod)
            selection = int(r);
    }
    m_methodList.SetImageList(&m_methodPictures);
    m_methodList.SetCurSel(selection);
}

BOOL CQvStlImportFileDialog::AcceptFileName() {
    // A list with nothing selected counts as its first row rather than
    // reading outside the table.
    int selection = m_methodList.GetCurSel();
    if (selection < 0 || std::size_t(selection) >= kQvImportMethodCount)
        selection = 0;
    const DWORD flag = kQvImportMethods[selection].flag;

    if (CAdUiFileDialog::OnFileNameOK() || !UpdateData(TRUE))
        return 1;

    m_importMethod = flag;
    m_lastFolder = GetFolderPath();
    m_folderSetting.save();
    m_methodSetting.save();
    return 0;
}

void CQvStlImportFileDialog::DoDataExchange(CDataExchange* dx) {
    CAdUiFileDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_METHOD_LIST, m_methodList);
}

BEGIN_MESSAGE_MAP(CQvStlImportFileDialog, CAdUiFileDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

void CQvStlImportFileDialog::OnSize(UINT type, int cx, int cy) {
    CAdUiFileDialog::OnSize(type, cx, cy);

    CWnd* dialog = GetParent();
    if (dialog == nullptr)
        return;
    CWnd* typeList = dialog->GetDlgItem(cmb1);
    CWnd* typeLabel = dialog->GetDlgItem(stc2);
    CWnd* createLabel = GetDlgItem(IDC_CREATE_LABEL);
    if (typeList == nullptr || typeLabel == nullptr || createLabel == nullptr ||
        m_methodList.m_hWnd == nullptr)
        return;

    // The extension covers the dialog's client area, so the dialog's client
    // coordinates are the extension's too.
    RECT typeRect, typeLabelRect, listRect, labelRect;
    typeList->GetWindowRect(&typeRect);
    typeLabel->GetWindowRect(&typeLabelRect);
    m_methodList.GetWindowRect(&listRect);
    createLabel->GetWindowRect(&labelRect);
    dialog->ScreenToClient(&typeRect);
    dialog->ScreenToClient(&typeLabelRect);
    dialog->ScreenToClient(&listRect);
    dialog->ScreenToClient(&labelRect);

    listRect.left = typeRect.left;
    listRect.right = typeRect.right;
    m_methodList.MoveWindow(&listRect);
    labelRect.left = typeLabelRect.left;
    labelRect.right = typeLabelRect.right;
    createLabel->MoveWindow(&labelRect);
}
