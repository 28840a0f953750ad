/*
 * Converts between UTF-16 and UTF-8 and carries bytes that are not UTF-8 through the wide form as
 * lone surrogates. Utf8SequenceAt decides what counts as valid on the way to wide text. The Try
 * forms do the work and report whether the text was clean; the plain forms drop that report.
 */
#include "platform/win/winstr.h"

#include <cstdint>

namespace {

// The lone surrogates that carry bytes which are not UTF-8.
constexpr uint32_t kByteCarrier = 0xDC00;

bool CarriesByte(uint32_t c) {
    return c >= kByteCarrier + 0x80 && c <= kByteCarrier + 0xFF;
}

} // namespace

bool TryWideToUtf8(std::u16string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    bool exact = true;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // The pair test comes first, so a low half in DC80-DCFF that follows a high one is not
        // mistaken for a carried byte. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (CarriesByte(c)) {
            out += char(c - kByteCarrier);
            exact = false;
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
            exact = false;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return exact;
}

std::string WideToUtf8(std::u16string_view s) {
    std::string out;
    TryWideToUtf8(s, out);
    return out;
}

// Reads s[0] unchecked, so s must not be empty. When the result is 0, c may hold a partial value;
// test the length before using it.
std::size_t Utf8SequenceAt(std::string_view s, std::uint32_t& c) {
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
    // C0 AF decodes to 0x2F, below the minimum 0x80 for two bytes, and is refused. Refusing
    // encoded surrogates keeps ED B2 80 from turning into U+DC80, which would come back as the
    // single byte 80.
    if (c < minimum[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return len;
}

bool TryUtf8ToWide(std::string_view s, std::u16string& out) {
    out.clear();
    out.reserve(s.size());
    bool exact = true;
    size_t i = 0;
    while (i < s.size()) {
        uint32_t c = 0;
        const size_t len = Utf8SequenceAt(s.substr(i), c);
        // A byte below 0x80 is a sequence by itself, so a byte that fails here is 0x80 or above
        // and its carrier falls within DC80-DCFF.
        if (len == 0) {
            // Only the first byte is carried; the next one starts afresh.
            out += char16_t(kByteCarrier + static_cast<unsigned char>(s[i]));
            exact = false;
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += len;
    }
    return exact;
}

std::u16string Utf8ToWide(std::string_view s) {
    std::u16string out;
    TryUtf8ToWide(s, out);
    return out;
}
