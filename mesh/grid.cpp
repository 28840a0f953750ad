#include "mesh/grid.h"

#include <cmath>

int32_t CQvTriangleGrid::cellsPerAxis(uint32_t n) {
    uint32_t m = n / 10;
    int32_t b = int32_t(std::ceil(std::pow(double(m), 0.3333333333333333)));
    return b <= 5 ? 5 : b;
}

void CQvTriangleGrid::build(const CQvTriangleList& list) {
    uint32_t n = list.count();
    if (n == 0)
        return;
    int32_t b = cellsPerAxis(n);
    init(b, b, b, boxOf(list));
    for (uint32_t i = 0; i < n; ++i) {
        const CQvTriangle& t = list.at(i);
        AcDbExtents own;
        for (int k = 0; k < 3; ++k)
            own.addPoint(t.point(k));
        insert(i, own);
    }
}

AcDbExtents CQvTriangleGrid::boxOf(const CQvTriangleList& list) {
    AcDbExtents all;
    list.forEach([&all](const CQvTriangle& t, uint32_t) {
        for (int k = 0; k < 3; ++k)
            all.addPoint(t.point(k));
    });
    return all;
}

void CQvTriangleGrid::init(int32_t cx, int32_t cy, int32_t cz, const AcDbExtents& extents) {
    setGeometry(cx, cy, cz, extents);
    cells.assign(size_t(cx) * size_t(cy) * size_t(cz), {});
}

void CQvTriangleGrid::setGeometry(int32_t cx, int32_t cy, int32_t cz, const AcDbExtents& extents) {
    cellsX = cx;
    cellsY = cy;
    cellsZ = cz;
    box = extents;
    auto scale = [this](double d, int32_t count) {
        return std::fabs(d) < tolerance ? 0.0 : double(count) / d;
    };
    scaleX = scale(box.maxPoint().x - box.minPoint().x, cx);
    scaleY = scale(box.maxPoint().y - box.minPoint().y, cy);
    scaleZ = scale(box.maxPoint().z - box.minPoint().z, cz);
}

int32_t CQvTriangleGrid::axisCell(double p, double mn, double scale, int32_t count) {
    double v = (p - mn) * scale;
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

void CQvTriangleGrid::cellOf(const AcGePoint3d& p, int32_t c[3]) const {
    c[0] = axisCell(p.x, box.minPoint().x, scaleX, cellsX);
    c[1] = axisCell(p.y, box.minPoint().y, scaleY, cellsY);
    c[2] = axisCell(p.z, box.minPoint().z, scaleZ, cellsZ);
}

void CQvTriangleGrid::insert(uint32_t position, const AcDbExtents& triangleBox) {
    int32_t c0[3], c1[3];
    cellOf(triangleBox.minPoint(), c0);
    cellOf(triangleBox.maxPoint(), c1);
    for (int32_t x = c0[0]; x <= c1[0]; ++x)
        for (int32_t y = c0[1]; y <= c1[1]; ++y)
            for (int32_t z = c0[2]; z <= c1[2]; ++z)
                cells[(size_t(x) * size_t(cellsY) + size_t(y)) * size_t(cellsZ) + size_t(z)]
                    .push_back(position);
}

bool CQvTriangleGrid::accepts(const AcGePoint3d& p) const {
    const AcGePoint3d& mn = box.minPoint();
    const AcGePoint3d& mx = box.maxPoint();
    return p.x > mn.x - tolerance && p.x < mx.x + tolerance && p.y > mn.y - tolerance &&
           p.y < mx.y + tolerance && p.z > mn.z - tolerance && p.z < mx.z + tolerance;
}

void CQvTriangleGrid::query(const AcGePoint3d& p, std::vector<uint32_t>& out) const {
    if (cells.empty() || !accepts(p))
        return;
    int32_t c[3];
    cellOf(p, c);
    const std::vector<uint32_t>& in = cell(c[0], c[1], c[2]);
    out.reserve(out.size() + in.size());
    out.insert(out.end(), in.begin(), in.end());
}

bool CQvTriangleGrid::sameVertex(const float* a, const float* b) {
    for (int k = 0; k < 3; ++k) {
        float d = a[k] - b[k];
        if (!(std::fabs(double(d)) < 1e-10))
            return false;
    }
    return true;
}

bool CQvFindEarlierCorner(const CQvTriangleList& list, const CQvTriangleGrid& grid, uint32_t i,
                          const float* vertex, CQvCorner& found) {
    std::vector<uint32_t> candidates;
    grid.query(AcGePoint3d(vertex[0], vertex[1], vertex[2]), candidates);
    for (uint32_t j : candidates) {
        if (j >= i)
            continue;
        const CQvTriangle& t = list.at(j);
        for (int k = 0; k < 3; ++k)
            if (CQvTriangleGrid::sameVertex(t.vertex(k), vertex)) {
                found = {j, k};
                return true;
            }
    }
    return false;
}
