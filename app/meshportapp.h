// The application object of MESHPORT: its load and unload sequences, and
// the module's two commands.
#pragma once

#include "app/acadappsoftware.h"
#include "platform/rx/rxarxapp.h"

class CMESHPORTApp : public AcRxArxApp, public CQvAcadAppSoftware {
public:
    CMESHPORTApp();

    // Commands, identity, shared modules, menu entries; always success.
    AcRx::AppRetCode On_kInitAppMsg(void* pkt) override;
    // Commands, menu entries, shared modules, in that order.
    AcRx::AppRetCode On_kUnloadAppMsg(void* pkt) override;
};

// The module's one application object.
CMESHPORTApp& MeshportApp();

// MESHPORTHELP: opens Help.chm from the module's folder, if it is a file.
void ShowHelpCommand();

inline constexpr char16_t kCompanyName[] = u"QUARVEL";
inline constexpr char16_t kProductName[] = u"MESHPORT 2007";
inline constexpr int kMajorVersion = 1;
