// The triangle record and the list that carries a mesh from a reader to the
// builders and writers.
#pragma once

#include "mesh/chunkedlist.h"
#include "platform/ge/gegeometry.h"

// Normal, vertex 1, vertex 2, vertex 3: the first 48 bytes of a binary STL
// facet record, value for value.
struct CQvTriangle {
    float normal[3];
    float v1[3];
    float v2[3];
    float v3[3];

    const float* vertex(int k) const { return k == 0 ? v1 : k == 1 ? v2 : v3; }
    AcGePoint3d point(int k) const {
        const float* v = vertex(k);
        return {v[0], v[1], v[2]};
    }
    // Overwrites the normal from the vertices; false for a degenerate
    // triangle.
    bool computeNormal();
};
static_assert(sizeof(CQvTriangle) == 48);

// 208,333 triangles of 48 bytes: just under 10,000,000 bytes a chunk.
constexpr int32_t kTriangleChunkSize = 208333;

class CQvTriangleList : public CQvChunkedList<CQvTriangle> {
public:
    CQvTriangleList() : CQvChunkedList<CQvTriangle>(kTriangleChunkSize) {}
    explicit CQvTriangleList(int32_t chunkSize) : CQvChunkedList<CQvTriangle>(chunkSize) {}
};
