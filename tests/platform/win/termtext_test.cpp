// Outside text shown on a terminal: byte for byte what comes out, for the
// kinds of text that would drive a terminal and for those that must pass.
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Shown {
    const char* what;
    std::string text, shown;
};

const Shown kShown[] = {
    {"an ESC sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
    {"a title change ended by BEL", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
    {"line ends and a tab", "a\nb\r\tc", "a\\nb\\r\\tc"},
    {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
    {"a C1 control in UTF-8 (CSI)",
     "\xc2\x9b"
     "2J",
     "\\xc2\\x9b2J"},
    {"C1 bytes alone", "\x9b\x85", "\\x9b\\x85"},
    {"a byte that is not UTF-8", "o\xe9.stl", "o\\xe9.stl"},
    {"a sequence cut short", "r\xc3(", "r\\xc3("},
    {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
    {"an encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    // What passes as it is.
    {"plain ASCII", "part 1 (copy).stl", "part 1 (copy).stl"},
    {"UTF-8 text", "テスト部品 é €", "テスト部品 é €"},
    {"the first printable after C1", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
    {"backslashes", "C:\\parts\\x1b.stl", "C:\\parts\\x1b.stl"},
    {"nothing", "", ""},
};

TEST(TerminalText, ControlsAndBytesThatAreNotUtf8AreShownEscaped) {
    for (const Shown& c : kShown) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TerminalText(c.text), c.shown);
        // The wide form carries the bytes that are not UTF-8 and shows them
        // the same way.
        EXPECT_EQ(WideToUtf8(TerminalText(Utf8ToWide(c.text))), c.shown);
        // Escaped twice, or in pieces, the text is the same.
        EXPECT_EQ(TerminalText(c.shown), c.shown);
        EXPECT_EQ(TerminalText("<" + c.text + ">"), "<" + c.shown + ">");
    }
}

TEST(TerminalText, LinesKeepTheirLineEndsAndNothingElse) {
    for (const Shown& c : kShown) {
        SCOPED_TRACE(c.what);
        std::string shown = c.shown;
        for (std::size_t at; (at = shown.find("\\n")) != std::string::npos;)
            shown.replace(at, 2, "\n");
        EXPECT_EQ(TerminalLines(c.text + "\n"), shown + "\n");
    }
}

} // namespace
