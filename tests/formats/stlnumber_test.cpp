#include "formats/stlnumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kUntouched = 0xDEADBEEF;

struct Result {
    long used; // -1 when no number was found
    std::uint32_t bits;
};

// The text goes into a heap block of exactly its own size, without a terminator, so a read
// past end shows up under the address sanitizer.
Result scanNarrow(const std::string& s) {
    auto buf = std::make_unique<char[]>(s.size() + 1);
    char* const first = buf.get() + 1; // keep the block one byte larger than the text
    std::memcpy(first, s.data(), s.size());
    // Move the text to the end of the block so the byte after it is outside the allocation.
    std::unique_ptr<char[]> exact(new char[s.size()]);
    std::memcpy(exact.get(), first, s.size());
    float v = std::bit_cast<float>(kUntouched);
    const char* e = ScanStlFloat(exact.get(), exact.get() + s.size(), v);
    return {e ? static_cast<long>(e - exact.get()) : -1, std::bit_cast<std::uint32_t>(v)};
}

Result scanWide(const std::u16string& s) {
    std::unique_ptr<char16_t[]> exact(new char16_t[s.size()]);
    std::memcpy(exact.get(), s.data(), s.size() * sizeof(char16_t));
    float v = std::bit_cast<float>(kUntouched);
    const char16_t* e = ScanStlFloat(exact.get(), exact.get() + s.size(), v);
    return {e ? static_cast<long>(e - exact.get()) : -1, std::bit_cast<std::uint32_t>(v)};
}

std::u16string widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

Result reference(const std::string& s) {
    char* e = nullptr;
    const float v = std::strtof(s.c_str(), &e);
    return {static_cast<long>(e - s.c_str()), std::bit_cast<std::uint32_t>(v)};
}

std::string format(const char* fmt, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string formatPrec(int prec, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*e", prec, v);
    return buf;
}

// Feeds every string of a generated family to both overloads and to strtof; the strings are
// all numbers by our grammar, so value bits and end must agree with strtof exactly.
class Differential {
public:
    void check(const std::string& s) {
        ++count_;
        const Result want = reference(s);
        const Result got = scanNarrow(s);
        const Result wide = scanWide(widen(s));
        if (got.used == want.used && got.bits == want.bits && wide.used == want.used &&
            wide.bits == want.bits) {
            return;
        }
        if (++failures_ <= 20) {
            ADD_FAILURE() << "\"" << s << "\": strtof used " << want.used << " bits " << std::hex
                          << want.bits << "; scanned used " << std::dec << got.used << " bits "
                          << std::hex << got.bits << "; wide used " << std::dec << wide.used
                          << " bits " << std::hex << wide.bits;
        }
    }
    ~Differential() {
        EXPECT_EQ(failures_, 0u) << "of " << count_ << " strings";
        std::printf("[          ] %zu strings compared\n", count_);
    }

private:
    std::size_t count_ = 0;
    std::size_t failures_ = 0;
};

float randomFiniteFloat(std::mt19937_64& rng) {
    for (;;) {
        const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(f)) {
            return f;
        }
    }
}

// Exact decimal expansion of a double with 120 digits after the point: enough for any value
// halfway between two floats (at most about 113 significant digits, for the subnormals), so
// the tail is zeros and the text is the value itself.
std::string exactExpansion(double v) {
    std::string s = formatPrec(120, v);
    const auto e = s.find('e');
    EXPECT_EQ(s.substr(e - 4, 4), "0000") << s;
    return s;
}

// The decimal just above and just below an exactly expanded value, by far less than any gap
// between floats.
std::string nudgedUp(const std::string& exact, std::size_t zeros) {
    const auto e = exact.find('e');
    return exact.substr(0, e) + std::string(zeros, '0') + "1" + exact.substr(e);
}

std::string nudgedDown(const std::string& exact, std::size_t nines) {
    const auto e = exact.find('e');
    std::string m = exact.substr(0, e);
    auto last = m.find_last_not_of("0.");
    --m[last];
    for (auto i = last + 1; i < m.size(); ++i) {
        if (m[i] == '0') {
            m[i] = '9';
        }
    }
    return m + std::string(nines, '9') + exact.substr(e);
}

std::string trimmed(const std::string& exact) {
    const auto e = exact.find('e');
    std::string m = exact.substr(0, e);
    m.erase(m.find_last_not_of('0') + 1);
    return m + exact.substr(e);
}

double midpointAbove(float f) {
    // Sum and half of two floats are exact in double (25 significant bits).
    return (static_cast<double>(f) + static_cast<double>(std::nextafter(f, INFINITY))) / 2;
}

TEST(StlNumberDifferential, PrintedFloatsAndDoubles) {
    Differential d;
    std::mt19937_64 rng(20240611);
    const char* formats[] = {"%e", "%g", "%.9g", "%.17g"};
    for (int i = 0; i < 200000; ++i) {
        const float f = randomFiniteFloat(rng);
        for (const char* fmt : formats) {
            d.check(format(fmt, f));
        }
        // A double's own digits lie anywhere between floats, not only on them.
        const double g = std::bit_cast<double>(rng());
        if (std::isfinite(g)) {
            d.check(format("%.17g", g));
        }
    }
    // Mesh coordinates: moderate magnitudes in the layouts writers use.
    std::uniform_real_distribution<double> coord(-5000.0, 5000.0);
    for (int i = 0; i < 150000; ++i) {
        const double v = coord(rng);
        d.check(format("%e", v));
        d.check(format("%.9g", v));
        d.check(format("%f", v));
        d.check(format("%.12g", v));
    }
}

TEST(StlNumberDifferential, HalfwayBetweenFloatsAndEitherSide) {
    Differential d;
    std::mt19937_64 rng(77);
    std::vector<float> lows;
    for (int i = 0; i < 30000; ++i) {
        float f = std::fabs(randomFiniteFloat(rng));
        if (f != FLT_MAX) {
            lows.push_back(f);
        }
    }
    // Subnormals, the normal boundary, small integers (where the cheap paths apply) and the top.
    for (std::uint32_t b = 0; b < 64; ++b) {
        lows.push_back(std::bit_cast<float>(b));
        lows.push_back(std::bit_cast<float>(0x00800000u - 32 + b));
        lows.push_back(std::bit_cast<float>(0x7f7fffffu - 1 - b));
    }
    for (int i = 0; i < 10000; ++i) {
        lows.push_back(std::ldexp(static_cast<float>(rng() % (1u << 24)), int(rng() % 40) - 10));
    }
    for (const float f : lows) {
        const double m = midpointAbove(f);
        const std::string exact = exactExpansion(m);
        d.check(exact);
        d.check(trimmed(exact));
        d.check(nudgedUp(exact, 0));
        d.check(nudgedDown(exact, 1));
        d.check("-" + trimmed(exact));
        // Short decimals close to the midpoint, rounded either way.
        for (int prec : {6, 7, 8, 9, 10, 12, 15, 17, 20}) {
            d.check(formatPrec(prec, m));
        }
        d.check(format("%.17g", m));
    }
    // Whether a long mantissa is just above or below halfway is decided by its very last digit.
    for (std::size_t i = 0; i < lows.size(); i += 20) {
        const std::string exact = exactExpansion(midpointAbove(lows[i]));
        d.check(nudgedUp(exact, 600));
        d.check(nudgedDown(exact, 600));
    }
}

TEST(StlNumberDifferential, RangeLimits) {
    Differential d;
    const double overflowThreshold = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    const double tiny = FLT_TRUE_MIN;
    const double limits[] = {FLT_MAX,
                             overflowThreshold,
                             std::nextafter(overflowThreshold, 0.0),
                             std::nextafter(overflowThreshold, INFINITY),
                             FLT_MIN,
                             midpointAbove(FLT_MIN),
                             std::nextafter(FLT_MIN, 0.0f),
                             tiny,
                             tiny / 2,
                             tiny / 2 * 3};
    for (const double v : limits) {
        const std::string exact = exactExpansion(v);
        for (const std::string& s : {exact, trimmed(exact), nudgedUp(exact, 0),
                                     nudgedDown(exact, 0), nudgedUp(exact, 300)}) {
            d.check(s);
            d.check("-" + s);
        }
        for (int prec = 0; prec <= 60; ++prec) {
            d.check(formatPrec(prec, v));
            d.check(formatPrec(prec, -v));
        }
    }
    for (const char* s :
         {"3.4028235677973366e38", "340282356779733661637539395458142568448",
          "340282356779733661637539395458142568447.99999", "3.4028236e38", "1.17549435e-38",
          "1.4e-45", "7e-46", "7.00000000000000000001e-46", "1e-46", "1e-60", "-1e-60", "1e39",
          "-1e39", "1e-400", "1e+400", "-1e+400", "0e+400", "-0e-400"}) {
        d.check(s);
    }
}

TEST(StlNumberDifferential, LongMantissasAndOddExponents) {
    Differential d;
    std::mt19937_64 rng(4242);
    auto digits = [&](std::size_t n) {
        std::string s(n, '0');
        for (auto& c : s) {
            c = static_cast<char>('0' + rng() % 10);
        }
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::size_t n = 50 + rng() % 751;
        std::string m = digits(n);
        m.insert(rng() % (n + 1), ".");
        const int e = static_cast<int>(rng() % 120) - 60 - static_cast<int>(n / 2);
        d.check(m + "e" + std::to_string(e));
        d.check("-" + m);
    }
    // Leading and trailing zeros that must not count as significant digits.
    for (int i = 0; i < 20000; ++i) {
        const std::string body = digits(1 + rng() % 20);
        const std::string lead(rng() % 40, '0');
        const std::string trail(rng() % 40, '0');
        const int e = static_cast<int>(rng() % 100) - 50;
        d.check(lead + body + trail + "e" + std::to_string(e));
        d.check("0." + lead + body + trail + "e" + std::to_string(e));
        d.check(lead + "." + body + trail);
    }
    for (const char* s :
         {"1e+0000000000000000000001", "1e-0000000000000000000001",
          "1.5e00000000000000000000000000000000000000000000038", "1e99999999999999999999",
          "1e-99999999999999999999", "0e99999999999999999999",
          "0.0000000000000000000000000000e-99999999", "00000000000000000000000000000000000000012.5",
          "0.000000000000000000000000000000000000000000000000000000000001e+50",
          "100000000000000000000000000000000000000000000000e-10",
          "123456789012345678901234567890e-40", "16777217", "16777217.0",
          "16777217.00000000000000000000000000000001", "1677721.7e1", "33554434.9999999999999999",
          "9007199254740993e-10", "1.00000005960464477539062499999999999999999999999999999999"}) {
        d.check(s);
        d.check(std::string("+") + s);
        d.check(std::string("-") + s);
    }
}

// Random short decimals around the edges of the cheap paths: mantissas near 2^24 and 2^53,
// exponents near 10 and 22, in every written form.
TEST(StlNumberDifferential, CheapPathBoundaries) {
    Differential d;
    const std::uint64_t centres[] = {1u << 24, std::uint64_t{1} << 53, 9999999999999999999u,
                                     1000000000000000000u};
    for (const std::uint64_t c : centres) {
        for (std::uint64_t w = c - 6; w <= c + 6 && w >= c - 6; ++w) {
            const std::string digitsText = std::to_string(w);
            for (int q = -26; q <= 26; ++q) {
                d.check(digitsText + "e" + std::to_string(q));
                std::string pointed = digitsText;
                pointed.insert(pointed.size() / 2, ".");
                d.check(pointed + "E" + std::to_string(q));
            }
        }
    }
    std::mt19937_64 rng(99);
    const char* signs[] = {"", "+", "-"};
    for (int i = 0; i < 300000; ++i) {
        std::string s = signs[rng() % 3];
        const std::size_t intDigits = rng() % 12;
        const std::size_t fracDigits = rng() % 12;
        for (std::size_t k = 0; k < intDigits; ++k) {
            s += static_cast<char>('0' + rng() % 10);
        }
        if (fracDigits > 0 || intDigits == 0 || rng() % 4 == 0) {
            s += '.';
        }
        for (std::size_t k = 0; k < fracDigits || (intDigits == 0 && k == 0); ++k) {
            s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 2) {
            s += (rng() % 2) ? 'e' : 'E';
            s += signs[rng() % 3];
            s += std::to_string(rng() % 60);
        }
        d.check(s);
    }
}

struct GrammarCase {
    const char* text;
    long used;
    float value;
};

TEST(StlNumberGrammar, Table) {
    const GrammarCase cases[] = {
        {"1e+", 1, 1.0f},     {"1e", 1, 1.0f},      {"1E-x", 1, 1.0f},     {"1.e", 2, 1.0f},
        {"5.", 2, 5.0f},      {".5", 2, 0.5f},      {"5.e3", 4, 5000.0f},  {"+.5e-3x", 6, 0.5e-3f},
        {"-0", 2, -0.0f},     {"+0.0e0", 6, 0.0f},  {"1.5.3", 3, 1.5f},    {"0x10", 1, 0.0f},
        {"0x1p3", 1, 0.0f},   {"1,5", 1, 1.0f},     {"1d5", 1, 1.0f},      {"1 ", 1, 1.0f},
        {"12e3e4", 4, 12e3f}, {"-1e-60", 6, -0.0f}, {"1e39", 4, INFINITY}, {"-1e39", 5, -INFINITY},
        {"1e+-5", 1, 1.0f},   {".", -1, 0},         {"+.", -1, 0},         {"-", -1, 0},
        {"", -1, 0},          {"--1", -1, 0},       {"+-1", -1, 0},        {" 1", -1, 0},
        {"e5", -1, 0},        {".e5", -1, 0},       {"inf", -1, 0},        {"-inf", -1, 0},
        {"infinity", -1, 0},  {"nan", -1, 0},       {"NAN(123)", -1, 0},   {"-nan", -1, 0},
        {"x1", -1, 0},
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Result r = scanNarrow(c.text);
        EXPECT_EQ(r.used, c.used);
        EXPECT_EQ(r.bits, c.used < 0 ? kUntouched : std::bit_cast<std::uint32_t>(c.value));
        const Result w = scanWide(widen(c.text));
        EXPECT_EQ(w.used, r.used);
        EXPECT_EQ(w.bits, r.bits);
    }
}

// The buffer may end anywhere inside a number; the scanner takes what strtof would take from
// the text cut there, and never looks beyond.
TEST(StlNumberGrammar, StopsAtEndOfBuffer) {
    for (const std::string full :
         {"-12.5e+17", "+.25E-3", "7.e9", "0.000123456789012345678901e5"}) {
        for (std::size_t n = 0; n <= full.size(); ++n) {
            const std::string cut = full.substr(0, n);
            SCOPED_TRACE(cut);
            const Result want = reference(cut);
            const Result got = scanNarrow(cut);
            if (want.used == 0) {
                EXPECT_EQ(got.used, -1);
                EXPECT_EQ(got.bits, kUntouched);
            } else {
                EXPECT_EQ(got.used, want.used);
                EXPECT_EQ(got.bits, want.bits);
            }
            const Result w = scanWide(widen(cut));
            EXPECT_EQ(w.used, got.used);
            EXPECT_EQ(w.bits, got.bits);
        }
    }
}

// Wide units outside ASCII end a number, even those whose low byte is a digit, point, sign or
// exponent letter.
TEST(StlNumberGrammar, WideUnitsOutsideAsciiEndTheNumber) {
    struct WideCase {
        std::u16string text;
        long used;
        float value;
    };
    const WideCase cases[] = {
        {u"12\u0135", 2, 12.0f},       {u"12\u0665", 2, 12.0f},     {u"1\u012E5", 1, 1.0f},
        {u"1e\u012D5", 1, 1.0f},       {u"1\u0165\u0035", 1, 1.0f}, {u"2.5\uFF10", 3, 2.5f},
        {u"-3.5e2\u00B2", 6, -350.0f}, {u"\u012D1", -1, 0},         {u"\u0131", -1, 0},
        {u"\u012E5", -1, 0},           {u"\uFF11", -1, 0},          {u"\u0665", -1, 0},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.used);
        const Result r = scanWide(c.text);
        EXPECT_EQ(r.used, c.used);
        EXPECT_EQ(r.bits, c.used < 0 ? kUntouched : std::bit_cast<std::uint32_t>(c.value));
    }
    // A long mantissa takes the exact route through a narrowed copy; it must stop at the unit.
    const std::string longText = "1." + std::string(300, '3') + "e-2";
    const Result r = scanWide(widen(longText) + u"\u0135");
    EXPECT_EQ(r.used, static_cast<long>(longText.size()));
    EXPECT_EQ(r.bits, reference(longText).bits);
}

} // namespace
