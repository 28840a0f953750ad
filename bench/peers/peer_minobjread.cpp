// The floor for reading an OBJ: one read of the whole file, a hand-rolled
// scan of its "v" and "f" lines with std::from_chars, and the triangles
// (corners and a unit normal each, as the list holds them) in a flat array.
// Faces are fans; a/b/c tokens give a; negative numbers count back.
#include "wholefile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct P {
    float x, y, z;
};

const char* Skip(const char* p, const char* e) {
    while (p < e && (*p == ' ' || *p == '\t'))
        ++p;
    return p;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::vector<char> file;
    if (!ReadWholeFile(argv[1], file))
        return 1;
    // Room for what a closed mesh's file holds (some 40 bytes a triangle,
    // half a point each), so that the arrays seldom move.
    std::vector<P> points;
    std::vector<float> tri; // normal, then three corners
    points.reserve(file.size() / 64);
    tri.reserve(file.size() / 40 * 12);
    std::vector<long> poly;
    const char* p = file.data();
    const char* const end = p + file.size();
    while (p < end) {
        const char* e = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!e)
            e = end;
        const char* q = Skip(p, e);
        if (e - q >= 2 && q[0] == 'v' && (q[1] == ' ' || q[1] == '\t')) {
            float v[3];
            q += 2;
            int k = 0;
            for (; k < 3; ++k) {
                q = Skip(q, e);
                auto r = std::from_chars(q, e, v[k]);
                if (r.ec != std::errc())
                    break;
                q = r.ptr;
            }
            if (k == 3)
                points.push_back({v[0], v[1], v[2]});
        } else if (e - q >= 2 && q[0] == 'f' && (q[1] == ' ' || q[1] == '\t')) {
            poly.clear();
            q += 2;
            for (;;) {
                q = Skip(q, e);
                long m;
                auto r = std::from_chars(q, e, m);
                if (r.ec != std::errc())
                    break;
                poly.push_back(m < 0 ? long(points.size()) + m : m - 1);
                q = r.ptr;
                while (q < e && *q != ' ' && *q != '\t')
                    ++q;
            }
            const long n = long(points.size());
            for (size_t k = 1; k + 1 < poly.size(); ++k) {
                const long c[3] = {poly[0], poly[k], poly[k + 1]};
                if (c[0] < 0 || c[0] >= n || c[1] < 0 || c[1] >= n || c[2] < 0 || c[2] >= n)
                    continue;
                const P &a = points[size_t(c[0])], &b = points[size_t(c[1])],
                        &d = points[size_t(c[2])];
                const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
                const double wx = d.x - a.x, wy = d.y - a.y, wz = d.z - a.z;
                double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
                const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
                if (!(len > 0))
                    continue;
                tri.insert(tri.end(), {float(nx / len), float(ny / len), float(nz / len), a.x, a.y,
                                       a.z, b.x, b.y, b.z, d.x, d.y, d.z});
            }
        }
        p = e + 1;
    }
    std::printf("%zu %g\n", tri.size() / 12, double(tri.empty() ? 0 : tri[3]));
    return 0;
}
