#include "platform/ui/acui.h"

#include "platform/ui/afxext.h"

namespace {

AFX_EXTENSION_MODULE& AcUiModule() {
    static AFX_EXTENSION_MODULE record;
    return record;
}

} // namespace

HINSTANCE AcUiResourceHandle() {
    static const HINSTANCE self =
        GetModuleHandleFromAddress(reinterpret_cast<const void*>(&InitAcUiDLL));
    return self;
}

void InitAcUiDLL() {
    const HINSTANCE self = AcUiResourceHandle();
    for (HINSTANCE on : AfxResourceChain())
        if (on == self)
            return;
    // Owned by the class library from here on, like any library's.
    if (AfxInitExtensionModule(AcUiModule(), self))
        new CDynLinkLibrary(AcUiModule());
}
