/*
 * Makes text harmless to print by replacing control characters and invalid bytes with visible
 * escapes. Shown walks the input one UTF-8 sequence at a time, copies the printable ones and
 * passes the bytes of the rest to Escape. The wide overload goes through UTF-8 and back, so both
 * widths follow one set of rules.
 */
#include "platform/win/termtext.h"

#include "platform/win/winstr.h"

#include <cstdint>

namespace {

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
        const std::size_t len = Utf8SequenceAt(text.substr(i), c);
        if (len == 0) {
            // Only the first byte is shown escaped; the next starts afresh.
            Escape(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        // Keeping line ends spares the newline alone: a carriage return is still escaped, since it
        // would let later text overwrite the line.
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
