#include "host/cadhost.h"

#include "platform/com/acadmenus.h"
#include "platform/db/dbdatabase.h"
#include "platform/ed/docman.h"
#include "platform/rx/rxappmodule.h"
#include "platform/rx/rxcommands.h"
#include "platform/win/replacefile.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <cstdio>
#include <exception>
#include <new>

namespace {
CadHostSession* g_session = nullptr;
} // namespace

CadHostSession::CadHostSession(bool standardMenu) {
    g_session = this;
    AcadMenus::instance().reset(standardMenu);
    acDocManager->newDocument();
    RegisterHostCommands();
    acedSetTransparentRunner([this](const std::u16string& name) { return runCommand(name, true); });
}

CadHostSession::~CadHostSession() {
    acrxUnloadAllApps();
    acedSetTransparentRunner({});
    acedRegCmds->removeGroup(u"ACAD_MAIN");
    if (AcApDocManager* dm = acDocManager)
        while (dm->curDocument() != nullptr)
            dm->closeDocument(dm->curDocument());
    g_session = nullptr;
}

CadHostSession* CadHostSession::current() {
    return g_session;
}

AcDbDatabase* CadHostSession::database() const {
    return acdbHostApplicationServices()->workingDatabase();
}

bool CadHostSession::loadModule(const std::string& path) {
    if (acrxLoadApp(Utf8ToWide(path), true))
        return true;
    failed_ = true;
    return false;
}

bool CadHostSession::save(const std::string& path) {
    AcDbDatabase* db = database();
    if (db == nullptr || path.empty()) {
        std::fprintf(stderr, "cadhost: no drawing name to save under\n");
        failed_ = true;
        return false;
    }
    int why = 0;
    const Acad::ErrorStatus es = db->saveAsDxf(Utf8ToWide(path), &why);
    if (es == Acad::eInvalidInput) {
        std::fprintf(stderr,
                     "cadhost: %s: the drawing could not be saved: it holds a number that is "
                     "not finite\n",
                     TerminalText(path).c_str());
        failed_ = true;
        return false;
    }
    if (es != Acad::eOk) {
        if (why != 0)
            std::fprintf(stderr, "cadhost: %s: the drawing could not be saved: %s\n",
                         TerminalText(path).c_str(), cadfs::ReplaceErrorText(why).c_str());
        else
            std::fprintf(stderr, "cadhost: %s: the drawing could not be saved (status %d)\n",
                         TerminalText(path).c_str(), static_cast<int>(es));
        failed_ = true;
        return false;
    }
    return true;
}

bool CadHostSession::runCommand(const std::u16string& typed, bool transparent) {
    const AcEdCommand* cmd = acedRegCmds->lookupCmd(typed);
    if (cmd == nullptr)
        return false;
    if (transparent && !cmd->isTransparent())
        return false;
    // A modal command works on the current drawing, locked for writing
    // while it runs; a transparent one borrows the command it interrupts.
    AcApDocument* doc = acDocManager->curDocument();
    const bool lock = !cmd->isTransparent() || depth_ == 0;
    if (lock)
        acDocManager->lockDocument(doc, AcAp::kWrite);
    // A transparent command adds to the record of the one it interrupts.
    if (depth_ == 0) {
        record_.clear();
        failureShown_ = false;
    }
    ++depth_;
    const AcRxFunctionPtr handler = cmd->functionAddr();
    try {
        handler();
    } catch (const std::bad_alloc&) {
        acedRecordFailure(u"Error: out of memory.");
    } catch (const std::exception& e) {
        acedRecordFailure(u"Error: " + Utf8ToWide(e.what()) + u".");
    } catch (...) {
        acedRecordFailure(u"Error: the command failed.");
    }
    --depth_;
    if (lock)
        acDocManager->unlockDocument(doc);
    // One rule for every command, the host's and the modules' alike: one
    // that says it did not do what it was asked fails the run, with one line
    // that names it and says why.
    // A transparent command's failure is its own line, not also that of
    // the command it interrupted.
    if (!failureShown_ && record_.failure().has_value()) {
        failureShown_ = true;
        const std::u16string& why = *record_.failure();
        const std::u16string line =
            TerminalText(cmd->localName() + u": " + (why.empty() ? u"The command failed." : why));
        if (!quietFailures_)
            acedPrompt(line + u"\n");
        if (firstFailure_.empty())
            firstFailure_ = line;
        failed_ = true;
    }
    return true;
}

void CadHostSession::run(AcEdInput& input) {
    AcEdInput* previous = acedGetInput();
    acedSetInput(&input);
    RunWithDialogsOnTheCommandLine([&] { loop(input); });
    acedSetInput(previous);
}

void CadHostSession::loop(AcEdInput& input) {
    std::u16string word;
    while (!quit_ && input.next(word, u"Command: ")) {
        if (word.empty() || word == u"\x1b" || word == u"^C" || word == u"^c")
            continue;
        const bool transparent = word[0] == u'\'' && !input.lastWasLiteral();
        const std::u16string name = transparent ? word.substr(1) : word;
        if (!runCommand(name, false)) {
            acedPrompt(u"Unknown command \"" + TerminalText(name) + u"\".\n");
            failed_ = true;
        }
    }
}
