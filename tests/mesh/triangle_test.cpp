// computeNormal: a unit normal by the right-hand rule, false when the
// triangle has no area.
#include "mesh/triangle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

CQvTriangle make(std::initializer_list<float> v) {
    CQvTriangle t{};
    auto it = v.begin();
    for (float* p : {t.v1, t.v2, t.v3})
        for (int a = 0; a < 3; ++a)
            p[a] = *it++;
    t.normal[0] = t.normal[1] = t.normal[2] = 7.0f; // must be overwritten
    return t;
}

} // namespace

TEST(ComputeNormal, UnitNormalByTheRightHandRule) {
    struct Case {
        const char* name;
        CQvTriangle t;
        double nx, ny, nz;
    };
    const Case cases[] = {
        {"counter-clockwise in xy", make({0, 0, 0, 1, 0, 0, 0, 1, 0}), 0, 0, 1},
        {"clockwise in xy", make({0, 0, 0, 0, 1, 0, 1, 0, 0}), 0, 0, -1},
        {"large, in yz", make({5, 0, 0, 5, 1000, 0, 5, 0, 1000}), 1, 0, 0},
        {"tilted", make({1, 0, 0, 0, 1, 0, 0, 0, 1}), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0),
         1 / std::sqrt(3.0)},
        {"far from the origin", make({1e6f, 1e6f, 7, 1e6f + 2, 1e6f, 7, 1e6f, 1e6f + 2, 7}), 0, 0,
         1},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.t.computeNormal());
        EXPECT_NEAR(c.t.normal[0], c.nx, 1e-6);
        EXPECT_NEAR(c.t.normal[1], c.ny, 1e-6);
        EXPECT_NEAR(c.t.normal[2], c.nz, 1e-6);
        double len = std::sqrt(double(c.t.normal[0]) * c.t.normal[0] +
                               double(c.t.normal[1]) * c.t.normal[1] +
                               double(c.t.normal[2]) * c.t.normal[2]);
        EXPECT_NEAR(len, 1.0, 1e-6);
    }
}

TEST(ComputeNormal, TrianglesWithoutAreaAreDegenerate) {
    struct Case {
        const char* name;
        CQvTriangle t;
    };
    const Case cases[] = {
        {"one point", make({1, 2, 3, 1, 2, 3, 1, 2, 3})},
        {"two equal corners", make({0, 0, 0, 1, 1, 0, 0, 0, 0})},
        {"collinear", make({0, 0, 0, 1, 1, 1, 3, 3, 3})},
        {"collinear, middle corner last", make({-2, 4, 0.5f, 6, -4, 0.5f, 2, 0, 0.5f})},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.t.computeNormal());
    }
}
