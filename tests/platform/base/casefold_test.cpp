// One meaning of "the same name without regard to case", for every room
// that compares names: which letters pair up, and that the lower-case
// spelling of a name is always the same name.
#include "platform/base/casefold.h"
#include "platform/rx/rxcommands.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CaseFold, LettersPairWithTheirCapitalsAndNothingElse) {
    const struct {
        std::u16string a, b;
        bool same;
    } cases[] = {
        {u"MESHPORT", u"meshport", true},
        {u"\u00c4rger \u00de\u00c0", u"\u00e4RGER \u00fe\u00e0", true}, // Latin-1
        {u"\u0178", u"\u00ff", true}, // y with diaeresis pairs across blocks
        {u"\u0141\u00f3d\u017a \u0100\u0139", u"\u0142\u00d3D\u0179 \u0101\u013a", true},
        {u"\u03a9mega\u03c2", u"\u03c9MEGA\u03a3", true}, // final sigma is a sigma
        {u"\u041a\u043b\u044e\u0447 \u0401", u"\u043a\u041b\u042e\u0427 \u0451", true},
        // No partner: dotted and dotless i, long s, kra; signs are no letters.
        {u"\u0130", u"i", false},
        {u"\u0131", u"I", false},
        {u"\u017f", u"S", false},
        {u"\u0138", u"K", false},
        {u"\u00d7", u"\u00f7", false},
        {u"@[`{", u"`{@[", false},
        // Beyond these scripts nothing folds.
        {u"\u0561", u"\u0531", false},
        {u"\uff41", u"\uff21", false},
        {u"ab", u"abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.a) + " / " + WideToUtf8(c.b));
        EXPECT_EQ(SameNoCase(c.a, c.b), c.same);
        EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.same);
        EXPECT_EQ(SameNoCase(LowerCase(c.a), c.b), c.same);
    }
}

TEST(CaseFold, TheLowerCaseOfEveryCodeUnitIsTheSameLetter) {
    int lowered = 0;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const char16_t c = char16_t(u);
        const char16_t low = LowerCase(c), fold = FoldCase(c);
        ASSERT_EQ(FoldCase(low), fold) << std::hex << u;
        ASSERT_EQ(FoldCase(fold), fold) << std::hex << u;
        ASSERT_EQ(LowerCase(low), low) << std::hex << u;
        lowered += low != c;
    }
    // A to Z, 30 in Latin-1, 62 in Latin Extended-A, 24 Greek, 48 Cyrillic.
    EXPECT_EQ(lowered, 26 + 30 + 62 + 24 + 48);
}

// Commands are found under the same pairs as every other name.
TEST(CaseFold, CommandNamesFoldBeyondAscii) {
    AcEdCommandStack stack;
    ASSERT_EQ(stack.addCommand(u"G", u"\u00c9CHELLE", u"\u00c9CHELLE", 0, [] {}), Acad::eOk);
    ASSERT_NE(stack.lookupCmd(u"\u00e9chelle"), nullptr);
    EXPECT_EQ(stack.lookupCmd(u"echelle"), nullptr);
}

} // namespace
