// Where the dialogs of this platform get their answers. There is no screen:
// a dialog asks its questions on the command line (as the host does for
// scripts) through the prompt input the host program installs, and applies
// the answers to its controls.
//
// The host plugs in its own command line (a terminal, a script, the words
// of a -c option) by implementing CUiPromptInput; CUiAnswerQueue and
// CUiStreamPromptInput are ready-made inputs for a list of answers and for a
// pair of streams.
#pragma once

#include "platform/ui/wintypes.h"

#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

// The answer that cancels a dialog at any of its prompts.
inline constexpr char16_t kUiCancelKeyword[] = u"*Cancel*";

struct CUiPrompt {
    enum Kind {
        kChoice,   // one of the keywords; empty takes the default
        kFileName, // a file name; empty cancels the dialog
    };
    Kind kind = kChoice;
    // The whole prompt as it is shown, for example
    // "Create [3d Solid/Polyface mesh] <3d Solid>: ".
    std::u16string text;
    // A choice: the items of the list, and the one an empty answer takes.
    std::vector<std::u16string> keywords;
    std::u16string defaultAnswer;
    // A file name: the folder a relative name starts from.
    std::u16string folder;
    // The dialog window that asks (its controls can be looked at while the
    // question is open).
    HWND dialog = nullptr;
};

class CUiPromptInput {
public:
    virtual ~CUiPromptInput() = default;
    // Shows the prompt and reads one answer (which may contain blanks).
    // False when the input has ended or the user broke off: the dialog is
    // cancelled.
    virtual bool ReadAnswer(const CUiPrompt& prompt, std::u16string& answer) = 0;
    // True when a person answers: an answer the dialog refuses is asked for
    // again. Otherwise (a script) a refused answer cancels the dialog, so
    // that the script's next words are not taken for a second attempt.
    virtual bool IsInteractive() const = 0;
    // One line of text for the user (why an answer was refused).
    virtual void WriteMessage(const std::u16string& line) = 0;
    // The folder a relative file name typed here starts from. Empty: the
    // dialog's own folder, as on screen, where the user sees it. A command
    // line answers with the user's working directory, where a relative name
    // means what it means to every other program.
    virtual std::u16string RelativeFolder() const { return {}; }
};

// The input the dialogs ask; null (the start) means there is nobody to ask
// and every dialog is cancelled at once. Answers the input set before.
CUiPromptInput* AdUiSetPromptInput(CUiPromptInput* input);
CUiPromptInput* AdUiGetPromptInput();

// Installs an input for the life of the object, and puts the one before back.
class CUiPromptInputScope {
public:
    explicit CUiPromptInputScope(CUiPromptInput* input) : m_before(AdUiSetPromptInput(input)) {}
    ~CUiPromptInputScope() { AdUiSetPromptInput(m_before); }
    CUiPromptInputScope(const CUiPromptInputScope&) = delete;
    CUiPromptInputScope& operator=(const CUiPromptInputScope&) = delete;

private:
    CUiPromptInput* m_before;
};

// Answers given in advance, as a script gives them. When they run out the
// input has ended. Keeps a transcript: each prompt followed by its answer,
// and each message, one line each.
class CUiAnswerQueue : public CUiPromptInput {
public:
    explicit CUiAnswerQueue(std::vector<std::u16string> answers = {}, bool interactive = false)
        : m_answers(answers.begin(), answers.end()), m_interactive(interactive) {}

    void Add(const std::u16string& answer) { m_answers.push_back(answer); }
    std::size_t Remaining() const { return m_answers.size(); }
    const std::vector<std::u16string>& Transcript() const { return m_transcript; }
    const std::vector<CUiPrompt>& Prompts() const { return m_prompts; }

    bool ReadAnswer(const CUiPrompt& prompt, std::u16string& answer) override;
    bool IsInteractive() const override { return m_interactive; }
    void WriteMessage(const std::u16string& line) override { m_transcript.push_back(line); }

private:
    std::deque<std::u16string> m_answers;
    bool m_interactive;
    std::vector<std::u16string> m_transcript;
    std::vector<CUiPrompt> m_prompts;
};

// Prompts written to out, answers read from in one line each (UTF-8). When
// the input is not a person, each answer is echoed after its prompt, as a
// script's transcript shows it.
class CUiStreamPromptInput : public CUiPromptInput {
public:
    CUiStreamPromptInput(std::istream& in, std::ostream& out, bool interactive)
        : m_in(in), m_out(out), m_interactive(interactive) {}

    bool ReadAnswer(const CUiPrompt& prompt, std::u16string& answer) override;
    bool IsInteractive() const override { return m_interactive; }
    void WriteMessage(const std::u16string& line) override;

private:
    std::istream& m_in;
    std::ostream& m_out;
    bool m_interactive;
};
