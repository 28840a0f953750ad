#include "platform/ed/acedapp.h"

#include "platform/com/acadmenus.h"

IDispatch* CAcadWinApp::GetIDispatch(BOOL addRef) {
    // The host keeps a reference of its own, so without addRef the object
    // stays alive all the same.
    IDispatch* app = AcadMenus::instance().applicationDispatch();
    if (!addRef)
        app->Release();
    return app;
}

CAcadWinApp* acedGetAcadWinApp() {
    static CAcadWinApp app;
    return &app;
}
