// Geometry of the host: points, vectors, 4x4 transforms, tolerances and the
// extents box. Plain double precision throughout.
#pragma once

#include <array>
#include <cmath>
#include <limits>

struct AcGeTol {
    double equalPoint = 1e-10;
    double equalVector = 1e-12;
};

struct AcGeContext {
    // The global tolerance used by unit-vector and zero-length tests.
    static AcGeTol gTol;
};

class AcGeMatrix3d;

class AcGeVector3d {
public:
    double x = 0, y = 0, z = 0;

    constexpr AcGeVector3d() = default;
    constexpr AcGeVector3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

    static const AcGeVector3d kXAxis, kYAxis, kZAxis, kIdentity;

    double length() const { return std::sqrt(x * x + y * y + z * z); }
    double lengthSqrd() const { return x * x + y * y + z * z; }
    double dotProduct(const AcGeVector3d& v) const { return x * v.x + y * v.y + z * v.z; }
    AcGeVector3d crossProduct(const AcGeVector3d& v) const {
        return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
    }
    // Unit vector in the same direction; a vector of zero length under the
    // tolerance stays as it is (the zero vector for a degenerate input).
    AcGeVector3d normal(const AcGeTol& tol = AcGeContext::gTol) const;
    bool isZeroLength(const AcGeTol& tol = AcGeContext::gTol) const {
        return length() <= tol.equalVector;
    }
    bool isEqualTo(const AcGeVector3d& v, const AcGeTol& tol = AcGeContext::gTol) const;

    AcGeVector3d& transformBy(const AcGeMatrix3d& m);

    AcGeVector3d operator+(const AcGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
    AcGeVector3d operator-(const AcGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
    AcGeVector3d operator-() const { return {-x, -y, -z}; }
    AcGeVector3d operator*(double s) const { return {x * s, y * s, z * s}; }
    bool operator==(const AcGeVector3d&) const = default;
};

class AcGePoint3d {
public:
    double x = 0, y = 0, z = 0;

    constexpr AcGePoint3d() = default;
    constexpr AcGePoint3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

    static const AcGePoint3d kOrigin;

    double distanceTo(const AcGePoint3d& p) const { return (*this - p).length(); }
    bool isEqualTo(const AcGePoint3d& p, const AcGeTol& tol = AcGeContext::gTol) const {
        return distanceTo(p) <= tol.equalPoint;
    }
    AcGePoint3d& transformBy(const AcGeMatrix3d& m);

    AcGeVector3d operator-(const AcGePoint3d& p) const { return {x - p.x, y - p.y, z - p.z}; }
    AcGePoint3d operator+(const AcGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
    AcGePoint3d operator-(const AcGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
    bool operator==(const AcGePoint3d&) const = default;
};

// A 4x4 transform acting on column vectors: p' = M * p.
class AcGeMatrix3d {
public:
    std::array<std::array<double, 4>, 4> entry{};

    AcGeMatrix3d(); // identity
    static const AcGeMatrix3d kIdentity;

    static AcGeMatrix3d translation(const AcGeVector3d& v);
    // Rotation by angle (radians, counter-clockwise looking down the axis)
    // about the axis through the given point.
    static AcGeMatrix3d rotation(double angle, const AcGeVector3d& axis,
                                 const AcGePoint3d& center = AcGePoint3d::kOrigin);
    // Maps the world coordinate system onto the one given by origin and axes:
    // (0,0,0) -> origin, (1,0,0) -> origin + xAxis, ...
    static AcGeMatrix3d alignCoordSys(const AcGePoint3d& origin, const AcGeVector3d& xAxis,
                                      const AcGeVector3d& yAxis, const AcGeVector3d& zAxis);

    AcGeMatrix3d& setToIdentity();
    bool isIdentity() const;
    AcGeMatrix3d operator*(const AcGeMatrix3d& m) const;
    AcGeMatrix3d& preMultBy(const AcGeMatrix3d& m);  // this = m * this
    AcGeMatrix3d& postMultBy(const AcGeMatrix3d& m); // this = this * m
    // General inverse by Gauss-Jordan elimination with partial pivoting;
    // returns false and leaves the matrix unchanged when it is singular.
    bool invert();
    AcGeMatrix3d inverse() const; // the identity when singular
    double det() const;
    bool operator==(const AcGeMatrix3d&) const = default;

    double operator()(int r, int c) const { return entry[r][c]; }
    double& operator()(int r, int c) { return entry[r][c]; }
};

// Minimum and maximum corner. A new box is empty: its minimum lies above its
// maximum, so the first added point becomes both corners. The empty corners
// are the infinities, not a large finite number, so that points beyond any
// such number still become the corners.
class AcDbExtents {
public:
    AcDbExtents() = default;
    AcDbExtents(const AcGePoint3d& mn, const AcGePoint3d& mx) : min_(mn), max_(mx) {}

    const AcGePoint3d& minPoint() const { return min_; }
    const AcGePoint3d& maxPoint() const { return max_; }
    // A coordinate that is not a number never wins a comparison and so never
    // enters the box.
    void addPoint(const AcGePoint3d& p) {
        if (p.x < min_.x)
            min_.x = p.x;
        if (p.y < min_.y)
            min_.y = p.y;
        if (p.z < min_.z)
            min_.z = p.z;
        if (p.x > max_.x)
            max_.x = p.x;
        if (p.y > max_.y)
            max_.y = p.y;
        if (p.z > max_.z)
            max_.z = p.z;
    }
    void addExt(const AcDbExtents& e) {
        // An empty box's corners are its sentinels, not points.
        if (e.isEmpty())
            return;
        addPoint(e.min_);
        addPoint(e.max_);
    }
    bool isEmpty() const { return min_.x > max_.x || min_.y > max_.y || min_.z > max_.z; }
    void transformBy(const AcGeMatrix3d& m);

private:
    static constexpr double kEmpty = std::numeric_limits<double>::infinity();
    AcGePoint3d min_{kEmpty, kEmpty, kEmpty};
    AcGePoint3d max_{-kEmpty, -kEmpty, -kEmpty};
};
