// The binary STL reader's per-record step on records already in memory:
// copying each record into the list, with and without the test that leaves
// out a triangle holding an infinity or NaN. The two side by side show what
// that test costs.
#include "formats/sink.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr unsigned kRecords = 1u << 20; // 50 MB of records: beyond the caches, like a file
constexpr unsigned kRecord = 50;

const std::vector<unsigned char>& Records() {
    static const std::vector<unsigned char> block = [] {
        std::vector<unsigned char> b(size_t(kRecords) * kRecord, 0);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> coord(-500.0f, 500.0f);
        for (unsigned r = 0; r < kRecords; ++r)
            for (unsigned k = 0; k < 12; ++k) {
                const float v = coord(rng);
                std::memcpy(b.data() + size_t(r) * kRecord + 4 * k, &v, 4);
            }
        return b;
    }();
    return block;
}

template <bool kCheck> void BM_BinaryRecords(benchmark::State& state) {
    const std::vector<unsigned char>& block = Records();
    for (auto _ : state) {
        CQvTriangleList list;
        uint32_t leftOut = 0;
        {
            CQvTriangleSink sink(list, &leftOut);
            for (unsigned r = 0; r < kRecords; ++r) {
                const unsigned char* record = block.data() + size_t(r) * kRecord;
                if constexpr (kCheck) {
                    sink.copyIfFinite(record);
                } else {
                    std::memcpy(&sink.next(), record, 48);
                    sink.added();
                }
            }
        }
        benchmark::DoNotOptimize(list.count());
        benchmark::DoNotOptimize(leftOut);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_BinaryRecords<false>)->Name("BinaryRecords/copy")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryRecords<true>)->Name("BinaryRecords/copy+finite")->Unit(benchmark::kMillisecond);

} // namespace
