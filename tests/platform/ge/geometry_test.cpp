// Transforms and the extents box of the host geometry.
#include "platform/ge/gegeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Checks the host's points, vectors, matrices and extents boxes against results worked out by
// hand. The matrix tests cover the order of composition, the inverse and what a singular matrix
// does; the box tests grow a box by points and by other boxes, then transform it. Exact equality
// is used where the arithmetic should leave no rounding error, and a tolerance of 1e-12 elsewhere.
// Each test builds its own values, so the tests share no state and can run in any order.
constexpr double kQuarter = std::numbers::pi / 2;

// Takes the point by value because transformBy changes the point it is called on; the caller's
// point stays as it was.
AcGePoint3d moved(AcGePoint3d p, const AcGeMatrix3d& m) {
    return p.transformBy(m);
}

void expectNear(const AcGePoint3d& got, const AcGePoint3d& want) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

} // namespace

TEST(Matrix3d, RotationAndTranslationComposeRightToLeft) {
    const AcGeMatrix3d r = AcGeMatrix3d::rotation(kQuarter, AcGeVector3d::kZAxis);
    const AcGeMatrix3d t = AcGeMatrix3d::translation({1, 2, 3});
    // A quarter turn is exact, not merely close.
    EXPECT_EQ(moved({1, 0, 0}, r), AcGePoint3d(0, 1, 0));
    EXPECT_EQ(moved({0, 1, 5}, r), AcGePoint3d(-1, 0, 5));
    // t * r rotates first, r * t translates first.
    EXPECT_EQ(moved({1, 0, 0}, t * r), AcGePoint3d(1, 3, 3));
    // Here (1, 0, 0) is first moved to (2, 2, 3), and the quarter turn then takes x, y = 2, 2 to
    // -2, 2.
    EXPECT_EQ(moved({1, 0, 0}, r * t), AcGePoint3d(-2, 2, 3));
    AcGeMatrix3d m = r;
    m.preMultBy(t);
    EXPECT_EQ(m, t * r);
    // preMultBy changed m in place, so it has to start from r again before the other order is
    // tried.
    m = r;
    m.postMultBy(t);
    EXPECT_EQ(m, r * t);
    // About a point other than the origin.
    expectNear(moved({2, 1, 0}, AcGeMatrix3d::rotation(kQuarter, AcGeVector3d::kZAxis, {1, 1, 0})),
               {1, 2, 0});
    // Vectors turn but do not move.
    AcGeVector3d v(1, 0, 0);
    // The same matrix takes the point (1, 0, 0) to (1, 3, 3); the vector gets only the turn, to
    // (0, 1, 0).
    v.transformBy(t * r);
    EXPECT_EQ(v, AcGeVector3d(0, 1, 0));
}

TEST(Matrix3d, InverseUndoesTheTransform) {
    const AcGeMatrix3d m = AcGeMatrix3d::translation({-4, 0.5, 10}) *
                           AcGeMatrix3d::rotation(0.7, AcGeVector3d(1, 2, 3)) *
                           AcGeMatrix3d::rotation(kQuarter, AcGeVector3d::kZAxis);
    const AcGeMatrix3d inv = m.inverse();
    const AcGeMatrix3d product = inv * m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-12) << r << "," << c;
    for (AcGePoint3d p : {AcGePoint3d(0, 0, 0), AcGePoint3d(3, -7, 2.5)})
        expectNear(moved(moved(p, m), inv), p);
    // Rotations and translations keep volume, so the determinant is 1 even though the axis (1, 2,
    // 3) is not of unit length.
    EXPECT_NEAR(m.det(), 1.0, 1e-12);
    // A pure translation inverts exactly.
    EXPECT_EQ(AcGeMatrix3d::translation({1, 2, 3}).inverse(),
              AcGeMatrix3d::translation({-1, -2, -3}));
}

TEST(Matrix3d, SingularMatrixIsNotInverted) {
    AcGeMatrix3d flatten; // projects onto the xy plane
    // One zero on the diagonal is enough to make the determinant 0.
    flatten(2, 2) = 0;
    AcGeMatrix3d m = AcGeMatrix3d::translation({5, 5, 5}) * flatten;
    const AcGeMatrix3d before = m;
    EXPECT_EQ(m.det(), 0.0);
    EXPECT_FALSE(m.invert());
    EXPECT_EQ(m, before) << "a failed invert leaves the matrix as it was";
    // inverse() has no status to return, so a singular matrix yields the identity; only invert()
    // tells the caller that it failed.
    EXPECT_TRUE(m.inverse().isIdentity());
    AcGeMatrix3d zero;
    zero(0, 0) = zero(1, 1) = zero(2, 2) = zero(3, 3) = 0;
    EXPECT_FALSE(zero.invert());
}

TEST(Extents, EmptyBoxGrowsByEachPoint) {
    AcDbExtents box;
    EXPECT_TRUE(box.isEmpty());
    // The first point becomes both corners. A box that started at the origin would have a minimum
    // of (0, -2, 0) here.
    box.addPoint({1, -2, 3});
    EXPECT_FALSE(box.isEmpty());
    EXPECT_EQ(box.minPoint(), AcGePoint3d(1, -2, 3));
    EXPECT_EQ(box.maxPoint(), AcGePoint3d(1, -2, 3));
    box.addPoint({-1, 5, 3});
    box.addPoint({0, 0, 0});
    EXPECT_EQ(box.minPoint(), AcGePoint3d(-1, -2, 0));
    EXPECT_EQ(box.maxPoint(), AcGePoint3d(1, 5, 3));
    // A coordinate that is not a number leaves its axis alone.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    box.addPoint({nan, 100, nan});
    EXPECT_EQ(box.minPoint(), AcGePoint3d(-1, -2, 0));
    EXPECT_EQ(box.maxPoint(), AcGePoint3d(1, 100, 3));

    AcDbExtents other;
    other.addPoint({-10, 0, 0});
    // Corners merge axis by axis: the minimum takes x = -10 from other and y = -2 from box.
    other.addExt(box);
    EXPECT_EQ(other.minPoint(), AcGePoint3d(-10, -2, 0));
    EXPECT_EQ(other.maxPoint(), AcGePoint3d(1, 100, 3));
    AcDbExtents empty;
    other.addExt(empty); // an empty box adds nothing
    EXPECT_EQ(other.minPoint(), AcGePoint3d(-10, -2, 0));
    EXPECT_EQ(other.maxPoint(), AcGePoint3d(1, 100, 3));
}

TEST(Extents, TransformedBoxHoldsTheTransformedCorners) {
    AcDbExtents box({0, 0, 0}, {2, 1, 1});
    // The turn takes x, y to -y, x, so x spans -1 to 0 and, once moved, 9 to 10. Transforming just
    // the two stored corners would give (10, 0, 0) and (9, 2, 1), with the x values the wrong way
    // round.
    box.transformBy(AcGeMatrix3d::translation({10, 0, 0}) *
                    AcGeMatrix3d::rotation(kQuarter, AcGeVector3d::kZAxis));
    EXPECT_EQ(box.minPoint(), AcGePoint3d(9, 0, 0));
    EXPECT_EQ(box.maxPoint(), AcGePoint3d(10, 2, 1));
    AcDbExtents empty;
    // An empty box has no corners to move, so it must still count as empty afterwards.
    empty.transformBy(AcGeMatrix3d::translation({1, 1, 1}));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(Extents, PointsBeyondAnyLargeNumberBecomeTheCorners) {
    // Boxes wholly beyond 1e20 on one side, and far apart on both.
    const struct {
        std::vector<AcGePoint3d> points;
        AcGePoint3d min, max;
    } cases[] = {
        {{{3e25, 2e21, 1e38}, {4e25, 5e21, 2e38}}, {3e25, 2e21, 1e38}, {4e25, 5e21, 2e38}},
        {{{-3e25, -2e21, -1e38}, {-4e25, -5e21, -2e38}},
         {-4e25, -5e21, -2e38},
         {-3e25, -2e21, -1e38}},
        {{{-3.4e38, 0, 7e30}}, {-3.4e38, 0, 7e30}, {-3.4e38, 0, 7e30}},
    };
    for (const auto& c : cases) {
        // A box whose empty state was marked by limits such as 1e20 would keep that limit as its
        // minimum when the points lie at 3e25.
        AcDbExtents box;
        for (const AcGePoint3d& p : c.points)
            box.addPoint(p);
        EXPECT_FALSE(box.isEmpty());
        EXPECT_EQ(box.minPoint(), c.min);
        EXPECT_EQ(box.maxPoint(), c.max);
        // Merging into an empty box must take over the corners just as adding points does.
        AcDbExtents outer;
        outer.addExt(box);
        EXPECT_EQ(outer.minPoint(), c.min);
        EXPECT_EQ(outer.maxPoint(), c.max);
    }
}
