#include "formats/stlnumber.h"

#include <charconv>
#include <cstddef>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace {

locale_t classicLocale() {
    // strtof obeys the process locale, which a host may have changed; the numbers in files
    // always use the decimal point.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

} // namespace

namespace stlnumber_detail {

// Correctly rounded conversion of an unsigned number already checked against the grammar,
// so the library routines see nothing they could read as hexadecimal, infinity or NaN, and
// nothing beyond the number.
float convertExactly(const char* first, const char* last) {
    float v = 0.0f;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc{} && r.ptr == last) {
        return v;
    }
    // Out of range leaves v untouched; strtof gives the zero or infinity it rounds to.
    const std::string copy(first, last);
    return strtof_l(copy.c_str(), nullptr, classicLocale());
}

float convertExactly(const char16_t* first, const char16_t* last) {
    // Every unit of the span is an ASCII digit, point, sign or e, so narrowing keeps it.
    char small[64];
    std::string large;
    const auto n = static_cast<std::size_t>(last - first);
    char* dst = small;
    if (n > sizeof small) {
        large.resize(n);
        dst = large.data();
    }
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<char>(first[i]);
    }
    return convertExactly(dst, dst + n);
}

} // namespace stlnumber_detail
