#include "app/meshportapp.h"

#include "app/modulerecord.h"
#include "import/importstlcommand.h"
#include "platform/ed/docman.h"
#include "platform/ui/filedialog.h"
#include "platform/win/folders.h"
#include "platform/win/shell.h"

namespace {

const AcRxArxCommand kCommands[] = {
    {u"QRVL", u"_MESHPORT", u"MESHPORT", ACRX_CMD_MODAL, &ImportStlCommand, nullptr, -1},
    {u"QRVL", u"_MESHPORTHELP", u"MESHPORTHELP", ACRX_CMD_TRANSPARENT, &ShowHelpCommand, nullptr,
     -1},
};

struct SharedModule {
    const char16_t* name;
    bool dbx;
};
const SharedModule kSharedModules[] = {
    {u"QvAcLib17.dll", false},
    {u"AsdkHlrApi17.dbx", true},
};

struct MenuEntry {
    const char16_t* label;
    const char16_t* command;
};
const MenuEntry kMenuEntries[] = {
    {u"MESHPORT", u"_MESHPORT"},
    {u"Help", u"_MESHPORTHELP"},
};

// The per-document data: nothing is kept per drawing yet, but the manager
// follows the documents from the start.
struct CDocData {};
AcApDataManager<CDocData> g_docData;

} // namespace

CMESHPORTApp::CMESHPORTApp() : AcRxArxApp(kCommands, std::size(kCommands)) {}

CMESHPORTApp& MeshportApp() {
    static CMESHPORTApp app;
    return app;
}

AcRx::AppRetCode CMESHPORTApp::On_kInitAppMsg(void* pkt) {
    const AcRx::AppRetCode result = AcRxArxApp::On_kInitAppMsg(pkt);
    SetIdentity(GetModuleFilePath(m_hdllInstance), kCompanyName, kProductName, kMajorVersion);
    for (const SharedModule& m : kSharedModules)
        LoadSharedModule(m.name, m.dbx);
    for (const MenuEntry& e : kMenuEntries)
        AddMenuEntry(e.label, e.command);
    return result;
}

AcRx::AppRetCode CMESHPORTApp::On_kUnloadAppMsg(void* pkt) {
    const AcRx::AppRetCode result = AcRxArxApp::On_kUnloadAppMsg(pkt);
    for (auto e = std::rbegin(kMenuEntries); e != std::rend(kMenuEntries); ++e)
        RemoveMenuEntry(e->label, e->command);
    // In load order: the plain library first.
    for (const SharedModule& m : kSharedModules)
        UnloadSharedModule(m.name, m.dbx);
    return result;
}

void ShowHelpCommand() {
    const std::u16string folder = MeshportApp().GetModuleFolder();
    const std::u16string path = folder + u"Help.chm";
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return;
    CWnd* frame = acedGetAcadFrame();
    ShellExecuteW(frame != nullptr ? frame->GetSafeHwnd() : nullptr, u"open", path.c_str(), nullptr,
                  folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
}
