#include "platform/ed/edinput.h"

#include "platform/base/casefold.h"
#include "platform/ed/edrecord.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

AcEdInput* g_input = nullptr;
std::function<bool(const std::u16string&)> g_transparent;
std::vector<std::u16string> g_keywords;
int g_initFlags = 0;

bool IsCancel(const std::u16string& w) {
    return w == u"\x1b" || w == u"^C" || w == u"^c";
}

bool Interactive() {
    return g_input != nullptr && g_input->interactive();
}

// A person at a terminal is told and asked again; a run without one did not
// do what it was written for, and the command that asked fails, printing
// nothing itself: the host says which command failed and why.
void Refuse(const std::u16string& message, const std::u16string& why) {
    if (Interactive())
        acedPrompt(message);
    else
        acedRecordFailure(why);
}

std::u16string Quoted(const std::u16string& word) {
    return u"\"" + TerminalText(word) + u"\"";
}

// The prompt without the ": " that ends it, for a reason that names it.
std::u16string PromptName(std::u16string prompt) {
    while (!prompt.empty() && (prompt.back() == u' ' || prompt.back() == u':'))
        prompt.pop_back();
    return prompt;
}

// Reads one answer, running transparent commands on the way. RTNORM with
// the word, or RTCAN.
int ReadAnswer(const std::u16string& prompt, std::u16string& word) {
    for (;;) {
        if (g_input == nullptr)
            return RTCAN;
        if (!g_input->next(word, prompt)) {
            if (!g_input->interactive())
                acedRecordFailure(u"The input ended at the prompt " + Quoted(PromptName(prompt)) +
                                  u".");
            return RTCAN;
        }
        if (g_input->lastWasLiteral())
            return RTNORM;
        if (IsCancel(word))
            return RTCAN;
        if (word.size() > 1 && word[0] == u'\'') {
            const std::u16string name = word.substr(1);
            // The prompt asks again either way: the answers that follow are
            // still this command's.
            if (!g_transparent || !g_transparent(name))
                Refuse(u"** That command may not be invoked transparently **\n",
                       Quoted(word) + u" may not be invoked transparently.");
            continue;
        }
        return RTNORM;
    }
}

// Consumes the flags and keywords of one acedInitGet.
struct InitGet {
    int flags = g_initFlags;
    std::vector<std::u16string> keywords = g_keywords;
    InitGet() {
        g_initFlags = 0;
        g_keywords.clear();
    }
};

bool MatchKeyword(const std::vector<std::u16string>& keywords, const std::u16string& word,
                  std::u16string& match) {
    const std::u16string* found = nullptr;
    int count = 0;
    for (const auto& k : keywords) {
        if (word.size() > k.size())
            continue;
        bool prefix = true;
        for (size_t i = 0; i < word.size() && prefix; ++i)
            prefix = FoldCase(word[i]) == FoldCase(k[i]);
        if (!prefix)
            continue;
        if (word.size() == k.size()) { // exact beats a beginning
            match = k;
            return true;
        }
        found = &k;
        ++count;
    }
    if (count == 1) {
        match = *found;
        return true;
    }
    return false;
}

bool ParseNumber(const std::u16string& word, double& v) {
    const std::string s = WideToUtf8(word);
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // "inf", "nan" and numbers past a double's range are no coordinate or
    // angle: nothing built from them could be drawn or saved.
    return end != nullptr && *end == 0 && std::isfinite(v);
}

} // namespace

std::vector<std::u16string> AcEdInput::split(const std::u16string& text) {
    std::vector<std::u16string> words;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            ++i;
            continue;
        }
        if (c == u'\x1b') {
            words.emplace_back(1, c);
            ++i;
            continue;
        }
        std::u16string w;
        if (c == u'"') {
            ++i;
            while (i < text.size() && text[i] != u'"')
                w += text[i++];
            ++i; // the closing quote (a missing one ends at the end)
        } else {
            while (i < text.size() && text[i] != u' ' && text[i] != u'\t' && text[i] != u'\n' &&
                   text[i] != u'\r' && text[i] != u'\x1b')
                w += text[i++];
        }
        words.push_back(std::move(w));
    }
    return words;
}

void AcEdInput::addText(const std::u16string& text) {
    for (auto& w : split(text))
        words_.push_back(Word{std::move(w), false});
}

void AcEdInput::addWord(const std::u16string& word) {
    words_.push_back(Word{word, true});
}

void AcEdInput::pushFront(const std::u16string& text) {
    auto words = split(text);
    for (auto w = words.rbegin(); w != words.rend(); ++w)
        words_.push_front(Word{std::move(*w), false});
}

bool AcEdInput::next(std::u16string& word, const std::u16string& prompt) {
    while (words_.empty()) {
        if (!more_)
            return false;
        if (interactive_) {
            // A prompt may show outside text (a folder, a layer's name).
            std::fputs(TerminalText(WideToUtf8(prompt)).c_str(), stdout);
            std::fflush(stdout);
        }
        std::string line;
        if (!more_(line))
            return false;
        const std::u16string text = Utf8ToWide(line);
        auto words = split(text);
        if (words.empty() && interactive_ && !prompt.empty() && prompt != u"Command: ") {
            // Enter on a terminal answers with the default.
            word.clear();
            lastLiteral_ = false;
            return true;
        }
        for (auto& w : words)
            words_.push_back(Word{std::move(w), false});
    }
    word = std::move(words_.front().text);
    lastLiteral_ = words_.front().literal;
    words_.pop_front();
    return true;
}

void acedSetInput(AcEdInput* input) {
    g_input = input;
}
AcEdInput* acedGetInput() {
    return g_input;
}

void acedSetTransparentRunner(std::function<bool(const std::u16string& name)> runner) {
    g_transparent = std::move(runner);
}

int acedInitGet(int flags, const ACHAR* keywords) {
    g_initFlags = flags;
    g_keywords = keywords != nullptr ? AcEdInput::split(keywords) : std::vector<std::u16string>();
    return RTNORM;
}

int acedGetString(int, const ACHAR* prompt, std::u16string& result) {
    InitGet init;
    std::u16string word;
    const int rc = ReadAnswer(prompt != nullptr ? prompt : u"", word);
    if (rc != RTNORM)
        return rc;
    result = word;
    return RTNORM;
}

int acedGetKword(const ACHAR* prompt, std::u16string& result) {
    InitGet init;
    const std::u16string p = prompt != nullptr ? prompt : u"";
    for (;;) {
        std::u16string word;
        const int rc = ReadAnswer(p, word);
        if (rc != RTNORM)
            return rc;
        if (word.empty()) {
            if ((init.flags & RSG_NONULL) == 0)
                return RTNONE;
        } else if (MatchKeyword(init.keywords, word, result)) {
            return RTNORM;
        }
        Refuse(u"Invalid option keyword.\n", u"Invalid option keyword " + Quoted(word) + u".");
        if (!Interactive())
            return RTERROR; // a script that answers wrongly stops here
    }
}

int acedGetReal(const ACHAR* prompt, double* result) {
    InitGet init;
    const std::u16string p = prompt != nullptr ? prompt : u"";
    for (;;) {
        std::u16string word;
        const int rc = ReadAnswer(p, word);
        if (rc != RTNORM)
            return rc;
        if (word.empty() && (init.flags & RSG_NONULL) == 0)
            return RTNONE;
        double v = 0;
        if (ParseNumber(word, v)) {
            *result = v;
            return RTNORM;
        }
        if (MatchKeyword(init.keywords, word, word))
            return RTKWORD;
        Refuse(u"Requires numeric value.\n", u"Invalid number " + Quoted(word) + u".");
        if (!Interactive())
            return RTERROR;
    }
}

int acedGetInt(const ACHAR* prompt, int* result) {
    double v = 0;
    const int rc = acedGetReal(prompt, &v);
    if (rc == RTNORM)
        *result = static_cast<int>(v);
    return rc;
}

int acedGetPoint(const double*, const ACHAR* prompt, double result[3]) {
    InitGet init;
    const std::u16string p = prompt != nullptr ? prompt : u"";
    for (;;) {
        std::u16string word;
        const int rc = ReadAnswer(p, word);
        if (rc != RTNORM)
            return rc;
        if (word.empty() && (init.flags & RSG_NONULL) == 0)
            return RTNONE;
        std::vector<std::u16string> parts;
        for (size_t from = 0;;) {
            const size_t comma = word.find(u',', from);
            parts.push_back(
                word.substr(from, comma == std::u16string::npos ? comma : comma - from));
            if (comma == std::u16string::npos)
                break;
            from = comma + 1;
        }
        double xyz[3] = {0, 0, 0};
        bool ok = parts.size() == 2 || parts.size() == 3;
        for (size_t i = 0; ok && i < parts.size(); ++i)
            ok = ParseNumber(parts[i], xyz[i]);
        if (ok) {
            for (int i = 0; i < 3; ++i)
                result[i] = xyz[i];
            return RTNORM;
        }
        Refuse(u"Invalid point.\n", u"Invalid point " + Quoted(word) + u".");
        if (!Interactive())
            return RTERROR;
    }
}

// Whatever a command quotes, only the line ends it writes reach the
// terminal as they are.
void acedPrompt(const std::u16string& text) {
    std::fputs(TerminalLines(WideToUtf8(text)).c_str(), stdout);
    std::fflush(stdout);
}
