#include "mesh/grid.h"

void CQvTriangleGrid::build(const CQvTriangleList& list) {
    const uint32_t n = list.count();
    if (n == 0)
        return;
    const int32_t b = cellsPerAxis(n);
    init(b, b, b, boxOf(list));
    for (uint32_t i = 0; i < n; ++i)
        insert(i, boxOf(list.at(i)));
}

void CQvTriangleGrid::init(int32_t cx, int32_t cy, int32_t cz, const AcDbExtents& extents) {
    setGeometry(cx, cy, cz, extents);
    cells.assign(size_t(cx) * size_t(cy) * size_t(cz), {});
}

void CQvTriangleGrid::insert(uint32_t position, const AcDbExtents& triangleBox) {
    int32_t c0[3], c1[3];
    cellsOf(triangleBox, c0, c1);
    for (int32_t x = c0[0]; x <= c1[0]; ++x)
        for (int32_t y = c0[1]; y <= c1[1]; ++y)
            for (int32_t z = c0[2]; z <= c1[2]; ++z)
                cells[index(x, y, z)].push_back(position);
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
