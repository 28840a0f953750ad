/*
 * Routes the integer-coded messages of a loaded module to virtual handlers whose defaults do
 * nothing and report success. The derived application overrides only the initialise and unload
 * handlers: the first puts its command table on the command stack, the second takes it off, and
 * both then finish in the base handler. The packet passes through unchanged, because the unlock
 * and MDI switches use it to find the application.
 */
#include "platform/rx/rxarxapp.h"

AcRx::AppRetCode AcRxDbxApp::On_kInitAppMsg(void*) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kUnloadAppMsg(void*) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kLoadDwgMsg(void*) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kUnloadDwgMsg(void*) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kInvkSubrMsg(void*) {
    return AcRx::kRetOK;
}
AcRx::AppRetCode AcRxDbxApp::On_kOtherMsg(AcRx::AppMsgCode, void*) {
    return AcRx::kRetOK;
}

AcRx::AppRetCode AcRxDbxApp::acrxEntryPoint(AcRx::AppMsgCode msg, void* pkt) {
    switch (msg) {
    case AcRx::kInitAppMsg:
        return On_kInitAppMsg(pkt);
    case AcRx::kUnloadAppMsg:
        return On_kUnloadAppMsg(pkt);
    case AcRx::kLoadDwgMsg:
        return On_kLoadDwgMsg(pkt);
    case AcRx::kUnloadDwgMsg:
        return On_kUnloadDwgMsg(pkt);
    case AcRx::kInvkSubrMsg:
        return On_kInvkSubrMsg(pkt);
    case AcRx::kCfgMsg:
    case AcRx::kEndMsg:
    case AcRx::kQuitMsg:
    case AcRx::kSaveMsg:
    case AcRx::kDependencyMsg:
    case AcRx::kNoDependencyMsg:
    case AcRx::kOleUnloadAppMsg:
    case AcRx::kPreQuitMsg:
    case AcRx::kInitDialogMsg:
    case AcRx::kEndDialogMsg:
    case AcRx::kSuspendMsg:
        return On_kOtherMsg(msg, pkt);
    // kNullMsg and codes outside the enumeration reach no handler, yet still count as success.
    default:
        return AcRx::kRetOK;
    }
}

AcRx::AppRetCode AcRxArxApp::On_kInitAppMsg(void* pkt) {
    // Without this the application stays locked, and acrxUnloadApp turns it down.
    acrxUnlockApplication(pkt);
    acrxRegisterAppMDIAware(pkt);
    for (std::size_t i = 0; i < commandCount_; ++i) {
        const AcRxArxCommand& c = commands_[i];
        // A group owned by another application does not fail this handler; the stack notes the
        // refusal, and acrxLoadApp collects it after kRetOK.
        acedRegCmds->addCommand(c.group, c.globalName, c.localName, c.flags, c.handler, c.uiContext,
                                -1, m_hdllInstance);
    }
    return AcRxDbxApp::On_kInitAppMsg(pkt);
}

AcRx::AppRetCode AcRxArxApp::On_kUnloadAppMsg(void* pkt) {
    for (std::size_t i = 0; i < commandCount_; ++i)
        acedRegCmds->removeCmd(commands_[i].group, commands_[i].globalName);
    return AcRxDbxApp::On_kUnloadAppMsg(pkt);
}
