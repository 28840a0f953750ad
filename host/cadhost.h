// The host session: one drawing, the host's own commands, the loaded
// modules, and the command loop over an input of words. cadhost runs one;
// meshport import runs one in its own process with MESHPORT loaded.
#pragma once

#include "platform/ed/edinput.h"
#include "platform/ed/edrecord.h"

#include <functional>
#include <string>
#include <vector>

class AcDbDatabase;

class CadHostSession {
public:
    // Builds the menus (without the standard menu when told so), opens a new
    // drawing and registers the host's commands.
    explicit CadHostSession(bool standardMenu = true);
    // Every module still loaded gets its unload message.
    ~CadHostSession();
    CadHostSession(const CadHostSession&) = delete;
    CadHostSession& operator=(const CadHostSession&) = delete;

    // Loads an application module; a message on stderr when it fails.
    bool loadModule(const std::string& path);

    // Runs commands from the input until it ends or QUIT. An unknown
    // command, and one that leaves a failure in the host's record (an answer
    // refused in a run without a terminal, the input ending at a prompt, an
    // error), gets one line on the command line, the run fails and goes on.
    void run(AcEdInput& input);

    // The drawing's file name: the default of SAVE, and where the drawing is
    // saved when the run ends (empty: nowhere).
    void setDrawingName(const std::string& path) { drawing_ = path; }
    const std::string& drawingName() const { return drawing_; }
    // Saves the drawing as DXF; a message on stderr when it fails.
    bool save(const std::string& path);

    AcDbDatabase* database() const;
    // Something went wrong during the run (unknown command, failed load or
    // save, a command that ended with an error).
    bool failed() const { return failed_; }
    void markFailed() { failed_ = true; }
    // The first failure's line, as the command line shows it (empty when
    // no command failed); with quietFailures the command line does not.
    const std::u16string& firstFailure() const { return firstFailure_; }
    void setQuietFailures(bool quiet) { quietFailures_ = quiet; }
    bool quitRequested() const { return quit_; }
    void requestQuit() { quit_ = true; }

    static CadHostSession* current();

    // What the command run last left in the host's record, beyond what it
    // printed.
    const AcEdCommandRecord& record() const { return record_; }

    // Runs the command a typed name stands for (a leading apostrophe asks for
    // transparent use). False when there is no such command.
    bool runCommand(const std::u16string& typed, bool transparent);

private:
    void loop(AcEdInput& input);
    std::string drawing_;
    bool failed_ = false;
    bool quietFailures_ = false;
    bool failureShown_ = false; // the record's failure has had its line
    std::u16string firstFailure_;
    bool quit_ = false;
    int depth_ = 0;
    AcEdCommandRecord record_;
};

// Runs body with the dialogs asking on the host's command line.
void RunWithDialogsOnTheCommandLine(const std::function<void()>& body);

// The host's own commands (UCS, LAYER, CLAYER, MENUBAR, MENU, SAVE, ARX,
// QUIT), registered in group ACAD_MAIN.
void RegisterHostCommands();
