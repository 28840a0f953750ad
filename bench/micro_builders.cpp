// The five builders on a closed torus of a million triangles (every vertex
// shared by six of them), next to the pieces they are made of: the corner
// index that finds repeated vertices, and, for the lines, the search of the
// grid's cells edge by edge that the vertex-pair set replaces.
#include "mesh/cornerindex.h"
#include "mesh/entitybuilder.h"
#include "mesh/grid.h"
#include "platform/db/dbentity.h"
#include "platform/rx/rxdynlinker.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

// 1000 x 500 quads about the origin, as an STL file would carry them.
const CQvTriangleList& torus() {
    static const std::unique_ptr<CQvTriangleList> list = [] {
        auto l = std::make_unique<CQvTriangleList>();
        const long u = 1000, v = 500;
        auto pt = [&](long i, long j, float* p) {
            const double a = 2 * std::numbers::pi * double(i % u) / double(u);
            const double b = 2 * std::numbers::pi * double(j % v) / double(v);
            const double r = 40 + 15 * std::cos(b);
            p[0] = float(r * std::cos(a));
            p[1] = float(r * std::sin(a));
            p[2] = float(15 * std::sin(b));
        };
        l->reserve(uint32_t(2 * u * v));
        for (long i = 0; i < u; ++i)
            for (long j = 0; j < v; ++j) {
                CQvTriangle t{};
                pt(i, j, t.v1);
                pt(i + 1, j, t.v2);
                pt(i + 1, j + 1, t.v3);
                t.computeNormal();
                l->append(t);
                pt(i, j, t.v1);
                pt(i + 1, j + 1, t.v2);
                pt(i, j + 1, t.v3);
                t.computeNormal();
                l->append(t);
            }
        return l;
    }();
    return *list;
}

bool solidModuleLoaded() {
    static const bool loaded =
        acrxLoadModule(acrxSharedModuleFolder() + u"/AsdkHlrApi17.dbx", true);
    return loaded;
}

void deleteAll(CQvEntityList& list) {
    for (uint32_t i = 0, n = list.count(); i < n; ++i)
        delete list.at(i);
    list.clear();
}

template <int32_t (CQvEntityBuilder::*Build)(const CQvTriangleList&)>
void BM_Builder(benchmark::State& state) {
    const CQvTriangleList& tris = torus();
    if (Build == &CQvEntityBuilder::buildSolid && !solidModuleLoaded()) {
        state.SkipWithError("the solid-body module did not load");
        return;
    }
    uint32_t made = 0;
    for (auto _ : state) {
        CQvEntityList list;
        CQvEntityBuilder builder(list);
        benchmark::DoNotOptimize((builder.*Build)(tris));
        made = list.count();
        state.PauseTiming();
        deleteAll(list);
        state.ResumeTiming();
    }
    state.counters["entities"] = made;
    state.counters["triangles/s"] =
        benchmark::Counter(double(tris.count()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Builder<&CQvEntityBuilder::buildFaces>)
    ->Name("BM_BuildFaces")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Builder<&CQvEntityBuilder::buildSolid>)
    ->Name("BM_BuildSolid")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Builder<&CQvEntityBuilder::buildPolyFaceMesh>)
    ->Name("BM_BuildPolyFaceMesh")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Builder<&CQvEntityBuilder::buildPoints>)
    ->Name("BM_BuildPoints")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Builder<&CQvEntityBuilder::buildLines>)
    ->Name("BM_BuildLines")
    ->Unit(benchmark::kMillisecond);

// The solid's arrays alone, without the body the module makes of them.
void BM_SolidArrays(benchmark::State& state) {
    const CQvTriangleList& tris = torus();
    for (auto _ : state) {
        AcArray<AcGePoint3d> points;
        AcArray<int32_t> indices;
        CQvEntityBuilder::sharedVertices(tris, points, indices);
        benchmark::DoNotOptimize(points.asArrayPtr());
    }
}
BENCHMARK(BM_SolidArrays)->Unit(benchmark::kMillisecond);

void BM_CornerIndex(benchmark::State& state) {
    const CQvTriangleList& tris = torus();
    for (auto _ : state) {
        CQvCornerIndex index(tris);
        benchmark::DoNotOptimize(index.earlier(0, 0));
    }
}
BENCHMARK(BM_CornerIndex)->Unit(benchmark::kMillisecond);

// Repeated edges found by searching the grid's cells: both ends' cells, the
// three edges of every earlier candidate. Counts the lines only.
void BM_LinesByGridCells(benchmark::State& state) {
    const CQvTriangleList& tris = torus();
    uint32_t lines = 0;
    for (auto _ : state) {
        CQvTriangleGrid grid(0.00001);
        grid.build(tris);
        std::vector<uint32_t> cands;
        lines = 0;
        for (uint32_t i = 0, n = tris.count(); i < n; ++i) {
            const CQvTriangle& t = tris.at(i);
            const float* edges[3][2] = {{t.v1, t.v2}, {t.v2, t.v3}, {t.v3, t.v1}};
            for (auto& edge : edges) {
                const float *s = edge[0], *e = edge[1];
                cands.clear();
                grid.query(AcGePoint3d(s[0], s[1], s[2]), cands);
                grid.query(AcGePoint3d(e[0], e[1], e[2]), cands);
                bool repeated = false;
                for (uint32_t j : cands) {
                    if (j >= i)
                        continue;
                    const CQvTriangle& o = tris.at(j);
                    const float* others[3][2] = {{o.v1, o.v2}, {o.v2, o.v3}, {o.v3, o.v1}};
                    for (auto& other : others)
                        if ((CQvTriangleGrid::sameVertex(s, other[0]) &&
                             CQvTriangleGrid::sameVertex(e, other[1])) ||
                            (CQvTriangleGrid::sameVertex(e, other[0]) &&
                             CQvTriangleGrid::sameVertex(s, other[1]))) {
                            repeated = true;
                            break;
                        }
                    if (repeated)
                        break;
                }
                lines += repeated ? 0 : 1;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
    state.counters["entities"] = lines;
}
BENCHMARK(BM_LinesByGridCells)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
