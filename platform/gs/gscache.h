// What a graphics model keeps of a drawable: its entities as welded
// vertices, triangles with their normals, edges, lines and points, each with
// its colour.
#pragma once

#include <cstdint>
#include <vector>

namespace gscache {

struct Triangle {
    std::uint32_t v[3];
    std::uint32_t rgb;
    float normal[3];    // of the face, unit (zero for a degenerate face)
    float corner[3][3]; // smoothed over the faces that meet at each corner without a crease
};

struct Segment {
    std::uint32_t a, b;
    std::uint32_t rgb;
};

struct Point {
    std::uint32_t v;
    std::uint32_t rgb;
};

struct Geometry {
    std::vector<float> positions; // x, y, z per vertex
    std::vector<Triangle> triangles;
    std::vector<Segment> edges; // of faces: drawn in the modes with edges
    std::vector<Segment> lines; // lines of the drawing: drawn in every mode
    std::vector<Point> points;
};

} // namespace gscache
