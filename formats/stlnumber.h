// Number scanning for the text mesh formats (ASCII STL, OBJ).
//
// The readers take millions of numbers out of text lines, so scanf and strtof are too slow,
// and both depend on the C locale. This scanner accepts exactly the numbers the readers
// understand and rounds them exactly as the C library's strtof does:
//
//   [+|-] digits [. [digits]] | [+|-] . digits,   then optionally   (e|E) [+|-] digits
//
// At least one mantissa digit is needed. An exponent without a digit is not part of the
// number ("1e+" is the number 1 followed by the text "e+"). There are no infinities, NaNs or
// hexadecimal forms ("0x1p3" is the number 0 followed by "x1p3"). The value is the float
// nearest to the decimal value (ties to even), +-0 on underflow and +-infinity on overflow.
//
// The common case (up to 19 significant digits, a small exponent) is worked out inline with
// one or two correctly rounded operations; everything else goes to the library's exact
// conversion, out of line.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <type_traits>

namespace stlnumber_detail {

// The cheap paths rely on every float and double operation being rounded once, to its own
// type; x87 excess precision would round twice.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in its own type");

// Correctly rounded value of an unsigned number already checked against the grammar.
float convertExactly(const char* first, const char* last);
float convertExactly(const char16_t* first, const char16_t* last);

inline constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                    1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
inline constexpr double kPow10d[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Exactly representable: every integer up to 2^24 as a float, up to 2^53 as a double, and
// the powers of ten above (5^10 < 2^24, 5^22 < 2^53).
inline constexpr std::uint64_t kFloatExactInt = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kDoubleExactInt = std::uint64_t{1} << 53;

// A double carries 29 more significand bits than a float. A double whose extra bits are
// exactly 1000...0 lies halfway between two floats.
inline constexpr std::uint64_t kExtraBits = (std::uint64_t{1} << 29) - 1;
inline constexpr std::uint64_t kHalfwayBits = std::uint64_t{1} << 28;

template <class Ch> inline unsigned digitOf(Ch c) {
    // Compared unsigned over the whole code unit, so neither a negative char nor a wide unit
    // whose low byte happens to be a digit passes for one.
    return static_cast<unsigned>(static_cast<std::make_unsigned_t<Ch>>(c)) - unsigned{'0'};
}

// Appends the run of digits at s to w. One byte at a time: tried eight at a time, it was
// slower, as every number then waits for the word arithmetic to know where its next part
// starts, where the byte loop lets the processor run ahead on predicted branches.
template <class Ch> inline const Ch* appendDigits(const Ch* s, const Ch* end, std::uint64_t& w) {
    unsigned d;
    while (s != end && (d = digitOf(*s)) < 10) {
        w = w * 10 + d;
        ++s;
    }
    return s;
}

// Forced inline: the readers call this in their innermost loop, where the compiler would
// otherwise keep a call; inlined it measured up to 15% faster per number.
template <class Ch>
[[gnu::always_inline]] inline const Ch* scan(const Ch* p, const Ch* end, float& out) {
    const Ch* s = p;
    if (s == end) {
        return nullptr;
    }
    // Signs come in no pattern in mesh data; a branch on them would mispredict half the time.
    const bool negative = *s == Ch('-');
    s += negative | (*s == Ch('+'));
    const Ch* const mantissa = s;

    // Up to 19 significant digits fit w exactly; with more, w wraps and is not used.
    std::uint64_t w = 0;
    s = appendDigits(s, end, w);
    std::int64_t digits = s - mantissa;
    std::int64_t fraction = 0;
    if (s != end && *s == Ch('.')) {
        const Ch* const f = ++s;
        s = appendDigits(s, end, w);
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
        unsigned d;
        if (t != end && (d = digitOf(*t)) < 10) {
            // Saturates far outside the float range, so absurdly long exponents still
            // round to zero or infinity instead of wrapping around.
            do {
                if (exponent < 100000000) {
                    exponent = exponent * 10 + d;
                }
                ++t;
            } while (t != end && (d = digitOf(*t)) < 10);
            // Exponent signs alternate too (normals against coordinates); no branch here either.
            exponent = (exponent ^ -std::int64_t{expNegative}) + std::int64_t{expNegative};
            s = t;
        }
    }

    if (digits > 19) [[unlikely]] {
        // Leading zeros add nothing to w; only the digits after them count.
        for (const Ch* z = mantissa; z != s && (*z == Ch('0') || *z == Ch('.')); ++z) {
            digits -= *z == Ch('0');
        }
    }

    float value;
    const std::int64_t q = exponent - fraction;
    if (digits <= 19 && w <= kFloatExactInt && q >= -10 && q <= 10) [[likely]] {
        // Both operands exact, so the one operation rounds correctly.
        const auto f = static_cast<float>(w);
        value = q < 0 ? f / kPow10f[-q] : f * kPow10f[q];
    } else if (digits <= 19 && w == 0) {
        value = 0.0f;
    } else if (digits <= 19 && w <= kDoubleExactInt && q >= -22 && q <= 22) {
        // Correctly rounded to double, and always well inside the normal float range. Rounding
        // that double to float again is only wrong when it landed exactly halfway between two
        // floats; then the exact routine decides.
        const auto dw = static_cast<double>(w);
        const double v = q < 0 ? dw / kPow10d[-q] : dw * kPow10d[q];
        if ((std::bit_cast<std::uint64_t>(v) & kExtraBits) != kHalfwayBits) [[likely]] {
            value = static_cast<float>(v);
        } else {
            value = convertExactly(mantissa, s);
        }
    } else {
        value = convertExactly(mantissa, s);
    }
    // The sign goes on as a bit: a branch on it would cost what the whole conversion costs.
    out = std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) ^
                               (static_cast<std::uint32_t>(negative) << 31));
    return s;
}

} // namespace stlnumber_detail

// Scans one number starting exactly at p (no white space is skipped); end is one past the
// last readable character (the buffer need not be zero-terminated). On success stores the
// value and returns the pointer just past the number; returns nullptr, leaving out as it was,
// when no number starts at p.
inline const char* ScanStlFloat(const char* p, const char* end, float& out) {
    return stlnumber_detail::scan(p, end, out);
}

// The same for wide text; a code unit outside ASCII is never part of a number.
inline const char16_t* ScanStlFloat(const char16_t* p, const char16_t* end, float& out) {
    return stlnumber_detail::scan(p, end, out);
}
