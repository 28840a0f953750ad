#include "formats/stlnumber.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <type_traits>

// The fast paths below rely on every float and double operation being rounded once, to its
// own type; x87 excess precision would round twice.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in its own type");

namespace {

constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr double kPow10d[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Exactly representable: every integer up to 2^24 as a float, up to 2^53 as a double, and
// the powers of ten above (5^10 < 2^24, 5^22 < 2^53).
constexpr std::uint64_t kFloatExactInt = std::uint64_t{1} << 24;
constexpr std::uint64_t kDoubleExactInt = std::uint64_t{1} << 53;

// A double carries 29 more significand bits than a float. A double whose extra bits are
// exactly 1000...0 lies halfway between two floats.
constexpr std::uint64_t kExtraBits = (std::uint64_t{1} << 29) - 1;
constexpr std::uint64_t kHalfwayBits = std::uint64_t{1} << 28;

template <class Ch> inline unsigned digitOf(Ch c) {
    // Compared unsigned over the whole code unit, so neither a negative char nor a wide unit
    // whose low byte happens to be a digit passes for one.
    return static_cast<unsigned>(static_cast<std::make_unsigned_t<Ch>>(c)) - unsigned{'0'};
}

template <class Ch> inline bool isDigit(Ch c) {
    return digitOf(c) < 10;
}

locale_t classicLocale() {
    // strtof obeys the process locale, which a host may have changed; the numbers in files
    // always use the decimal point.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

// Correctly rounded conversion of an unsigned number already checked against the grammar,
// so the library routines see nothing they could read as hexadecimal, infinity or NaN, and
// nothing beyond the number.
float convertExactly(const char* first, const char* last) {
    float v = 0.0f;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc{} && r.ptr == last) {
        return v;
    }
    // Out of range leaves v untouched; strtof gives the signed zero or infinity it rounds to.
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

template <class Ch> const Ch* scan(const Ch* p, const Ch* end, float& out) {
    const Ch* s = p;
    if (s == end) {
        return nullptr;
    }
    const bool negative = *s == Ch('-');
    if (negative || *s == Ch('+')) {
        ++s;
    }
    const Ch* const mantissa = s;

    // Up to 19 significant digits fit w exactly; with more, w wraps and is not used.
    std::uint64_t w = 0;
    while (s != end && isDigit(*s)) {
        w = w * 10 + digitOf(*s);
        ++s;
    }
    std::int64_t digits = s - mantissa;
    std::int64_t fraction = 0;
    if (s != end && *s == Ch('.')) {
        const Ch* const f = ++s;
        while (s != end && isDigit(*s)) {
            w = w * 10 + digitOf(*s);
            ++s;
        }
        fraction = s - f;
        digits += fraction;
    }
    if (digits == 0) {
        return nullptr;
    }

    std::int64_t exponent = 0;
    if (s != end && (*s == Ch('e') || *s == Ch('E'))) {
        const Ch* t = s + 1;
        bool expNegative = false;
        if (t != end && (*t == Ch('-') || *t == Ch('+'))) {
            expNegative = *t == Ch('-');
            ++t;
        }
        if (t != end && isDigit(*t)) {
            // Saturates far outside the float range, so absurdly long exponents still
            // round to zero or infinity instead of wrapping around.
            do {
                if (exponent < 100000000) {
                    exponent = exponent * 10 + digitOf(*t);
                }
                ++t;
            } while (t != end && isDigit(*t));
            if (expNegative) {
                exponent = -exponent;
            }
            s = t;
        }
    }

    if (digits > 19) {
        // Leading zeros add nothing to w; only the digits after them count.
        for (const Ch* z = mantissa; z != s && (*z == Ch('0') || *z == Ch('.')); ++z) {
            digits -= *z == Ch('0');
        }
    }

    float value;
    const std::int64_t q = exponent - fraction;
    if (digits <= 19 && w == 0) {
        value = 0.0f;
    } else if (digits <= 19 && w <= kFloatExactInt && q >= -10 && q <= 10) {
        // Both operands exact, so the one operation rounds correctly.
        const auto f = static_cast<float>(w);
        value = q < 0 ? f / kPow10f[-q] : f * kPow10f[q];
    } else if (digits <= 19 && w <= kDoubleExactInt && q >= -22 && q <= 22) {
        // Correctly rounded to double, and always well inside the normal float range. Rounding
        // that double to float again is only wrong when it landed exactly halfway between two
        // floats; then the exact routine decides.
        const auto dw = static_cast<double>(w);
        const double d = q < 0 ? dw / kPow10d[-q] : dw * kPow10d[q];
        if ((std::bit_cast<std::uint64_t>(d) & kExtraBits) != kHalfwayBits) {
            value = static_cast<float>(d);
        } else {
            value = convertExactly(mantissa, s);
        }
    } else {
        value = convertExactly(mantissa, s);
    }
    out = negative ? -value : value;
    return s;
}

} // namespace

const char* ScanStlFloat(const char* p, const char* end, float& out) {
    return scan(p, end, out);
}

const char16_t* ScanStlFloat(const char16_t* p, const char16_t* end, float& out) {
    return scan(p, end, out);
}
