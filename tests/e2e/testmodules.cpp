// Two modules for the end-to-end tests.
//
// SIBLING.arx is another product of the same company: it keeps its own
// submenu "SIBLING 2007" with the entry "Sibling" in the company's menu.
//
// FAULTS.arx injects faults into the drawing: APPENDFAULT All makes every
// append fail, APPENDFAULT Throw N makes the append after N successful ones
// throw (as an allocation failure would), APPENDFAULT Off ends it.
#include "app/acadappsoftware.h"
#include "platform/db/dbdatabase.h"
#include "platform/ed/docman.h"
#include "platform/ed/edinput.h"
#include "platform/rx/rxarxapp.h"

#include <new>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#ifdef SIBLING_MODULE
void SiblingCommand() {
    acedPrompt(u"sibling\n");
}
const AcRxArxCommand kCommands[] = {
    {u"SIBL", u"_SIBLING", u"SIBLING", ACRX_CMD_MODAL, &SiblingCommand, nullptr, -1},
};

class App : public AcRxArxApp, public CQvAcadAppSoftware {
public:
    App() : AcRxArxApp(kCommands, 1) {}
    AcRx::AppRetCode On_kInitAppMsg(void* pkt) override {
        const AcRx::AppRetCode rc = AcRxArxApp::On_kInitAppMsg(pkt);
        SetIdentity(u"SIBLING.arx", u"QUARVEL", u"SIBLING 2007", 1);
        AddMenuEntry(u"Sibling", u"_SIBLING");
        return rc;
    }
    AcRx::AppRetCode On_kUnloadAppMsg(void* pkt) override {
        const AcRx::AppRetCode rc = AcRxArxApp::On_kUnloadAppMsg(pkt);
        RemoveMenuEntry(u"Sibling", u"_SIBLING");
        return rc;
    }
};
#else
void AppendFaultCommand() {
    AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase();
    acedInitGet(0, u"All Throw Off");
    std::u16string option;
    if (db == nullptr || acedGetKword(u"Fault [All/Throw/Off]: ", option) != RTNORM)
        return;
    if (option == u"All") {
        db->setAppendFaultForTesting([](const AcDbEntity&) { return Acad::eOutOfMemory; });
    } else if (option == u"Throw") {
        int after = 0;
        if (acedGetInt(u"After how many appends: ", &after) != RTNORM)
            return;
        db->setAppendFaultForTesting([left = after](const AcDbEntity&) mutable {
            if (left-- == 0)
                throw std::bad_alloc();
            return Acad::eOk;
        });
    } else {
        db->setAppendFaultForTesting({});
    }
}
const AcRxArxCommand kCommands[] = {
    {u"FAULTS", u"APPENDFAULT", u"APPENDFAULT", ACRX_CMD_MODAL, &AppendFaultCommand, nullptr, -1},
};

class App : public AcRxArxApp {
public:
    App() : AcRxArxApp(kCommands, 1) {}
    // The fault's code lives in this module: it must not outlive it.
    AcRx::AppRetCode On_kUnloadAppMsg(void* pkt) override {
        if (AcDbDatabase* db = acdbHostApplicationServices()->workingDatabase())
            db->setAppendFaultForTesting({});
        return AcRxArxApp::On_kUnloadAppMsg(pkt);
    }
};
#endif

App g_app;

} // namespace

TEST_EXPORT int DllMain(HINSTANCE h, DWORD, void*) {
    g_app.m_hdllInstance = h;
    return 1;
}
TEST_EXPORT int acrxEntryPoint(int msg, void* pkt) {
    return g_app.acrxEntryPoint(static_cast<AcRx::AppMsgCode>(msg), pkt);
}
TEST_EXPORT int acrxGetApiVersion() {
    return ACRX_API_VERSION;
}
