// The uniform grid over the vertices of a triangle list, and the rule by
// which a corner is found again in an earlier triangle.
#pragma once

#include "mesh/triangle.h"

#include <cstdint>
#include <vector>

class CQvTriangleGrid {
public:
    explicit CQvTriangleGrid(double tol = 0.00001) : tolerance(tol) {}

    void build(const CQvTriangleList& list);
    void init(int32_t cx, int32_t cy, int32_t cz, const AcDbExtents& extents);
    // What init sets apart from the cells themselves: counts, box, scales.
    void setGeometry(int32_t cx, int32_t cy, int32_t cz, const AcDbExtents& extents);
    // The box and cell counts that build would use for this list.
    static AcDbExtents boxOf(const CQvTriangleList& list);
    void insert(uint32_t position, const AcDbExtents& triangleBox);
    // Appends the positions listed in the cell of p; out is never cleared.
    void query(const AcGePoint3d& p, std::vector<uint32_t>& out) const;

    // Each coordinate differs by less than 1e-10, the difference taken in
    // single precision.
    static bool sameVertex(const float* a, const float* b);

    // The cell of p along each axis, as insert and query use it.
    void cellOf(const AcGePoint3d& p, int32_t c[3]) const;
    // Strictly inside the box grown by the tolerance on every axis.
    bool accepts(const AcGePoint3d& p) const;
    const std::vector<uint32_t>& cell(int32_t x, int32_t y, int32_t z) const {
        return cells[(size_t(x) * size_t(cellsY) + size_t(y)) * size_t(cellsZ) + size_t(z)];
    }
    // Cells per axis for a list of n triangles: about one per ten triangles,
    // never fewer than 5 a side.
    static int32_t cellsPerAxis(uint32_t n);

    double tolerance;
    double scaleX = 0, scaleY = 0, scaleZ = 0;
    int32_t cellsX = 0, cellsY = 0, cellsZ = 0;
    AcDbExtents box;
    std::vector<std::vector<uint32_t>> cells; // [x][y][z], z fastest

private:
    static int32_t axisCell(double p, double mn, double scale, int32_t count);
};

struct CQvCorner {
    uint32_t triangle;
    int vertex; // 0, 1, 2 for vertex 1, 2, 3
};

// The earliest corner of an earlier triangle that equals vertex k of
// triangle i, searched in the grid cell of that vertex; false when none.
bool CQvFindEarlierCorner(const CQvTriangleList& list, const CQvTriangleGrid& grid, uint32_t i,
                          const float* vertex, CQvCorner& found);
