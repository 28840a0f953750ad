#include "platform/win/termtext.h"

#include "platform/win/winstr.h"

#include <cstdint>

namespace {

// The length of the valid UTF-8 sequence at the start of s, with its code
// point; 0 when the first byte starts none.
std::size_t Utf8Sequence(std::string_view s, uint32_t& c) {
    const unsigned char b = static_cast<unsigned char>(s[0]);
    std::size_t len;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F;
        len = 2;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F;
        len = 3;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        len = 4;
    } else {
        return 0;
    }
    if (len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minimum[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return len;
}

void Escape(std::string& out, unsigned char b) {
    static const char digits[] = "0123456789abcdef";
    switch (b) {
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        out += "\\x";
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
}

std::string Shown(std::string_view text, bool keepLineEnds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        const std::size_t len = Utf8Sequence(text.substr(i), c);
        if (len == 0) {
            // Only the first byte is shown escaped; the next starts afresh.
            Escape(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control && !(keepLineEnds && c == '\n')) {
            for (std::size_t k = 0; k < len; ++k)
                Escape(out, static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

} // namespace

std::string TerminalText(std::string_view text) {
    return Shown(text, false);
}

std::u16string TerminalText(std::u16string_view text) {
    // The escaped text is valid UTF-8, so it comes back wide unchanged.
    return Utf8ToWide(Shown(WideToUtf8(text), false));
}

std::string TerminalLines(std::string_view text) {
    return Shown(text, true);
}
