// A module that writes what the host does to it into $PROBE_LOG, one line an
// event: attach, init, unload, detach, gone (its static object destroyed).
// $PROBE_VERSION sets the API version it reports, $PROBE_REFUSE=1 makes it
// refuse the initialisation message (=2: after adding its command),
// $PROBE_LOCKED=1 keeps it locked.
#include "platform/rx/rxarxapp.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Log(const char* event) {
    if (const char* path = std::getenv("PROBE_LOG")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", event);
            std::fclose(f);
        }
    }
}

bool Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::string(v) == "1";
}

void ProbeCommand() {
    Log("command");
}

const AcRxArxCommand kCommands[] = {
    {u"PROBE", u"_PROBE", u"PROBE", ACRX_CMD_MODAL, &ProbeCommand, nullptr, -1},
};

class ProbeApp : public AcRxArxApp {
public:
    ProbeApp() : AcRxArxApp(kCommands, 1) {}
    AcRx::AppRetCode On_kInitAppMsg(void* pkt) override {
        Log("init");
        if (Env("PROBE_REFUSE"))
            return AcRx::kRetError;
        if (const char* v = std::getenv("PROBE_REFUSE"); v != nullptr && std::string(v) == "2") {
            acedRegCmds->addCommand(u"PROBE", u"_PROBE", u"PROBE", ACRX_CMD_MODAL, &ProbeCommand);
            return AcRx::kRetError;
        }
        if (Env("PROBE_LOCKED")) {
            acedRegCmds->addCommand(u"PROBE", u"_PROBE", u"PROBE", ACRX_CMD_MODAL, &ProbeCommand);
            return AcRx::kRetOK;
        }
        return AcRxArxApp::On_kInitAppMsg(pkt);
    }
    AcRx::AppRetCode On_kUnloadAppMsg(void* pkt) override {
        Log("unload");
        return AcRxArxApp::On_kUnloadAppMsg(pkt);
    }
};

struct Gone {
    ~Gone() { Log("gone"); }
} g_gone;

ProbeApp g_app;

} // namespace

extern "C" __attribute__((visibility("default"))) int DllMain(HINSTANCE h, DWORD reason, void*) {
    g_app.m_hdllInstance = h;
    Log(reason == DLL_PROCESS_ATTACH ? "attach" : "detach");
    return 1;
}

extern "C" __attribute__((visibility("default"))) int acrxEntryPoint(int msg, void* pkt) {
    return g_app.acrxEntryPoint(static_cast<AcRx::AppMsgCode>(msg), pkt);
}

extern "C" __attribute__((visibility("default"))) int acrxGetApiVersion() {
    const char* v = std::getenv("PROBE_VERSION");
    return v != nullptr ? static_cast<int>(std::strtol(v, nullptr, 0)) : ACRX_API_VERSION;
}
