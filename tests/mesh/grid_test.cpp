// The grid over a triangle list: its size, the cells a triangle is listed
// in, queries, vertex equality and the earlier-corner lookup.
#include "mesh/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using P = std::array<float, 3>;

CQvTriangle tri(P a, P b, P c) {
    CQvTriangle t{};
    for (int k = 0; k < 3; ++k) {
        t.v1[k] = a[k];
        t.v2[k] = b[k];
        t.v3[k] = c[k];
    }
    return t;
}

// Positions of triangles listed in any cell with the given z index.
size_t entriesWithZ(const CQvTriangleGrid& g, int32_t z) {
    size_t n = 0;
    for (int32_t x = 0; x < g.cellsX; ++x)
        for (int32_t y = 0; y < g.cellsY; ++y)
            n += g.cell(x, y, z).size();
    return n;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(TriangleGrid, CellsPerAxis) {
    struct Case {
        uint32_t n;
        int32_t b;
    };
    for (Case c : {Case{0, 5}, Case{1, 5}, Case{1259, 5}, Case{1260, 6}, Case{2169, 6},
                   Case{2170, 7}, Case{3430, 7}, Case{3440, 8}, Case{10000, 10},
                   Case{10000000, 100}, Case{10000010, 101}, Case{4294967295u, 755}}) {
        EXPECT_EQ(CQvTriangleGrid::cellsPerAxis(c.n), c.b) << "n = " << c.n;
    }
    // With the exponent just below 1/3 a perfect cube gives its exact root,
    // and one more triangle in ten gives one more cell.
    for (uint32_t k = 6; k <= 754; ++k) {
        uint32_t m = k * k * k;
        ASSERT_EQ(CQvTriangleGrid::cellsPerAxis(10 * m), int32_t(k)) << "m = " << m;
        ASSERT_EQ(CQvTriangleGrid::cellsPerAxis(10 * m + 9), int32_t(k)) << "m = " << m;
        ASSERT_EQ(CQvTriangleGrid::cellsPerAxis(10 * (m + 1)), int32_t(k + 1)) << "m = " << m;
    }
}

TEST(TriangleGrid, EmptyListGivesNoCellsAndQueriesFindNothing) {
    CQvTriangleList list(16);
    CQvTriangleGrid g;
    g.build(list);
    EXPECT_TRUE(g.cells.empty());
    EXPECT_EQ(g.cellsX, 0);
    std::vector<uint32_t> out{42};
    g.query({0, 0, 0}, out);
    EXPECT_EQ(out, std::vector<uint32_t>{42});
}

TEST(TriangleGrid, FlatMeshIsListedInZCellZeroOnly) {
    CQvTriangleList list(64);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-50, 50);
    for (int i = 0; i < 300; ++i)
        list.append(tri({d(rng), d(rng), 0}, {d(rng), d(rng), 0}, {d(rng), d(rng), -0.0f}));
    CQvTriangleGrid g;
    g.build(list);
    ASSERT_EQ(g.cellsZ, 5);
    EXPECT_EQ(g.scaleZ, 0.0);
    EXPECT_GT(g.scaleX, 0.0);
    EXPECT_GT(g.scaleY, 0.0);
    EXPECT_GE(entriesWithZ(g, 0), 300u);
    for (int32_t z = 1; z < g.cellsZ; ++z)
        EXPECT_EQ(entriesWithZ(g, z), 0u) << "z = " << z;
    // A box thinner than the tolerance is flat too.
    list.clear();
    for (int i = 0; i < 30; ++i)
        list.append(tri({d(rng), d(rng), 1}, {d(rng), d(rng), 1.000001f}, {d(rng), d(rng), 1}));
    CQvTriangleGrid thin;
    thin.build(list);
    EXPECT_EQ(thin.scaleZ, 0.0);
}

TEST(TriangleGrid, AllVerticesAtOnePointShareCellZero) {
    CQvTriangleList list(8);
    const P p{3.5f, -2, 1e-3f};
    for (int i = 0; i < 40; ++i)
        list.append(tri(p, p, p));
    CQvTriangleGrid g;
    g.build(list);
    EXPECT_EQ(g.scaleX, 0.0);
    EXPECT_EQ(g.scaleY, 0.0);
    EXPECT_EQ(g.scaleZ, 0.0);
    for (int32_t x = 0; x < g.cellsX; ++x)
        for (int32_t y = 0; y < g.cellsY; ++y)
            for (int32_t z = 0; z < g.cellsZ; ++z) {
                std::vector<uint32_t> want;
                if (x == 0 && y == 0 && z == 0)
                    for (uint32_t i = 0; i < 40; ++i)
                        want.push_back(i);
                ASSERT_EQ(g.cell(x, y, z), want) << x << " " << y << " " << z;
            }
    CQvCorner c{};
    ASSERT_TRUE(CQvFindEarlierCorner(list, g, 39, list.at(39).v3, c));
    EXPECT_EQ(c.triangle, 0u);
    EXPECT_EQ(c.vertex, 0);
}

TEST(TriangleGrid, BoxMaximumMapsToTheLastCellAndTheToleranceBoundsQueries) {
    CQvTriangleList list(8);
    list.append(tri({0, 0, 0}, {10, 0, 0}, {0, 20, 0}));
    list.append(tri({0, 0, 30}, {10, 20, 30}, {5, 5, 5}));
    CQvTriangleGrid g;
    g.build(list);
    int32_t c[3];
    g.cellOf({10, 20, 30}, c);
    EXPECT_EQ(c[0], 4);
    EXPECT_EQ(c[1], 4);
    EXPECT_EQ(c[2], 4);
    g.cellOf({0, 0, 0}, c);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[2], 0);
    // Just inside a cell boundary, and exactly on it.
    g.cellOf({1.9999999, 4, 15}, c);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 1);
    EXPECT_EQ(c[2], 2);

    struct Query {
        AcGePoint3d p;
        bool found;
    };
    const Query queries[] = {
        {{10, 20, 30}, true},
        {{10 + 0.9e-5, 20, 30}, true}, // outside the box, within the tolerance
        {{10 + 1.1e-5, 20, 30}, false},
        {{-0.9e-5, 0, 0}, true},
        {{-1.1e-5, 0, 0}, false},
        {{5, 10, 30 + 1e-4}, false},
        {{std::nan(""), 10, 10}, false},
        {{5, std::numeric_limits<double>::infinity(), 10}, false},
    };
    for (const Query& q : queries) {
        std::vector<uint32_t> out{99}; // the query appends, never clears
        g.query(q.p, out);
        EXPECT_EQ(out.front(), 99u);
        EXPECT_EQ(out.size() > 1, q.found) << q.p.x << " " << q.p.y << " " << q.p.z;
    }
    std::vector<uint32_t> out;
    g.query({10, 20, 30}, out);
    EXPECT_EQ(out, g.cell(4, 4, 4));
    EXPECT_EQ(out, std::vector<uint32_t>{1});
}

TEST(TriangleGrid, SameVertex) {
    struct Case {
        P a, b;
        bool same;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float one = 1.0f;
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, true},
        {{0, 0, 0}, {-0.0f, -0.0f, -0.0f}, true},
        {{0, 0, 0}, {5e-11f, 0, 0}, true},
        {{0, 0, 0}, {0, -5e-11f, 5e-11f}, true},
        {{5e-11f, 0, 0}, {-4.9e-11f, 0, 0}, true},
        {{0, 0, 0}, {9.9e-11f, 0, 0}, true},
        {{0, 0, 0}, {0, 0, 1e-10f}, false}, // the float just above 1e-10
        {{0, 0, 0}, {1e-6f, 0, 0}, false},
        {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f + 1e-6f, 0.5f}, false},
        {{one, 0, 0}, {std::nextafter(one, 2.0f), 0, 0}, false},
        {{kNaN, 0, 0}, {kNaN, 0, 0}, false},
        {{0, 0, kNaN}, {0, 0, 0}, false},
        {{inf, 0, 0}, {inf, 0, 0}, false},
        {{-inf, 1, 1}, {-inf, 1, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CQvTriangleGrid::sameVertex(c.a.data(), c.b.data()), c.same)
            << c.a[0] << "," << c.a[1] << "," << c.a[2] << " vs " << c.b[0] << "," << c.b[1] << ","
            << c.b[2];
        EXPECT_EQ(CQvTriangleGrid::sameVertex(c.b.data(), c.a.data()), c.same);
    }
}

TEST(TriangleGrid, CornerLookupFindsOnlyEarlierTriangles) {
    const P a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 1};
    CQvTriangleList list(4);
    list.append(tri(a, a, b));                        // 0: vertex 2 repeats vertex 1
    list.append(tri(c, b, a));                        // 1
    list.append(tri(d, {5e-11f, 0, 0}, c));           // 2: vertex 2 within 1e-10 of a
    list.append(tri({kNaN, 0, 0}, d, d));             // 3
    list.append(tri({kNaN, 0, 0}, d, {1e-6f, 0, 0})); // 4
    CQvTriangleGrid g;
    g.build(list);

    struct Case {
        uint32_t i;
        int k;
        bool found;
        uint32_t j;
        int vertex;
    };
    const Case cases[] = {
        {0, 0, false, 0, 0}, {0, 1, false, 0, 0}, // never its own earlier vertex
        {0, 2, false, 0, 0}, {1, 0, false, 0, 0}, {1, 1, true, 0, 2},  {1, 2, true, 0, 0},
        {2, 0, false, 0, 0}, {2, 1, true, 0, 0},  {2, 2, true, 1, 0},  {3, 0, false, 0, 0},
        {3, 1, true, 2, 0},  {3, 2, true, 2, 0},  {4, 0, false, 0, 0}, {4, 2, false, 0, 0},
    };
    for (const Case& t : cases) {
        CQvCorner found{99, 99};
        bool ok = CQvFindEarlierCorner(list, g, t.i, list.at(t.i).vertex(t.k), found);
        EXPECT_EQ(ok, t.found) << "triangle " << t.i << " vertex " << t.k;
        if (ok && t.found) {
            EXPECT_EQ(found.triangle, t.j) << "triangle " << t.i << " vertex " << t.k;
            EXPECT_EQ(found.vertex, t.vertex) << "triangle " << t.i << " vertex " << t.k;
        }
    }
    // A not-a-number vertex finds nothing, not even itself.
    std::vector<uint32_t> out;
    g.query(list.at(3).point(0), out);
    EXPECT_TRUE(out.empty());
}

TEST(TriangleGrid, EqualVerticesInNeighbouringCellsAreNotFound) {
    // Box -2..3 on x with 5 cells puts a cell boundary at x = 0. Triangle 1
    // touches x = -5e-11 only from the left, so its corner there is in cell
    // 1 while triangle 0 is listed in cell 2 alone: equal vertices, not
    // found. From the right (triangle 2) the lookup succeeds.
    CQvTriangleList list(8);
    list.append(tri({0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}));
    list.append(tri({-1, 0, 0}, {-5e-11f, 0, 0}, {-0.5f, 1, 0}));
    list.append(tri({5e-11f, 0, 0}, {0.5f, -1, 0}, {0.9f, -1, 0}));
    list.append(tri({-2, -2, 0}, {3, 3, 0}, {-2, 3, 0}));
    CQvTriangleGrid g;
    g.build(list);
    ASSERT_EQ(g.scaleX, 1.0);
    ASSERT_TRUE(CQvTriangleGrid::sameVertex(list.at(1).v2, list.at(0).v1));
    CQvCorner c{};
    EXPECT_FALSE(CQvFindEarlierCorner(list, g, 1, list.at(1).v2, c));
    ASSERT_TRUE(CQvFindEarlierCorner(list, g, 2, list.at(2).v1, c));
    EXPECT_EQ(c.triangle, 0u);
    EXPECT_EQ(c.vertex, 0);
}

TEST(TriangleGrid, CellsListEveryTouchingTriangleInAscendingOrder) {
    CQvTriangleList list(500);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-100, 100), e(-15, 15);
    for (int i = 0; i < 3000; ++i) {
        P a{d(rng), d(rng), d(rng)};
        list.append(tri(a, {a[0] + e(rng), a[1] + e(rng), a[2] + e(rng)},
                        {a[0] + e(rng), a[1] + e(rng), a[2] + e(rng)}));
    }
    CQvTriangleGrid g;
    g.build(list);
    ASSERT_EQ(g.cellsX, 7);
    for (int32_t x = 0; x < g.cellsX; ++x)
        for (int32_t y = 0; y < g.cellsY; ++y)
            for (int32_t z = 0; z < g.cellsZ; ++z) {
                const auto& cell = g.cell(x, y, z);
                for (size_t s = 1; s < cell.size(); ++s)
                    ASSERT_LT(cell[s - 1], cell[s]) << x << " " << y << " " << z;
            }
    // Each vertex's query lists its own triangle.
    for (uint32_t i = 0; i < 3000; ++i)
        for (int k = 0; k < 3; ++k) {
            std::vector<uint32_t> out;
            g.query(list.at(i).point(k), out);
            ASSERT_TRUE(std::binary_search(out.begin(), out.end(), i)) << i << " " << k;
        }
}
