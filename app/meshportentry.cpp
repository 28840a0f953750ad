// The module's entry points: the library's attach and detach, the host's
// messages and the API version.
#include "app/meshportapp.h"
#include "app/modulerecord.h"
#include "platform/ui/resource.h"

#define MESHPORT_EXPORT extern "C" __attribute__((visibility("default")))

MESHPORT_EXPORT int DllMain(HINSTANCE instance, DWORD reason, void*) {
    CQvModuleRecord& record = QvModuleRecord();
    if (reason == DLL_PROCESS_ATTACH) {
        MeshportApp().m_hdllInstance = instance;
        if (!record.attached) {
            record.attached = true;
            record.defaultResource = AfxGetResourceHandle();
            record.moduleResource = instance;
        }
    } else if (reason == DLL_PROCESS_DETACH && record.attached) {
        record.attached = false;
    }
    return 1;
}

MESHPORT_EXPORT int acrxEntryPoint(int msg, void* pkt) {
    return MeshportApp().acrxEntryPoint(static_cast<AcRx::AppMsgCode>(msg), pkt);
}

MESHPORT_EXPORT int acrxGetApiVersion() {
    return ACRX_API_VERSION;
}
