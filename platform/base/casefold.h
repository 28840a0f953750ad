// Names that differ only in the case of their letters are one name, as on
// the original system: registry keys and values, resource and window class
// names, module files, commands and their keywords, menu labels, table
// names. One mapping serves them all: a letter goes to its capital, for the
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters that pair
// one to one; every other character stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

char16_t FoldCase(char16_t c);
// The form under which names are compared and kept as keys.
std::u16string FoldCase(std::u16string_view s);
bool SameNoCase(std::u16string_view a, std::u16string_view b);

// The small letters of the same pairs, for keys spelt in lower case: a name
// and its lower case are always the same name.
char16_t LowerCase(char16_t c);
std::u16string LowerCase(std::u16string_view s);

// The mapping, kept with its declarations so that every room, the lowest
// ones too, folds the same way.
namespace casefold_detail {

// Runs of letter pairs: count capitals from `capital` on, every `step`
// code units, each with its small letter as far from `small` on. Latin
// Extended-A alternates capital and small letter; the dotted and dotless i,
// kra, n preceded by apostrophe and long s have no partner there.
struct Pairs {
    char16_t capital, small, count, step;
};
inline constexpr Pairs kPairs[] = {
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
inline int Position(char16_t c, char16_t first, const Pairs& p) {
    if (c < first)
        return -1;
    const int d = c - first;
    return d % p.step == 0 && d / p.step < p.count ? d : -1;
}

} // namespace casefold_detail

inline char16_t FoldCase(char16_t c) {
    for (const casefold_detail::Pairs& p : casefold_detail::kPairs)
        if (const int d = casefold_detail::Position(c, p.small, p); d >= 0)
            return char16_t(p.capital + d);
    return c;
}

inline char16_t LowerCase(char16_t c) {
    // The first run that has c as a capital: sigma's small form is not the
    // final one.
    for (const casefold_detail::Pairs& p : casefold_detail::kPairs)
        if (const int d = casefold_detail::Position(c, p.capital, p); d >= 0)
            return char16_t(p.small + d);
    return c;
}

inline std::u16string FoldCase(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        c = FoldCase(c);
    return out;
}

inline std::u16string LowerCase(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        c = LowerCase(c);
    return out;
}

inline bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}
