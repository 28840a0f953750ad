// Answers the earlier-corner lookup for every corner of a triangle list at
// once, with the same answers as searching the grid corner by corner, but
// without building the grid's cells.
//
// Why the answers agree: a coordinate of magnitude 2^-9 or more is more
// than 1e-10 away from every other float, so a vertex whose coordinates are
// all that large equals only bit-identical vertices, and those lie in the
// same cell as it. The first such corner is the answer. Vertices with a
// smaller coordinate (zeros, mostly) may equal slightly different ones; they
// are bucketed by 2e-10 steps, the neighbouring buckets searched, and every
// candidate checked with the vertex equality and against the cells its
// triangle's box covers, exactly as the grid would list it.
#pragma once

#include "mesh/grid.h"

#include <cstdint>
#include <memory>
#include <vector>

class CQvCornerIndex {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // Answers for all corners of the list; the list must not change while
    // the index is in use.
    explicit CQvCornerIndex(const CQvTriangleList& list, double tolerance = 0.00001);

    // The earlier corner (3 * triangle + vertex) for vertex k of triangle i,
    // or kNone.
    uint32_t earlier(uint32_t i, int k) const { return answer_[size_t(i) * 3 + size_t(k)]; }
    uint32_t earlier(uint32_t corner) const { return answer_[corner]; }
    size_t corners() const { return answer_.size(); }
    // The box of all vertices, as the grid would have it.
    const AcDbExtents& box() const { return box_; }

private:
    std::vector<uint32_t> answer_;
    AcDbExtents box_;
};
