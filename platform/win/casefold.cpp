#include "platform/win/casefold.h"

namespace {

// Runs of letter pairs: count capitals from `capital` on, every `step`
// code units, each with its small letter as far from `small` on. Latin
// Extended-A alternates capital and small letter; the dotted and dotless i,
// kra, n preceded by apostrophe and long s have no partner there.
struct Pairs {
    char16_t capital, small, count, step;
};
constexpr Pairs kPairs[] = {
    // A to Z; Latin-1 on either side of the multiplication sign; y with
    // diaeresis, whose capital lies in Latin Extended-A.
    {0x41, 0x61, 26, 1},
    {0xC0, 0xE0, 23, 1},
    {0xD8, 0xF8, 7, 1},
    {0x178, 0xFF, 1, 1},
    // Latin Extended-A.
    {0x100, 0x101, 24, 2},
    {0x132, 0x133, 3, 2},
    {0x139, 0x13A, 8, 2},
    {0x14A, 0x14B, 23, 2},
    {0x179, 0x17A, 3, 2},
    // Greek on either side of the gap where a capital final sigma would be;
    // final sigma is a sigma, never the small form of one.
    {0x391, 0x3B1, 17, 1},
    {0x3A3, 0x3C3, 7, 1},
    {0x3A3, 0x3C2, 1, 1},
    // Cyrillic.
    {0x410, 0x430, 32, 1},
    {0x400, 0x450, 16, 1},
};

// The position of c in a run that starts at first, or -1.
int Position(char16_t c, char16_t first, const Pairs& p) {
    if (c < first)
        return -1;
    const int d = c - first;
    return d % p.step == 0 && d / p.step < p.count ? d : -1;
}

} // namespace

char16_t FoldCase(char16_t c) {
    for (const Pairs& p : kPairs)
        if (const int d = Position(c, p.small, p); d >= 0)
            return char16_t(p.capital + d);
    return c;
}

char16_t LowerCase(char16_t c) {
    // The first run that has c as a capital: sigma's small form is not the
    // final one.
    for (const Pairs& p : kPairs)
        if (const int d = Position(c, p.capital, p); d >= 0)
            return char16_t(p.small + d);
    return c;
}

std::u16string FoldCase(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        c = FoldCase(c);
    return out;
}

std::u16string LowerCase(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        c = LowerCase(c);
    return out;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}
