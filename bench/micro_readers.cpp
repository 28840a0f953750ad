// The readers' two entries on the same 200,000-triangle files: from a path, and from the
// bytes already in memory (what the fuzz targets and callers holding a buffer use).
#include "formats/stlmodel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::u16string u16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A strip of triangles written as binary STL, ASCII STL or OBJ; the file's path and bytes.
struct Sample {
    std::string path, bytes;
};

Sample g_samples[3];

const Sample& sample(int kind) {
    Sample& s = g_samples[kind];
    if (!s.path.empty())
        return s;
    static const char* names[] = {"strip.stl", "strip-ascii.stl", "strip.obj"};
    s.path = "/tmp/meshport-bench-" + std::to_string(::getpid()) + "-" + names[kind];
    CQvStlModel model;
    for (int i = 0; i < 200000; ++i) {
        CQvTriangle t{};
        t.normal[2] = 1;
        t.v1[0] = float(i) * 0.5f;
        t.v2[0] = float(i) * 0.5f + 1;
        t.v3[0] = float(i) * 0.5f;
        t.v3[1] = 1.25f;
        model.Triangles().append(t);
    }
    int32_t rc = kind == 2 ? WriteObj(model.Triangles(), u16(s.path))
                           : model.WriteStl(u16(s.path), kind == 0);
    if (rc == 0) {
        std::ifstream in(s.path, std::ios::binary);
        s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return s;
}

template <bool fromBytes> void BM_Read(benchmark::State& state) {
    const int kind = int(state.range(0));
    const Sample& s = sample(kind);
    const auto bytes = std::as_bytes(std::span(s.bytes.data(), s.bytes.size()));
    for (auto _ : state) {
        CQvStlModel model;
        int32_t rc;
        if (kind == 2)
            rc = fromBytes ? ReadObj(model.Triangles(), bytes)
                           : ReadObj(model.Triangles(), u16(s.path));
        else
            rc = fromBytes ? model.ReadStl(bytes) : model.ReadStl(u16(s.path));
        if (rc != 0 || model.Triangles().count() == 0) {
            state.SkipWithError("read failed");
            break;
        }
    }
}
// 0: binary STL, 1: ASCII STL, 2: OBJ.
BENCHMARK(BM_Read<false>)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read<true>)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Cleanup {
    ~Cleanup() {
        for (const Sample& s : g_samples)
            if (!s.path.empty())
                std::remove(s.path.c_str());
    }
} cleanup;

} // namespace
