// When two vertices are the same, and the arithmetic every search for equal
// vertices shares: the grid's cell of a point, whether a triangle is listed
// in a cell, and the buckets that find nearly equal small coordinates
// without listing any cell.
//
// Why the shortcuts agree with the grid: a coordinate of magnitude 2^-9 or
// more (an exact coordinate) is more than 1e-10 away from every other float,
// so it equals only the same float; its bits name it. A smaller coordinate
// may equal slightly different ones, all of them within 1e-10, so with
// buckets 2e-10 wide an equal value lies in the same bucket or in one of
// its two neighbours.
#pragma once

#include "mesh/triangle.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

// Every owner of a grid gives it this tolerance.
inline constexpr double kQvGridTolerance = 0.00001;
// Two vertices are the same when each coordinate differs by less than this.
inline constexpr double kQvSameVertexBelow = 1e-10;
// From this magnitude (2^-9) on, distinct floats are more than
// kQvSameVertexBelow apart.
inline constexpr float kQvExactFrom = 1.0f / 512.0f;
// Twice kQvSameVertexBelow: equal small coordinates are at most one bucket
// apart.
inline constexpr double kQvBucketWidth = 2e-10;

// Equal to exactly the same float, and to no other.
inline bool QvExactCoordinate(float v) {
    return std::fabs(v) >= kQvExactFrom && std::isfinite(v);
}

inline uint32_t QvFloatBits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Spreads every bit of h over the whole word (the finaliser of MurmurHash3).
inline uint64_t QvMixBits(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The hash of a vertex of exact coordinates: of its bits alone.
inline uint64_t QvHashExactVertex(const float* v) {
    return QvMixBits((uint64_t(QvFloatBits(v[0])) << 32 | QvFloatBits(v[1])) ^
                     (uint64_t(QvFloatBits(v[2])) * 0x9E3779B97F4A7C15ULL));
}

// The box of all vertices and its cells: where a point or a triangle falls.
// The grid lists triangles in these cells; the searches that need no cells
// ask the same questions of the same geometry.
class CQvGridGeometry {
public:
    explicit CQvGridGeometry(double tol = kQvGridTolerance) : tolerance(tol) {}

    // Each coordinate differs by less than kQvSameVertexBelow, the difference
    // taken in single precision. Not a number equals nothing, itself included.
    static bool sameVertex(const float* a, const float* b) {
        for (int k = 0; k < 3; ++k) {
            const float d = a[k] - b[k];
            if (!(std::fabs(double(d)) < kQvSameVertexBelow))
                return false;
        }
        return true;
    }

    // Cells per axis for a list of n triangles: about one per ten triangles,
    // never fewer than 5 a side.
    static int32_t cellsPerAxis(uint32_t n) {
        const uint32_t m = n / 10;
        const int32_t b = int32_t(std::ceil(std::pow(double(m), 0.3333333333333333)));
        return b <= 5 ? 5 : b;
    }
    // The box of every vertex of the list.
    static AcDbExtents boxOf(const CQvTriangleList& list) {
        AcDbExtents all;
        list.forEach([&all](const CQvTriangle& t, uint32_t) {
            for (int k = 0; k < 3; ++k)
                all.addPoint(t.point(k));
        });
        return all;
    }
    // The triangle's own box.
    static AcDbExtents boxOf(const CQvTriangle& t) {
        AcDbExtents own;
        for (int k = 0; k < 3; ++k)
            own.addPoint(t.point(k));
        return own;
    }

    // Counts, box and scales; an axis flatter than the tolerance has scale 0,
    // so every point falls in its cell 0.
    void setGeometry(int32_t cx, int32_t cy, int32_t cz, const AcDbExtents& extents) {
        cellsX = cx;
        cellsY = cy;
        cellsZ = cz;
        box = extents;
        scaleX = scaleFor(box.maxPoint().x - box.minPoint().x, cx);
        scaleY = scaleFor(box.maxPoint().y - box.minPoint().y, cy);
        scaleZ = scaleFor(box.maxPoint().z - box.minPoint().z, cz);
    }
    // The geometry the grid of a list of n triangles has.
    void setGeometryFor(uint32_t n, const AcDbExtents& extents) {
        const int32_t b = cellsPerAxis(n);
        setGeometry(b, b, b, extents);
    }

    // The cell of p along each axis.
    void cellOf(const AcGePoint3d& p, int32_t c[3]) const {
        c[0] = axisCell(p.x, box.minPoint().x, scaleX, cellsX);
        c[1] = axisCell(p.y, box.minPoint().y, scaleY, cellsY);
        c[2] = axisCell(p.z, box.minPoint().z, scaleZ, cellsZ);
    }
    // The cells a box touches: from c0 to c1 on each axis, both included.
    void cellsOf(const AcDbExtents& b, int32_t c0[3], int32_t c1[3]) const {
        cellOf(b.minPoint(), c0);
        cellOf(b.maxPoint(), c1);
    }
    // Strictly inside the box grown by the tolerance on every axis: a point
    // anywhere else has no cell to look in.
    bool accepts(const AcGePoint3d& p) const {
        const AcGePoint3d& mn = box.minPoint();
        const AcGePoint3d& mx = box.maxPoint();
        return p.x > mn.x - tolerance && p.x < mx.x + tolerance && p.y > mn.y - tolerance &&
               p.y < mx.y + tolerance && p.z > mn.z - tolerance && p.z < mx.z + tolerance;
    }
    // Whether the grid lists triangle t in the cell.
    bool covers(const CQvTriangle& t, const int32_t cell[3]) const {
        int32_t c0[3], c1[3];
        cellsOf(boxOf(t), c0, c1);
        for (int a = 0; a < 3; ++a)
            if (cell[a] < c0[a] || cell[a] > c1[a])
                return false;
        return true;
    }

    double tolerance;
    double scaleX = 0, scaleY = 0, scaleZ = 0;
    int32_t cellsX = 0, cellsY = 0, cellsZ = 0;
    AcDbExtents box;

private:
    double scaleFor(double d, int32_t count) const {
        return std::fabs(d) < tolerance ? 0.0 : double(count) / d;
    }
    static int32_t axisCell(double p, double mn, double scale, int32_t count) {
        const double v = (p - mn) * scale;
        int32_t c = 0;
        // Not a number, or beyond what 32 bits hold: cell 0.
        if (v == v && v > -2147483649.0 && v < 2147483648.0)
            c = int32_t(v);
        if (c < 0)
            c = 0;
        if (c >= count)
            c = count - 1;
        return c;
    }
};

// A finite vertex by coordinate: the bits of an exact coordinate, the
// bucket of a small one. Vertices equal to it have the same key or a
// neighbouring one.
struct CQvVertexKey {
    int64_t part[3];
    bool operator==(const CQvVertexKey&) const = default;

    static CQvVertexKey of(const float* v) { return {{partOf(v[0]), partOf(v[1]), partOf(v[2])}}; }
    // Marked above every bucket number a small coordinate can have.
    static bool exactPart(int64_t part) { return part >= kExactMark; }

private:
    static constexpr int64_t kExactMark = int64_t(1) << 40;
    static int64_t partOf(float v) {
        if (QvExactCoordinate(v))
            return kExactMark | QvFloatBits(v);
        return int64_t(std::floor(double(v) / kQvBucketWidth));
    }
};

struct CQvVertexKeyHash {
    size_t operator()(const CQvVertexKey& k) const {
        return size_t(
            QvMixBits(uint64_t(k.part[0]) * 31 +
                      QvMixBits(uint64_t(k.part[1]) * 17 + QvMixBits(uint64_t(k.part[2])))));
    }
};

// Corners of finite vertices by key, each list in the order added.
class CQvVertexBuckets {
public:
    void add(const float* v, uint32_t corner) { buckets_[CQvVertexKey::of(v)].push_back(corner); }

    // The neighbour probe: calls visit with the corners of every bucket a
    // vertex equal to v may lie in (the same exact coordinates, the same or
    // a neighbouring bucket of each small one) until visit answers false.
    template <typename F> void probe(const float* v, F&& visit) const {
        const CQvVertexKey key = CQvVertexKey::of(v);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const int d[3] = {dx, dy, dz};
                    CQvVertexKey near = key;
                    bool skip = false;
                    for (int a = 0; a < 3; ++a) {
                        if (CQvVertexKey::exactPart(key.part[a]))
                            skip = skip || d[a] != 0;
                        else
                            near.part[a] += d[a];
                    }
                    if (skip)
                        continue;
                    const auto it = buckets_.find(near);
                    if (it != buckets_.end() && !visit(it->second))
                        return;
                }
    }

private:
    std::unordered_map<CQvVertexKey, std::vector<uint32_t>, CQvVertexKeyHash> buckets_;
};
