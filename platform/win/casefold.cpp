#include "platform/win/casefold.h"

namespace {

// Latin Extended-A pairs a capital with the small letter after it, except
// in two runs where the capital comes second; the dotted and dotless i, kra,
// n preceded by apostrophe and long s have no partner.
bool UnpairedLatinA(char16_t c) {
    return c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F;
}
bool CapitalSecond(char16_t c) {
    return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}

} // namespace

char16_t FoldCase(char16_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (UnpairedLatinA(c))
            return c;
        if (CapitalSecond(c))
            return (c % 2 == 0) ? char16_t(c - 1) : c;
        return (c % 2 == 1) ? char16_t(c - 1) : c;
    }
    if (c == 0x3C2)
        return 0x3A3; // final sigma
    if (c >= 0x3B1 && c <= 0x3C9)
        return char16_t(c - 0x20);
    if (c >= 0x430 && c <= 0x44F)
        return char16_t(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return char16_t(c - 0x50);
    return c;
}

char16_t LowerCase(char16_t c) {
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 0x20);
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {
        if (UnpairedLatinA(c))
            return c;
        if (CapitalSecond(c))
            return (c % 2 == 1) ? char16_t(c + 1) : c;
        return (c % 2 == 0) ? char16_t(c + 1) : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return char16_t(c + 0x20);
    if (c >= 0x410 && c <= 0x42F)
        return char16_t(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 0x50);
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
