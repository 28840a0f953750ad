// The application base that a module derives its application object from:
// it turns the messages of acrxEntryPoint into virtual calls and registers
// the module's command table on initialisation and removes it on unload.
#pragma once

#include "platform/rx/rxappmodule.h"
#include "platform/rx/rxcommands.h"

#include <cstddef>

// One row of a module's command table.
struct AcRxArxCommand {
    const ACHAR* group;
    const ACHAR* globalName;
    const ACHAR* localName;
    std::int32_t flags;
    AcRxFunctionPtr handler;
    AcEdUIContext* uiContext;
    int localNameResourceId; // -1: the local name is given as text
};

class AcRxDbxApp {
public:
    AcRxDbxApp() = default;
    AcRxDbxApp(const AcRxDbxApp&) = delete;
    AcRxDbxApp& operator=(const AcRxDbxApp&) = delete;
    virtual ~AcRxDbxApp() = default;

    virtual AcRx::AppRetCode On_kInitAppMsg(void* pkt);
    virtual AcRx::AppRetCode On_kUnloadAppMsg(void* pkt);
    virtual AcRx::AppRetCode On_kLoadDwgMsg(void* pkt);
    virtual AcRx::AppRetCode On_kUnloadDwgMsg(void* pkt);
    virtual AcRx::AppRetCode On_kInvkSubrMsg(void* pkt);
    // Every other message: success, nothing done.
    virtual AcRx::AppRetCode On_kOtherMsg(AcRx::AppMsgCode msg, void* pkt);

    // The module's acrxEntryPoint hands each message here.
    AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode msg, void* pkt);

    // The module's instance; set when the library is attached.
    HINSTANCE m_hdllInstance = nullptr;
};

class AcRxArxApp : public AcRxDbxApp {
public:
    AcRxArxApp(const AcRxArxCommand* commands, std::size_t count)
        : commands_(commands), commandCount_(count) {}

    // Unlocks the application and registers it as MDI-aware, then registers
    // every row of the command table (function code -1, the module's
    // instance as resource handle); the results are not examined.
    AcRx::AppRetCode On_kInitAppMsg(void* pkt) override;
    // Removes every row of the command table by group and global name.
    AcRx::AppRetCode On_kUnloadAppMsg(void* pkt) override;

private:
    const AcRxArxCommand* commands_;
    std::size_t commandCount_;
};
