// The library's entry points: attach and detach as an extension of the
// host's class library, the host's messages and the API version.
#include "platform/ui/acui.h"
#include "platform/ui/resource.h"
#include "supportlib/aclibmodule.h"
#include "supportlib/qvaclib.h"

namespace {

CQvAcLibApp g_app;
CQvAcLibModuleState g_state;

void AttachExtensionModule(HINSTANCE instance) {
    CQvAcLibModuleState& state = g_state;
    if (state.attached)
        return;
    state.attached = AfxInitExtensionModule(state.extensionModule, instance) != FALSE;
    if (!state.attached)
        return;
    state.defaultResource = AfxGetResourceHandle();
    state.moduleResource = instance;
    // Puts the library on the chain of resource sources; the class library
    // owns the object and deletes it when the library detaches.
    new CDynLinkLibrary(state.extensionModule);
}

void DetachExtensionModule() {
    CQvAcLibModuleState& state = g_state;
    if (!state.attached)
        return;
    AfxTermExtensionModule(state.extensionModule);
    state.attached = false;
}

} // namespace

CQvAcLibModuleState& QvAcLibModuleState() {
    return g_state;
}

CQvAcLibApp& QvAcLibApp() {
    return g_app;
}

CQvAcLibApp::CQvAcLibApp() : AcRxArxApp(nullptr, 0) {}

AcRx::AppRetCode CQvAcLibApp::On_kInitAppMsg(void* pkt) {
    return AcRxArxApp::On_kInitAppMsg(pkt);
}

AcRx::AppRetCode CQvAcLibApp::On_kUnloadAppMsg(void* pkt) {
    return AcRxArxApp::On_kUnloadAppMsg(pkt);
}

extern "C" QVACLIB_API int DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_app.m_hdllInstance = instance;
        AttachExtensionModule(instance);
        // Whether or not the class library took the module: the host's
        // dialogs and controls must work from this library either way.
        InitAcUiDLL();
    } else if (reason == DLL_PROCESS_DETACH) {
        DetachExtensionModule();
    }
    return 1;
}

extern "C" QVACLIB_API int acrxEntryPoint(int msg, void* pkt) {
    return g_app.acrxEntryPoint(static_cast<AcRx::AppMsgCode>(msg), pkt);
}

extern "C" QVACLIB_API int acrxGetApiVersion() {
    return ACRX_API_VERSION;
}
