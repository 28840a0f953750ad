// The support library as a module of the process: its record as an
// extension of the host's class library, and its application object for
// the host, which may also load it as an application.
#pragma once

#include "platform/rx/rxarxapp.h"
#include "platform/ui/afxext.h"

struct CQvAcLibModuleState {
    bool attached = false; // attached as an extension module; never twice
    AFX_EXTENSION_MODULE extensionModule;
    HINSTANCE defaultResource = nullptr; // current in the process when the library attached
    HINSTANCE moduleResource = nullptr;  // the library's own resources
};

CQvAcLibModuleState& QvAcLibModuleState();

// No commands, classes or functions of its own: the application only tells
// the host it may be unloaded and works with several drawings.
class CQvAcLibApp : public AcRxArxApp {
public:
    CQvAcLibApp();
    AcRx::AppRetCode On_kInitAppMsg(void* pkt) override;
    AcRx::AppRetCode On_kUnloadAppMsg(void* pkt) override;
};

CQvAcLibApp& QvAcLibApp();
