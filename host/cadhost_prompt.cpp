// The dialogs ask their questions on the host's command line: the same
// words a command's prompts read, so a script answers a dialog as it
// answers any prompt.
#include "host/cadhost.h"

#include "platform/ed/edrecord.h"
#include "platform/ui/uiprompt.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <filesystem>
#include <system_error>

namespace {

class CommandLinePromptInput : public CUiPromptInput {
public:
    bool ReadAnswer(const CUiPrompt& prompt, std::u16string& answer) override {
        std::u16string word;
        if (acedGetString(1, prompt.text.c_str(), word) != RTNORM ||
            (word == kUiCancelKeyword && !acedGetInput()->lastWasLiteral())) {
            Cancelled();
            return false;
        }
        answer = word;
        return true;
    }
    bool IsInteractive() const override {
        const AcEdInput* input = acedGetInput();
        return input != nullptr && input->interactive();
    }
    // A message is why an answer was refused. In a run without a terminal
    // the dialog is cancelled next, and the refusal is why the command
    // failed: the session's line says it.
    void WriteMessage(const std::u16string& line) override {
        if (line == kUiCancelKeyword) {
            acedPrompt(line + u"\n");
            Cancelled();
        } else if (IsInteractive()) {
            acedPrompt(TerminalText(line) + u"\n");
        } else {
            acedRecordFailure(line);
        }
    }
    // A name typed on the host's command line is the user's, relative to the
    // working directory, whatever folder the dialog remembered.
    std::u16string RelativeFolder() const override {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        return ec ? std::u16string() : Utf8ToWide(cwd.string());
    }

private:
    // A person at a terminal may cancel and go on; a script whose dialog
    // was cancelled did not do what it was written for.
    void Cancelled() const {
        if (!IsInteractive())
            acedRecordFailure(u"The dialog was cancelled.");
    }
};

} // namespace

void RunWithDialogsOnTheCommandLine(const std::function<void()>& body) {
    CommandLinePromptInput input;
    CUiPromptInputScope scope(&input);
    body();
}
