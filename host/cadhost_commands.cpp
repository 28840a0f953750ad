// The host's own commands. Each reads its answers from the command line, as
// the host's script files give them.
#include "host/cadhost.h"

#include "platform/com/acadmenus.h"
#include "platform/com/objbase.h"
#include "platform/db/dbdatabase.h"
#include "platform/ed/docman.h"
#include "platform/ed/edrecord.h"
#include "platform/rx/rxappmodule.h"
#include "platform/rx/rxcommands.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

AcDbDatabase* Db() {
    return acdbHostApplicationServices()->workingDatabase();
}

// The session says which command failed and why, and fails the run.
void Fail(const std::u16string& why) {
    acedRecordFailure(why);
}

// UCS: World, Origin point (in the current UCS), or a rotation in degrees
// about the current X, Y or Z axis.
void UcsCommand() {
    AcApDocument* doc = acDocManager->curDocument();
    if (doc == nullptr)
        return;
    acedInitGet(0, u"World Origin X Y Z");
    std::u16string option;
    int rc = acedGetKword(u"Enter an option [World/Origin/X/Y/Z] <World>: ", option);
    if (rc == RTNONE)
        option = u"World";
    else if (rc != RTNORM)
        return;
    AcGeMatrix3d ucs = doc->ucsMatrix();
    if (option == u"World") {
        ucs.setToIdentity();
    } else if (option == u"Origin") {
        double p[3];
        if (acedGetPoint(nullptr, u"Specify new origin point <0,0,0>: ", p) != RTNORM)
            return;
        ucs.postMultBy(AcGeMatrix3d::translation(AcGeVector3d(p[0], p[1], p[2])));
    } else {
        double degrees = 90;
        rc = acedGetReal((u"Specify rotation angle about " + option + u" axis <90>: ").c_str(),
                         &degrees);
        if (rc != RTNORM && rc != RTNONE)
            return;
        const AcGeVector3d axis = option == u"X"   ? AcGeVector3d::kXAxis
                                  : option == u"Y" ? AcGeVector3d::kYAxis
                                                   : AcGeVector3d::kZAxis;
        ucs.postMultBy(AcGeMatrix3d::rotation(degrees * std::numbers::pi / 180.0, axis));
    }
    doc->setUcsMatrix(ucs);
}

bool SetCurrentLayer(const std::u16string& name) {
    AcDbDatabase* db = Db();
    AcDbLayerTable* table = nullptr;
    if (db == nullptr || db->getLayerTable(table, AcDb::kForRead) != Acad::eOk)
        return false;
    AcDbObjectId id;
    const Acad::ErrorStatus es = table->getAt(name, id);
    table->close();
    return es == Acad::eOk && db->setClayer(id) == Acad::eOk;
}

bool MakeLayer(const std::u16string& name) {
    AcDbDatabase* db = Db();
    AcDbLayerTable* table = nullptr;
    if (db == nullptr || db->getLayerTable(table, AcDb::kForWrite) != Acad::eOk)
        return false;
    bool ok = table->has(name);
    if (!ok) {
        auto* rec = new AcDbLayerTableRecord;
        if (rec->setName(name) == Acad::eOk && table->add(rec) == Acad::eOk) {
            rec->close();
            ok = true;
        } else {
            delete rec;
        }
    }
    table->close();
    return ok;
}

// LAYER: Make (create if needed and make current), Set (make current) or
// New (create), then the layer name.
void LayerCommand() {
    acedInitGet(0, u"Make Set New");
    std::u16string option;
    if (acedGetKword(u"Enter an option [Make/Set/New]: ", option) != RTNORM)
        return;
    std::u16string name;
    if (acedGetString(1, u"Enter layer name: ", name) != RTNORM || name.empty())
        return;
    if (option != u"Set" && !MakeLayer(name)) {
        Fail(u"Invalid layer name \"" + name + u"\".");
        return;
    }
    if (option != u"New" && !SetCurrentLayer(name))
        Fail(u"Cannot find layer \"" + name + u"\".");
}

void ClayerCommand() {
    std::u16string name;
    AcDbDatabase* db = Db();
    std::u16string current = u"0";
    if (db != nullptr) {
        AcDbLayerTableRecord* rec = nullptr;
        if (acdbOpenObject(rec, db->clayer(), AcDb::kForRead) == Acad::eOk) {
            current = rec->name();
            rec->close();
        }
    }
    const int rc =
        acedGetString(1, (u"Enter new value for CLAYER <\"" + current + u"\">: ").c_str(), name);
    if (rc != RTNORM || name.empty())
        return;
    if (!SetCurrentLayer(name))
        Fail(u"Cannot find layer \"" + name + u"\".");
}

void MenubarCommand() {
    acedPrompt(AcadMenus::instance().describeMenuBar());
}

// MENU: the labels of a command entry, joined by '/', from the menu on the
// bar down; its macro runs as if typed.
void MenuCommand() {
    std::u16string path;
    if (acedGetString(1, u"Enter menu entry (Menu/Entry...): ", path) != RTNORM)
        return;
    std::vector<std::u16string> labels;
    for (size_t from = 0;;) {
        const size_t slash = path.find(u'/', from);
        labels.push_back(path.substr(from, slash == std::u16string::npos ? slash : slash - from));
        if (slash == std::u16string::npos)
            break;
        from = slash + 1;
    }
    std::u16string macro;
    if (!AcadMenus::instance().findMacro(labels, macro)) {
        Fail(u"No menu entry \"" + path + u"\".");
        return;
    }
    // The macro's leading cancels end this command; the rest is typed.
    size_t start = 0;
    while (start < macro.size() && macro[start] == u'\x1b')
        ++start;
    if (AcEdInput* input = acedGetInput())
        input->pushFront(macro.substr(start));
}

void SaveCommand() {
    CadHostSession* s = CadHostSession::current();
    if (s == nullptr)
        return;
    const std::u16string fallback = Utf8ToWide(s->drawingName());
    std::u16string name;
    const int rc = acedGetString(1, (u"Save drawing as <" + fallback + u">: ").c_str(), name);
    if (rc != RTNORM)
        return;
    if (name.empty())
        name = fallback;
    if (s->save(WideToUtf8(name)))
        s->setDrawingName(WideToUtf8(name));
}

// ARX: ? lists the loaded applications, Load and Unload take a module path.
void ArxCommand() {
    acedInitGet(0, u"? Load Unload");
    std::u16string option;
    if (acedGetKword(u"Enter an option [?/Load/Unload]: ", option) != RTNORM)
        return;
    if (option == u"?") {
        for (const auto& app : acrxLoadedApps())
            acedPrompt(TerminalText(app) + u"\n");
        return;
    }
    std::u16string path;
    if (acedGetString(1, u"Module file name: ", path) != RTNORM || path.empty())
        return;
    if (option == u"Load") {
        if (!acrxLoadApp(path, true))
            Fail(u"Cannot load " + path + u".");
    } else if (!acrxUnloadApp(path)) {
        Fail(u"Cannot unload " + path + u".");
    }
}

// REGSVR32: registers a component library as the system's regsvr32 does, by
// calling its DllRegisterServer; "/u" before the path unregisters it.
void Regsvr32Command() {
    std::u16string path;
    if (acedGetString(1, u"Component library (/u to unregister): ", path) != RTNORM)
        return;
    const bool unregister = path == u"/u" || path == u"/U";
    if (unregister && acedGetString(1, u"Component library: ", path) != RTNORM)
        return;
    if (path.empty())
        return;
    const HRESULT hr = RegisterComponentLibrary(path.c_str(), unregister);
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        Fail(u"Cannot " + std::u16string(unregister ? u"unregister " : u"register ") + path +
             u" (HRESULT " + Utf8ToWide(code) + u").");
        return;
    }
    acedPrompt((unregister ? u"Unregistered " : u"Registered ") + path + u".\n");
}

void QuitCommand() {
    if (CadHostSession* s = CadHostSession::current())
        s->requestQuit();
}

} // namespace

void RegisterHostCommands() {
    struct Row {
        const char16_t* name;
        std::int32_t flags;
        AcRxFunctionPtr handler;
    };
    static const Row rows[] = {
        {u"UCS", ACRX_CMD_MODAL, &UcsCommand},
        {u"LAYER", ACRX_CMD_TRANSPARENT, &LayerCommand},
        {u"CLAYER", ACRX_CMD_TRANSPARENT, &ClayerCommand},
        {u"MENUBAR", ACRX_CMD_TRANSPARENT, &MenubarCommand},
        {u"MENU", ACRX_CMD_MODAL, &MenuCommand},
        {u"SAVE", ACRX_CMD_MODAL, &SaveCommand},
        {u"ARX", ACRX_CMD_MODAL, &ArxCommand},
        {u"REGSVR32", ACRX_CMD_MODAL, &Regsvr32Command},
        {u"QUIT", ACRX_CMD_MODAL, &QuitCommand},
    };
    for (const Row& r : rows)
        acedRegCmds->addCommand(u"ACAD_MAIN", r.name, r.name, r.flags, r.handler);
}
