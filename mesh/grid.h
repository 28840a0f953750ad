// The uniform grid over the vertices of a triangle list, and the rule by
// which a corner is found again in an earlier triangle.
#pragma once

#include "mesh/triangle.h"
#include "mesh/vertexequality.h"

#include <cstdint>
#include <vector>

class CQvTriangleGrid : public CQvGridGeometry {
public:
    explicit CQvTriangleGrid(double tol = kQvGridTolerance) : CQvGridGeometry(tol) {}

    void build(const CQvTriangleList& list);
    void init(int32_t cx, int32_t cy, int32_t cz, const AcDbExtents& extents);
    void insert(uint32_t position, const AcDbExtents& triangleBox);
    // Appends the positions listed in the cell of p; out is never cleared.
    void query(const AcGePoint3d& p, std::vector<uint32_t>& out) const;

    const std::vector<uint32_t>& cell(int32_t x, int32_t y, int32_t z) const {
        return cells[index(x, y, z)];
    }

    std::vector<std::vector<uint32_t>> cells; // [x][y][z], z fastest

private:
    size_t index(int32_t x, int32_t y, int32_t z) const {
        return (size_t(x) * size_t(cellsY) + size_t(y)) * size_t(cellsZ) + size_t(z);
    }
};

struct CQvCorner {
    uint32_t triangle;
    int vertex; // 0, 1, 2 for vertex 1, 2, 3
};

// The earliest corner of an earlier triangle that equals vertex k of
// triangle i, searched in the grid cell of that vertex; false when none.
bool CQvFindEarlierCorner(const CQvTriangleList& list, const CQvTriangleGrid& grid, uint32_t i,
                          const float* vertex, CQvCorner& found);
