// The command line: commands and the answers to their prompts come from one
// input, a sequence of words. A word ends at white space; a word in double
// quotes may hold spaces, and "" is an empty answer (take the default). The
// ESC character, or the word ^C, cancels the prompt that reads it.
//
// A word that starts with an apostrophe, read where a prompt expects an
// answer, runs the transparent command it names; the prompt then asks again.
//
// At a terminal a refused answer is told and asked for again. In a run
// without one, a refused answer (a word that is no keyword, number or point,
// a command that may not run transparently) and the input ending at a prompt
// leave a failure in the host's command record (edrecord.h) and print
// nothing: the host says which command failed and why.
#pragma once

#include "platform/base/adesk.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Results of the prompts.
inline constexpr int RTNONE = 5000; // empty answer
inline constexpr int RTNORM = 5100; // an answer
inline constexpr int RTERROR = -5001;
inline constexpr int RTCAN = -5002; // cancelled, or the input ended
inline constexpr int RTREJ = -5003;
inline constexpr int RTKWORD = -5005;

// acedInitGet flags.
inline constexpr int RSG_NONULL = 1;

class AcEdInput {
public:
    // more: asked for another line when the words run out; false ends the
    // input. interactive: prompts are written before a line is asked for.
    explicit AcEdInput(std::function<bool(std::string& line)> more = {}, bool interactive = false)
        : more_(std::move(more)), interactive_(interactive) {}

    void addText(const std::u16string& text);
    // One word as it is: never split, never read as a cancel or as a
    // transparent command (a file name, a layer name from outside).
    void addWord(const std::u16string& word);
    // Puts text before the words not yet read (a menu macro).
    void pushFront(const std::u16string& text);
    // The next word; false when the input has ended.
    bool next(std::u16string& word, const std::u16string& prompt);
    bool interactive() const { return interactive_; }
    // The word next() gave last came from addWord.
    bool lastWasLiteral() const { return lastLiteral_; }
    void clear() { words_.clear(); }

    static std::vector<std::u16string> split(const std::u16string& text);

private:
    struct Word {
        std::u16string text;
        bool literal = false;
    };
    std::deque<Word> words_;
    bool lastLiteral_ = false;
    std::function<bool(std::string&)> more_;
    bool interactive_;
};

// Where prompts read from; the host sets it.
void acedSetInput(AcEdInput* input);
AcEdInput* acedGetInput();

// Runs a command by the name typed at a prompt (a leading apostrophe already
// removed); set by the host. Returns false when no transparent command of
// that name exists.
void acedSetTransparentRunner(std::function<bool(const std::u16string& name)> runner);

int acedInitGet(int flags, const ACHAR* keywords);
// Any word; with spaces allowed only in quotes.
int acedGetString(int cronly, const ACHAR* prompt, std::u16string& result);
// One of the keywords set by acedInitGet (compared without regard to case,
// a unique beginning is enough); the result is the keyword as given.
int acedGetKword(const ACHAR* prompt, std::u16string& result);
int acedGetReal(const ACHAR* prompt, double* result);
int acedGetInt(const ACHAR* prompt, int* result);
// x,y or x,y,z.
int acedGetPoint(const double* base, const ACHAR* prompt, double result[3]);

// Text for the user on the command line (standard output).
void acedPrompt(const std::u16string& text);
