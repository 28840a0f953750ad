// Number scanning as the ASCII mesh readers see it: a large buffer of coordinates and normals
// separated by single blanks. The scanner against the library routines it replaces.
#include "formats/stlnumber.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr int kNumbers = 300000; // about 4 MB of text: well beyond the caches, like a file

// "%e" with a three-digit exponent ("-1.234567e+001") is what the mesh writer prints.
std::string threeDigitExponent(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%e", v);
    const std::string s = buf;
    const auto e = s.find('e');
    if (s.size() - e != 4) {
        return s;
    }
    return s.substr(0, e + 2) + "0" + s.substr(e + 2); // e+01 -> e+001
}

std::string general9(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

template <class Format> std::string makeBuffer(Format format) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> coord(-500.0, 500.0);
    std::uniform_real_distribution<double> normal(-1.0, 1.0);
    std::string text;
    for (int i = 0; i < kNumbers; ++i) {
        // A facet holds three normal components for every nine vertex coordinates.
        const double v = (i % 12) < 3 ? normal(rng) : coord(rng);
        text += format(v);
        text += (i % 3 == 2) ? '\n' : ' ';
    }
    return text;
}

const std::string& eBuffer() {
    static const std::string text = makeBuffer(threeDigitExponent);
    return text;
}

const std::string& gBuffer() {
    static const std::string text = makeBuffer(general9);
    return text;
}

void report(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // Seconds per number; the console shows it with an SI prefix ("24.6n" is 24.6 ns).
    state.counters["per_number"] = benchmark::Counter(
        kNumbers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void scanAll(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        const char* p = text.data();
        const char* const end = p + text.size();
        float sum = 0;
        while (p < end) {
            float v;
            p = ScanStlFloat(p, end, v);
            if (p == nullptr) {
                state.SkipWithError("scan failed");
                return;
            }
            sum += v;
            ++p; // the blank or line break
        }
        benchmark::DoNotOptimize(sum);
    }
    report(state, text);
}

void strtofAll(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        const char* p = text.c_str();
        const char* const end = p + text.size();
        float sum = 0;
        while (p < end) {
            char* e;
            sum += std::strtof(p, &e);
            p = e + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    report(state, text);
}

void fromCharsAll(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        const char* p = text.data();
        const char* const end = p + text.size();
        float sum = 0;
        while (p < end) {
            float v;
            p = std::from_chars(p, end, v).ptr + 1;
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    report(state, text);
}

void BM_StlNumber_Scan_E(benchmark::State& state) {
    scanAll(state, eBuffer());
}
void BM_StlNumber_Strtof_E(benchmark::State& state) {
    strtofAll(state, eBuffer());
}
void BM_StlNumber_FromChars_E(benchmark::State& state) {
    fromCharsAll(state, eBuffer());
}
void BM_StlNumber_Scan_G9(benchmark::State& state) {
    scanAll(state, gBuffer());
}
void BM_StlNumber_Strtof_G9(benchmark::State& state) {
    strtofAll(state, gBuffer());
}
void BM_StlNumber_FromChars_G9(benchmark::State& state) {
    fromCharsAll(state, gBuffer());
}

} // namespace

BENCHMARK(BM_StlNumber_Scan_E);
BENCHMARK(BM_StlNumber_Strtof_E);
BENCHMARK(BM_StlNumber_FromChars_E);
BENCHMARK(BM_StlNumber_Scan_G9);
BENCHMARK(BM_StlNumber_Strtof_G9);
BENCHMARK(BM_StlNumber_FromChars_G9);
