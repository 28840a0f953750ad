/*
 * Holds the one prompt input the dialogs ask, as a plain pointer that is neither owned nor locked,
 * and implements the two ready-made inputs. Both answer false once their answers run out.
 */
#include "platform/ui/uiprompt.h"

#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <istream>
#include <ostream>

namespace {

CUiPromptInput* g_input = nullptr;

} // namespace

CUiPromptInput* AdUiSetPromptInput(CUiPromptInput* input) {
    CUiPromptInput* before = g_input;
    g_input = input;
    return before;
}

CUiPromptInput* AdUiGetPromptInput() {
    return g_input;
}

bool CUiAnswerQueue::ReadAnswer(const CUiPrompt& prompt, std::u16string& answer) {
    // Recorded before the queue is checked, so Prompts() also shows the question that found no
    // answer.
    m_prompts.push_back(prompt);
    if (m_answers.empty()) {
        m_transcript.push_back(prompt.text);
        return false;
    }
    answer = m_answers.front();
    m_answers.pop_front();
    m_transcript.push_back(prompt.text + answer);
    return true;
}

bool CUiStreamPromptInput::ReadAnswer(const CUiPrompt& prompt, std::u16string& answer) {
    m_out << TerminalText(WideToUtf8(prompt.text)) << std::flush;
    std::string line;
    // A last line without a line break still counts as an answer; getline fails only when nothing
    // is left to read.
    if (!std::getline(m_in, line)) {
        m_out << '\n' << std::flush;
        return false;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!m_interactive)
        m_out << TerminalText(line) << '\n' << std::flush;
    answer = Utf8ToWide(line);
    return true;
}

void CUiStreamPromptInput::WriteMessage(const std::u16string& line) {
    m_out << TerminalText(WideToUtf8(line)) << '\n' << std::flush;
}
