// The rasteriser behind the devices: triangles, lines and points into a
// colour and depth buffer. Coordinates are raster pixels (x right, y down,
// pixel i covers [i, i + 1) and is sampled at its centre); depth grows away
// from the viewer.
#pragma once

#include <cstdint>
#include <vector>

namespace gsraster {

struct Vertex {
    float x, y, z;
    float shade; // 0..1, the light at this corner
};

class Canvas {
public:
    // Draws only rows first..last - 1 (a band of the raster: bands drawn
    // apart, each with every primitive in the same order, make the same
    // picture as the whole drawn at once).
    Canvas(int width, int height, std::uint32_t* colour, float* depth, int first = 0, int last = -1)
        : w_(width), h_(height), first_(first), last_(last < 0 ? height : last), colour_(colour),
          depth_(depth) {}

    // Fills the pixels whose centres lie inside the triangle; a centre on an
    // edge belongs to exactly one of two triangles sharing that edge, so a
    // closed mesh has neither cracks nor doubly drawn pixels. With writeColour
    // false only depth is written (hidden-line mode). Shades are interpolated
    // (Gouraud) unless flat is set, then the first corner's is used. Answers
    // the number of pixel centres the triangle covered before the depth test
    // (in the band; when that is none, over the whole raster), or -1 when it
    // has no area on the raster (seen edge-on) or lies wholly outside the
    // band.
    long fillTriangle(const Vertex& a, const Vertex& b, const Vertex& c, std::uint32_t rgb,
                      bool flat, bool writeColour);
    // Draws every pixel the segment passes through, at least one, where its
    // depth is no more than bias behind what is there.
    void drawLine(const Vertex& a, const Vertex& b, std::uint32_t rgb, float bias);
    void drawPoint(const Vertex& p, std::uint32_t rgb);

private:
    void plot(int x, int y, float z, std::uint32_t rgb, float bias);

    int w_, h_;
    int first_, last_;
    std::uint32_t* colour_;
    float* depth_;
};

std::uint32_t scale(std::uint32_t rgb, float factor);

} // namespace gsraster
