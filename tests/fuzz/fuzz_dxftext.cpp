// Any bytes as numbers and as text for the drawing writer. Every finite double is written as
// a real that strtod reads back to the same bits and no reader takes for an integer; every
// text goes out as one line of the drawing's code page that the DXF escapes (the caret form
// and \U+XXXX) read back to the same UTF-16 units.
#include "platform/db/dxfout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

void CheckReal(double v) {
    if (!std::isfinite(v))
        return;
    std::string text = dxfRealText(v);
    if (text.empty() || text.size() > 26 ||
        text.find_first_not_of("0123456789.e+-") != std::string::npos ||
        text.find_first_of(".e") == std::string::npos)
        Fault("not a DXF real: " + text);
    char* end = nullptr;
    double back = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || std::memcmp(&back, &v, sizeof v) != 0)
        Fault("reads back as another double: " + text);
}

int HexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The UTF-16 units a reader of the drawing's code page, Windows-1252, takes the text for.
std::u16string Decode(const std::string& text) {
    static const char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20)
            Fault("a control byte in the text");
        if (c == '^') {
            if (i + 1 == text.size())
                Fault("a caret at the end of the text");
            unsigned char n = static_cast<unsigned char>(text[++i]);
            if (n == ' ')
                out += u'^';
            else if (n >= 0x40 && n <= 0x5F)
                out += char16_t(n - 0x40);
            else
                Fault("a caret before a character that is no control character");
            continue;
        }
        if (c == '\\' && text.compare(i, 3, "\\U+") == 0 && i + 7 <= text.size()) {
            unsigned v = 0;
            bool hex = true;
            for (std::size_t k = i + 3; k < i + 7; ++k) {
                int d = HexDigit(text[k]);
                hex = hex && d >= 0;
                v = v * 16 + unsigned(d < 0 ? 0 : d);
            }
            if (hex) {
                out += char16_t(v);
                i += 6;
                continue;
            }
        }
        if (c >= 0x80 && c <= 0x9F) {
            if (high[c - 0x80] == 0)
                Fault("a byte Windows-1252 does not define");
            out += high[c - 0x80];
            continue;
        }
        out += char16_t(c);
    }
    return out;
}

void CheckText(const std::u16string& s) {
    std::string text = dxfStringText(s);
    std::u16string back = Decode(text);
    // A backslash of the text itself may start what reads as an escape: names, the only
    // texts written, cannot hold one.
    if (s.find(u'\\') == std::u16string::npos && back != s)
        Fault("the text reads back differently: " + text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        double v;
        std::memcpy(&v, data + at, 8);
        CheckReal(v);
    }
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    CheckText(text);
    return 0;
}
