// Graphics models: the geometry of a drawable's entities, read from the
// drawing when first drawn and again after an invalidation.
#include "platform/db/dbdatabase.h"
#include "platform/db/dbentity.h"
#include "platform/db/dbtables.h"
#include "platform/db/facetedbody.h"
#include "platform/gs/gs.h"
#include "platform/gs/gscache.h"
#include "platform/win/progress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include <sys/mman.h>
#include <unistd.h>

std::uint32_t acgsPaletteColour(int index) {
    static const std::uint32_t kFirst[10] = {0x000000, 0xff0000, 0xffff00, 0x00ff00, 0x00ffff,
                                             0x0000ff, 0xff00ff, 0xffffff, 0x808080, 0xc0c0c0};
    if (index < 0 || index > 255)
        return 0xffffff;
    if (index < 10)
        return kFirst[index];
    if (index >= 250) {
        const std::uint32_t g = std::uint32_t(51 + (index - 250) * 204 / 5);
        return (g << 16) | (g << 8) | g;
    }
    // Twenty-four hues in steps of 15 degrees; within a hue, five shades,
    // each full and half saturated.
    const double hue = (index / 10 - 1) * 15.0;
    const int k = index % 10;
    static const double kValue[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
    const double v = kValue[k / 2];
    const double sat = (k % 2 == 0) ? 1.0 : 0.5;
    const double c = v * sat, hp = hue / 60.0;
    const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(hp) % 6) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    const double m = v - c;
    auto q = [&](double t) { return std::uint32_t(std::lround((t + m) * 255)); };
    return (q(r) << 16) | (q(g) << 8) | q(b);
}

namespace {

// Corners that meet at a sharper angle than this keep their own normals.
constexpr double kCreaseCos = 0.5; // 60 degrees
// Corners at one position past which its sides and normals are worked out
// through tables instead of by walking the position's corners for each.
constexpr std::ptrdiff_t kManyCorners = 64;
constexpr std::size_t kManyNormals = 4096;

inline std::uint64_t sideKey(std::uint32_t a, std::uint32_t b) {
    return std::uint64_t(std::min(a, b)) << 32 | std::max(a, b);
}
using NormalBits = std::array<std::uint32_t, 3>;
struct NormalBitsHash {
    std::size_t operator()(const NormalBits& k) const {
        return std::size_t((k[0] * 0x9e3779b97f4a7c15ull) ^ (k[1] * 0xc2b2ae3d27d4eb4full) ^
                           (std::uint64_t(k[2]) << 17) ^ k[2]);
    }
};
constexpr std::uint32_t kNone = ~std::uint32_t(0);

class Builder {
public:
    explicit Builder(gscache::Geometry& g) : g_(g), recent_(kRecent) { slots_.assign(1024, kNone); }

    // Corners at the same single-precision point are one position.
    std::uint32_t vertex(const AcGePoint3d& p) {
        float k[3] = {float(p.x), float(p.y), float(p.z)};
        std::uint32_t bits[3];
        for (int i = 0; i < 3; ++i) {
            if (k[i] == 0) // one key for +0 and -0
                k[i] = 0;
            std::memcpy(&bits[i], &k[i], 4);
        }
        std::uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) ^ bits[1] * 0xC2B2AE3D27D4EB4Full;
        h ^= (h >> 31) ^ bits[2] * 0x165667B19E3779F9ull;
        h ^= h >> 32;
        // Neighbouring faces come close together in most files: a small
        // table of points seen lately answers most corners without the
        // large one.
        Recent& seen = recent_[(h >> 20) & (kRecent - 1)];
        if (seen.index != kNone && std::memcmp(seen.bits, bits, sizeof bits) == 0)
            return seen.index;
        std::memcpy(seen.bits, bits, sizeof bits);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::size_t(h) & mask;; i = (i + 1) & mask) {
            const std::uint32_t at = slots_[i];
            if (at == kNone) {
                const auto index = std::uint32_t(g_.positions.size() / 3);
                slots_[i] = index;
                g_.positions.insert(g_.positions.end(), k, k + 3);
                if (2 * (std::size_t(index) + 1) > slots_.size())
                    grow();
                seen.index = index;
                return index;
            }
            if (std::memcmp(&g_.positions[3 * std::size_t(at)], k, sizeof k) == 0) {
                seen.index = at;
                return at;
            }
        }
    }
    // The new triangle's index, or -1 when two of its corners are one.
    long triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t rgb) {
        if (a == b || b == c || a == c)
            return -1;
        const auto index = std::uint32_t(g_.triangles.size());
        g_.triangles.push_back({{a, b, c}});
        g_.sides.push_back(0);
        if (g_.colours.empty() || g_.colours.back().rgb != rgb)
            g_.colours.push_back({index, rgb});
        return long(index);
    }
    // The side from corner k of triangle t (when it was kept) to the next
    // corner is an edge, a to b; without the triangle it is drawn alone.
    void side(long t, int k, std::uint32_t a, std::uint32_t b, std::uint32_t rgb) {
        if (t >= 0)
            g_.sides[std::size_t(t)] |= std::uint8_t(1u << k);
        else if (a != b)
            g_.edges.push_back({a, b, rgb});
    }
    void line(std::uint32_t a, std::uint32_t b, std::uint32_t rgb) {
        g_.lines.push_back({a, b, rgb});
    }
    void point(std::uint32_t v, std::uint32_t rgb) { g_.points.push_back({v, rgb}); }
    // Drops the welding table; then: face normals, corners around each
    // position, one drawing of each shared side, and at each corner the
    // area-weighted sum of the normals of the faces at that position that
    // bend away by less than the crease. Corners at a position with the same
    // normal share a shading vertex.
    void finish(int threads);

private:
    void grow() {
        std::vector<std::uint32_t> old(slots_.size() * 2, kNone);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint32_t at : old) {
            if (at == kNone)
                continue;
            const float* k = &g_.positions[3 * std::size_t(at)];
            std::uint32_t bits[3];
            std::memcpy(bits, k, sizeof bits);
            std::uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
            h ^= (h >> 29) ^ bits[1] * 0xC2B2AE3D27D4EB4Full;
            h ^= (h >> 31) ^ bits[2] * 0x165667B19E3779F9ull;
            h ^= h >> 32;
            std::size_t i = std::size_t(h) & mask;
            while (slots_[i] != kNone)
                i = (i + 1) & mask;
            slots_[i] = at;
        }
    }

    struct Recent {
        std::uint32_t bits[3] = {0, 0, 0};
        std::uint32_t index = kNone;
    };
    static constexpr std::size_t kRecent = 8192;

    gscache::Geometry& g_;
    std::vector<std::uint32_t> slots_; // open addressing over position indices
    std::vector<Recent> recent_;
};

namespace {
inline bool sameKey(const std::uint32_t* a, const std::uint32_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}
inline std::uint64_t keyHash(const std::uint32_t* bits) {
    std::uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ bits[1] * 0xC2B2AE3D27D4EB4Full;
    h ^= (h >> 31) ^ bits[2] * 0x165667B19E3779F9ull;
    return h ^ (h >> 32);
}
} // namespace

// Scratch arrays of the build, as large as the drawing: pages of their own,
// asked for in huge pages, so that their first touch (on all cores) costs one
// fault per 2 MB rather than one per 4 KB. The pages an array gives back are
// kept for the next arrays of the same build, which then need no faults at
// all, and returned when the build is done.
constexpr std::size_t kHugePage = std::size_t(1) << 21;

struct Mapping {
    void* base;
    std::size_t length;
};
thread_local std::vector<Mapping> t_spare;

void returnSpareScratch() {
    for (const Mapping& m : t_spare)
        ::munmap(m.base, m.length);
    t_spare.clear();
}

template <class T> class Scratch {
public:
    Scratch() = default;
    // zeroOn: with how many threads to clear reused pages (fresh ones are
    // zero), or -1 to leave them as they are.
    Scratch(std::size_t n, int zeroOn) {
        static_assert(std::is_trivially_copyable_v<T>);
        const std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(T);
        const bool huge = bytes >= kHugePage;
        auto usable = [&](const Mapping& m) {
            const auto at = huge ? (std::uintptr_t(m.base) + kHugePage - 1) & ~(kHugePage - 1)
                                 : std::uintptr_t(m.base);
            return at + bytes <= std::uintptr_t(m.base) + m.length;
        };
        std::size_t best = t_spare.size();
        for (std::size_t i = 0; i < t_spare.size(); ++i)
            if (usable(t_spare[i]) &&
                (best == t_spare.size() || t_spare[i].length < t_spare[best].length))
                best = i;
        if (best < t_spare.size()) {
            base_ = t_spare[best].base;
            length_ = t_spare[best].length;
            t_spare.erase(t_spare.begin() + std::ptrdiff_t(best));
        } else {
            length_ =
                huge ? (bytes + 2 * kHugePage - 1) & ~(kHugePage - 1) : (bytes + 4095) & ~4095;
            base_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
            if (base_ == MAP_FAILED) {
                base_ = nullptr;
                throw std::bad_alloc();
            }
            if (huge) {
                const auto at = (std::uintptr_t(base_) + kHugePage - 1) & ~(kHugePage - 1);
                ::madvise(reinterpret_cast<void*>(at), length_ - (at - std::uintptr_t(base_)),
                          MADV_HUGEPAGE);
            }
            zeroOn = -1;
        }
        auto at = std::uintptr_t(base_);
        if (huge)
            at = (at + kHugePage - 1) & ~(kHugePage - 1);
        p_ = reinterpret_cast<T*>(at);
        if (zeroOn >= 0) {
            auto* const from = reinterpret_cast<unsigned char*>(p_);
            auto clear = [&](std::size_t b, std::size_t e) { std::memset(from + b, 0, e - b); };
            gscache::parallelFor(bytes, std::size_t(1) << 18, zeroOn, nullptr, clear);
        }
    }
    Scratch(Scratch&& o) noexcept { swap(o); }
    Scratch& operator=(Scratch&& o) noexcept {
        Scratch(std::move(o)).swap(*this);
        return *this;
    }
    ~Scratch() {
        if (base_ == nullptr)
            return;
        try {
            t_spare.push_back({base_, length_});
        } catch (...) {
            ::munmap(base_, length_);
        }
    }
    T& operator[](std::size_t i) const { return p_[i]; }
    T* get() const { return p_; }
    void reset() { Scratch().swap(*this); }

private:
    void swap(Scratch& o) noexcept {
        std::swap(base_, o.base_);
        std::swap(length_, o.length_);
        std::swap(p_, o.p_);
    }
    void* base_ = nullptr;
    std::size_t length_ = 0;
    T* p_ = nullptr;
};

// An array whose elements are first written before they are read.
template <class T> Scratch<T> scratch(std::size_t n) {
    return Scratch<T>(n, -1);
}
// An array of zeros.
template <class T> Scratch<T> zeroedScratch(std::size_t n, int threads) {
    return Scratch<T>(n, threads);
}

// A vector of the model grown to n elements, its new memory in huge pages
// and first touched on all cores before the vector's own serial fill.
template <class T> void hugeResize(std::vector<T>& v, std::size_t n, int threads) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (n <= v.size()) {
        v.resize(n);
        return;
    }
    v.reserve(n);
    auto* const from = reinterpret_cast<unsigned char*>(v.data() + v.size());
    const std::size_t bytes = (n - v.size()) * sizeof(T);
    const auto hugeFrom = (std::uintptr_t(from) + kHugePage - 1) & ~(kHugePage - 1);
    const auto hugeTo = (std::uintptr_t(from) + bytes) & ~(kHugePage - 1);
    if (hugeTo > hugeFrom)
        ::madvise(reinterpret_cast<void*>(hugeFrom), hugeTo - hugeFrom, MADV_HUGEPAGE);
    auto touch = [&](std::size_t b, std::size_t e) { std::memset(from + b, 0, e - b); };
    gscache::parallelFor(bytes, kHugePage, threads, nullptr, touch);
    v.resize(n);
}

void Builder::finish(int threads) {
    std::vector<std::uint32_t>().swap(slots_);
    std::vector<Recent>().swap(recent_);
    gscache::Geometry& g = g_;
    const std::size_t nt = g.triangles.size(), np = g.positions.size() / 3;
    const float* p = g.positions.data();
    const Scratch<float> normal = scratch<float>(3 * nt), area = scratch<float>(nt);
    // Corners (3 t + k) around each position, in corner order: counted and
    // placed on all cores, then each position's few put in order.
    const Scratch<std::uint32_t> around = scratch<std::uint32_t>(3 * nt);
    const Scratch<std::uint32_t> start = zeroedScratch<std::uint32_t>(np + 1, threads);
    // The sides each triangle asked for, which the shared sides' pass reads
    // while it clears some of them.
    Scratch<std::uint8_t> asked = scratch<std::uint8_t>(nt);
    // One walk over the triangles: each one's normal and area, its corners
    // counted at their positions and its sides noted.
    auto faceNormals = [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            const gscache::Triangle& t = g.triangles[i];
            for (const std::uint32_t v : t.v)
                std::atomic_ref<std::uint32_t>(start[v + 1])
                    .fetch_add(1, std::memory_order_relaxed);
            asked[i] = g.sides[i];
            const float *a = p + 3 * t.v[0], *q = p + 3 * t.v[1], *c = p + 3 * t.v[2];
            const AcGeVector3d e1(q[0] - a[0], q[1] - a[1], q[2] - a[2]);
            const AcGeVector3d e2(c[0] - a[0], c[1] - a[1], c[2] - a[2]);
            const AcGeVector3d n = e1.crossProduct(e2);
            const double len = n.length();
            area[i] = float(len);
            for (int k = 0; k < 3; ++k)
                normal[3 * i + std::size_t(k)] = len > 0 ? float((k == 0   ? n.x
                                                                  : k == 1 ? n.y
                                                                           : n.z) /
                                                                 len)
                                                         : 0.0f;
        }
    };
    gscache::parallelFor(nt, 1 << 14, threads, u"preparing the picture", faceNormals);
    std::atomic<bool> crowded{false};
    for (std::size_t i = 0; i < np; ++i)
        start[i + 1] += start[i];
    {
        const Scratch<std::uint32_t> fill = scratch<std::uint32_t>(np);
        std::memcpy(fill.get(), start.get(), np * sizeof(std::uint32_t));
        auto place = [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i)
                for (std::uint32_t k = 0; k < 3; ++k)
                    around[std::atomic_ref<std::uint32_t>(fill[g.triangles[i].v[k]])
                               .fetch_add(1, std::memory_order_relaxed)] = std::uint32_t(3 * i + k);
        };
        gscache::parallelFor(nt, 1 << 15, threads, nullptr, place);
        auto order = [&](std::size_t b, std::size_t e) {
            for (std::size_t v = b; v < e; ++v) {
                std::uint32_t* from = &around[start[v]];
                std::uint32_t* to = &around[start[v + 1]];
                if (to - from > kManyCorners)
                    crowded.store(true, std::memory_order_relaxed);
                if (to - from > 32) {
                    std::sort(from, to);
                    continue;
                }
                for (std::uint32_t* i = from + 1; i < to; ++i)
                    for (std::uint32_t* j = i; j > from && j[-1] > j[0]; --j)
                        std::swap(j[-1], j[0]);
            }
        };
        gscache::parallelFor(np, 1 << 14, threads, nullptr, order);
    }

    // A side two kept triangles share is drawn by the first of them.
    // Sides at a position of many corners (a fan's apex, faces stacked on
    // each other) find their first triangle in a table: walking the corners
    // there for each of its sides would cost the square of their number.
    auto crowdedAt = [&](std::uint32_t v) { return start[v + 1] - start[v] > kManyCorners; };
    std::unordered_map<std::uint64_t, std::uint32_t> firstOfSide;
    if (crowded.load(std::memory_order_relaxed))
        for (std::size_t t = 0; t < nt; ++t)
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = g.triangles[t].v[k], z = g.triangles[t].v[(k + 1) % 3];
                if ((asked[t] & (1u << k)) != 0 && (crowdedAt(a) || crowdedAt(z)))
                    firstOfSide.emplace(sideKey(a, z), std::uint32_t(t));
            }
    auto shared = [&](std::size_t b, std::size_t e) {
        for (std::size_t t = b; t < e; ++t) {
            if (asked[t] == 0)
                continue;
            for (int k = 0; k < 3; ++k) {
                if ((asked[t] & (1u << k)) == 0)
                    continue;
                const std::uint32_t a = g.triangles[t].v[k], z = g.triangles[t].v[(k + 1) % 3];
                bool earlier = false;
                if (crowdedAt(a)) {
                    if (firstOfSide.at(sideKey(a, z)) < t)
                        g.sides[t] &= std::uint8_t(~(1u << k));
                    continue;
                }
                for (std::uint32_t j = start[a]; j < start[a + 1] && !earlier; ++j) {
                    const std::uint32_t o = around[j] / 3, c = around[j] % 3;
                    if (o >= t)
                        break; // corners are listed by triangle
                    const gscache::Triangle& ot = g.triangles[o];
                    // Side c runs a -> next; side c + 2 runs previous -> a.
                    earlier = (ot.v[(c + 1) % 3] == z && (asked[o] & (1u << c)) != 0) ||
                              (ot.v[(c + 2) % 3] == z && (asked[o] & (1u << ((c + 2) % 3))) != 0);
                }
                if (earlier)
                    g.sides[t] &= std::uint8_t(~(1u << k));
            }
        }
    };
    gscache::parallelFor(nt, 1 << 14, threads, u"preparing the picture", shared);
    asked.reset();
    // Edges on no kept triangle (few): each once, and none a triangle draws.
    {
        std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
        std::erase_if(g.edges, [&](const gscache::Segment& e) {
            if (!seen.insert({std::min(e.a, e.b), std::max(e.a, e.b)}).second)
                return true;
            for (std::uint32_t j = start[e.a]; j < start[e.a + 1]; ++j) {
                const std::uint32_t o = around[j] / 3, c = around[j] % 3;
                const gscache::Triangle& ot = g.triangles[o];
                if ((ot.v[(c + 1) % 3] == e.b && (g.sides[o] & (1u << c)) != 0) ||
                    (ot.v[(c + 2) % 3] == e.b && (g.sides[o] & (1u << ((c + 2) % 3))) != 0))
                    return true;
            }
            return false;
        });
    }

    // The normal of corner (3 t + k), over the faces around position v.
    auto cornerNormal = [&](std::uint32_t v, std::uint32_t corner, float out[3]) {
        const float* tn = &normal[3 * std::size_t(corner / 3)];
        double sx = 0, sy = 0, sz = 0;
        for (std::uint32_t j = start[v]; j < start[v + 1]; ++j) {
            const float* on = &normal[3 * std::size_t(around[j] / 3)];
            const double d = double(on[0]) * tn[0] + double(on[1]) * tn[1] + double(on[2]) * tn[2];
            if (d < kCreaseCos)
                continue;
            const double w = area[around[j] / 3];
            sx += on[0] * w, sy += on[1] * w, sz += on[2] * w;
        }
        const double len = std::sqrt(sx * sx + sy * sy + sz * sz);
        for (int a = 0; a < 3; ++a)
            out[a] = len > 0 ? float((a == 0 ? sx : a == 1 ? sy : sz) / len) : tn[a];
    };
    // First how many shading vertices each position has, then which.
    const Scratch<std::uint32_t> first = scratch<std::uint32_t>(np + 1);
    first[0] = 0;
    constexpr std::size_t kFew = 16;
    // Corners whose faces pass the crease test alike have the same normal
    // (the same sum in the same order), so they are told apart by which
    // faces pass before any normal is summed. (A corner whose own face has
    // no normal passes none, and takes the zero normal.) A position of few
    // corners has the dot products of its faces' normals worked out once
    // (they are the same either way round), from a copy of the normals, and
    // its corners' shading vertices noted for the second pass. Each shading
    // vertex's normal is summed here too, from the faces its first corner
    // passes, in corner order (the sum cornerNormal makes), and appended to
    // `sums` for the second pass to put in its place.
    const Scratch<std::uint8_t> shading = scratch<std::uint8_t>(start[np]);
    auto fewDistinct = [&](std::uint32_t v, std::vector<float>& sums) {
        const std::uint32_t from = start[v], k = start[v + 1] - from;
        float n[64][3];
        double w[64];
        std::uint64_t bits[64];
        for (std::uint32_t j = 0; j < k; ++j) {
            std::memcpy(n[j], &normal[3 * std::size_t(around[from + j] / 3)], sizeof n[j]);
            w[j] = area[around[from + j] / 3];
            bits[j] = 0;
        }
        for (std::uint32_t j = 0; j < k; ++j)
            for (std::uint32_t i = j; i < k; ++i) {
                const double d = double(n[i][0]) * n[j][0] + double(n[i][1]) * n[j][1] +
                                 double(n[i][2]) * n[j][2];
                if (d >= kCreaseCos) {
                    bits[j] |= std::uint64_t(1) << i;
                    bits[i] |= std::uint64_t(1) << j;
                }
            }
        std::uint64_t seenBits[kFew];
        std::uint32_t count = 0;
        for (std::uint32_t j = 0; j < k; ++j) {
            std::uint32_t s = 0;
            while (s < count && s < kFew && seenBits[s] != bits[j])
                ++s;
            if (s == count || s == kFew) {
                s = count++;
                if (s < kFew)
                    seenBits[s] = bits[j];
                double sx = 0, sy = 0, sz = 0;
                for (std::uint32_t i = 0; i < k; ++i)
                    if (bits[j] & (std::uint64_t(1) << i))
                        sx += n[i][0] * w[i], sy += n[i][1] * w[i], sz += n[i][2] * w[i];
                const double len = std::sqrt(sx * sx + sy * sy + sz * sz);
                for (int a = 0; a < 3; ++a)
                    sums.push_back(len > 0 ? float((a == 0   ? sx
                                                    : a == 1 ? sy
                                                             : sz) /
                                                   len)
                                           : n[j][a]);
            }
            shading[from + j] = std::uint8_t(s);
        }
        return count;
    };
    auto isFew = [&](std::uint32_t v) { return start[v + 1] - start[v] <= 64; };
    // A position of few corners: its shading vertices, with the normals the
    // first pass summed (from `sums` on), and its corners' shading vertices.
    auto fewAssign = [&](std::uint32_t v, const float*& sums) {
        std::uint32_t made = 0;
        for (std::uint32_t j = start[v]; j < start[v + 1]; ++j) {
            const std::uint32_t s = shading[j];
            if (s == made) {
                std::memcpy(&g.normals[3 * std::size_t(first[v] + s)], sums, 3 * sizeof(float));
                sums += 3;
                g.shadingAt[first[v] + s] = v;
                ++made;
            }
            g.triangles[around[j] / 3].v[around[j] % 3] = first[v] + s;
        }
    };
    // A position of many corners is counted in the first pass and has its
    // normals summed in the second.
    auto distinct = [&](std::uint32_t v, bool assign) {
        // Many corners: a corner's normal depends on its face's normal
        // alone, so it is summed once for each distinct one. Past
        // kManyNormals of them each further corner keeps its face's normal,
        // which bounds the work at a point where that many faces meet.
        std::unordered_map<NormalBits, std::array<float, 3>, NormalBitsHash> sums;
        auto manyNormal = [&](std::uint32_t corner, float out[3]) {
            const float* tn = &normal[3 * std::size_t(corner / 3)];
            NormalBits key;
            std::memcpy(key.data(), tn, sizeof key);
            if (const auto it = sums.find(key); it != sums.end()) {
                std::memcpy(out, it->second.data(), 3 * sizeof(float));
                return;
            }
            if (sums.size() >= kManyNormals) {
                std::memcpy(out, tn, 3 * sizeof(float));
                return;
            }
            cornerNormal(v, corner, out);
            sums.emplace(key, std::array<float, 3>{out[0], out[1], out[2]});
        };
        float seen[kFew][3];
        std::uint32_t count = 0;
        for (std::uint32_t j = start[v]; j < start[v + 1]; ++j) {
            float n[3];
            manyNormal(around[j], n);
            std::uint32_t s = 0;
            while (s < count && s < kFew && std::memcmp(seen[s], n, sizeof n) != 0)
                ++s;
            if (s == count || s == kFew) {
                s = count++;
                if (s < kFew)
                    std::memcpy(seen[s], n, sizeof n);
                if (assign) {
                    std::memcpy(&g.normals[3 * std::size_t(first[v] + s)], n, sizeof n);
                    g.shadingAt[first[v] + s] = v;
                }
            }
            if (assign)
                g.triangles[around[j] / 3].v[around[j] % 3] = first[v] + s;
        }
        return count;
    };
    // The normals of each block of positions' shading vertices, from the
    // first pass to the second (the blocks are the same in both).
    constexpr std::size_t kPositions = 1 << 13;
    std::vector<std::vector<float>> blockSums((np + kPositions - 1) / kPositions);
    auto count = [&](std::size_t b, std::size_t e) {
        std::vector<float> sums;
        sums.reserve(3 * (e - b));
        for (std::size_t v = b; v < e; ++v)
            first[v + 1] = isFew(std::uint32_t(v)) ? fewDistinct(std::uint32_t(v), sums)
                                                   : distinct(std::uint32_t(v), false);
        blockSums[b / kPositions] = std::move(sums);
    };
    gscache::parallelFor(np, kPositions, threads, u"preparing the picture", count);
    for (std::size_t v = 0; v < np; ++v)
        first[v + 1] += first[v];
    hugeResize(g.normals, 3 * std::size_t(first[np]), threads);
    hugeResize(g.shadingAt, first[np], threads);
    auto assign = [&](std::size_t b, std::size_t e) {
        const float* sums = blockSums[b / kPositions].data();
        for (std::size_t v = b; v < e; ++v)
            if (isFew(std::uint32_t(v)))
                fewAssign(std::uint32_t(v), sums);
            else
                distinct(std::uint32_t(v), true);
    };
    gscache::parallelFor(np, kPositions, threads, u"preparing the picture", assign);
}

std::uint32_t colourOf(const AcDbEntity& e, std::map<AcDbObjectId, std::uint32_t>& layers) {
    const int index = e.colorIndex();
    if (index >= 1 && index <= 255)
        return acgsPaletteColour(index);
    const AcDbObjectId layerId = e.layerId();
    const auto it = layers.find(layerId);
    if (it != layers.end())
        return it->second;
    std::uint32_t rgb = acgsPaletteColour(7);
    AcDbLayerTableRecord* layer = nullptr;
    if (!layerId.isNull() && acdbOpenObject(layer, layerId, AcDb::kForRead) == Acad::eOk) {
        rgb = acgsPaletteColour(std::abs(layer->colorIndex()));
        layer->close();
    }
    layers.emplace(layerId, rgb);
    return rgb;
}

// The invisible sides of a face, bit i for side i.
unsigned hiddenSides(const AcDbFace& f) {
    unsigned hidden = 0;
    for (Adesk::UInt16 i = 0; i < 4; ++i) {
        bool visible = true;
        f.isEdgeVisibleAt(i, visible);
        hidden |= visible ? 0u : 1u << i;
    }
    return hidden;
}

// What a face whose corners are at positions v makes: triangle(a, b, c)
// keeps a triangle (its index, or -1 when two of its corners are one) and
// side(t, k, a, b) draws side k of triangle t, or the side alone when t is -1.
template <class Triangle, class Side>
void facePieces(const std::uint32_t (&v)[4], unsigned hidden, Triangle&& triangle, Side&& side) {
    const long first = triangle(v[0], v[1], v[2]);
    const long second = v[3] != v[2] ? triangle(v[0], v[2], v[3]) : -1;
    // Where each side of the face lies: on the first triangle (corners 0 1 2)
    // or the second (0 2 3); a three-cornered face closes with its side 3.
    const bool quad = v[3] != v[2];
    const long onTriangle[4] = {first, first, quad ? second : -1, quad ? second : first};
    const int onSide[4] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i)
        if ((hidden & (1u << i)) == 0 && v[i] != v[(i + 1) % 4])
            side(onTriangle[i], onSide[i], v[i], v[(i + 1) % 4]);
}

void addFace(Builder& b, const AcDbFace& f, const std::uint32_t (&v)[4], std::uint32_t rgb) {
    facePieces(
        v, hiddenSides(f),
        [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return b.triangle(x, y, z, rgb); },
        [&](long t, int k, std::uint32_t x, std::uint32_t y) { b.side(t, k, x, y, rgb); });
}

void addFace(Builder& b, const AcDbFace& f, std::uint32_t rgb) {
    AcGePoint3d p[4];
    for (Adesk::UInt16 i = 0; i < 4; ++i)
        f.getVertexAt(i, p[i]);
    std::uint32_t v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = b.vertex(p[i]);
    addFace(b, f, v, rgb);
}

// The kind's own class is told by its type at once; a class derived from it
// needs the walk through the hierarchy.
const AcDbFace* asFace(const AcDbEntity* e) {
    return typeid(*e) == typeid(AcDbFace) ? static_cast<const AcDbFace*>(e)
                                          : dynamic_cast<const AcDbFace*>(e);
}

const std::uint32_t* palette() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = acgsPaletteColour(i);
        return t;
    }();
    return table.data();
}

// One corner's single-precision bits, one key for +0 and -0.
inline void cornerKey(const AcDbFace& f, int k, std::uint32_t (&bits)[3]) {
    AcGePoint3d p;
    f.getVertexAt(Adesk::UInt16(k), p);
    float v[3] = {float(p.x), float(p.y), float(p.z)};
    for (float& x : v)
        if (x == 0)
            x = 0;
    std::memcpy(bits, v, sizeof v);
}

// A drawing of visible 3D faces alone (beside invisible entities and ones it
// cannot open), read on all cores into the same geometry, position for
// position and side for side, as the entity-by-entity build makes of it:
// positions numbered by their first corners in the drawing's order,
// triangles, sides, colour runs and lone edges in the order of the faces.
class FacesOnAllCores {
public:
    FacesOnAllCores(const AcDbBlockTableRecord& block, int threads, gscache::Geometry& g)
        : block_(block), threads_(threads), g_(g) {}

    // False, with the geometry untouched, when the block holds a visible
    // entity of another kind (or too many for the corner numbers).
    bool build();

private:
    // Entities are read in blocks; a block's corners are 4 i + k for its
    // entities i, and a corner of a face whose fourth repeats its third is
    // not looked up.
    static constexpr std::size_t kGrain = 4096;
    static constexpr std::uint8_t kFace = 0x10; // low bits: the hidden sides
    // A corner is first kept as kRepeat, a link to an earlier corner of its
    // block with the same key, or its slot (marked when it is the slot's
    // first corner); in the end it is its position.
    static constexpr std::uint32_t kRepeat = ~std::uint32_t(0);
    static constexpr std::uint32_t kLink = std::uint32_t(1) << 31;
    static constexpr std::uint32_t kFirst = std::uint32_t(1) << 30;
    static constexpr std::uint32_t kBusy = ~std::uint32_t(0);
    // kLayered + k: the colour of the k-th layer its block of entities met.
    static constexpr std::uint32_t kLayered = std::uint32_t(1) << 31;

    // A slot of the welding table: a key and its first corner (plus one), 0
    // while free and kBusy while its key is being written. Once written the
    // key stays; the corner only ever goes to an earlier one with that key.
    struct Slot {
        std::uint32_t key[3];
        std::uint32_t first;
    };
    // Points a block saw lately, and the corner that saw each first: most
    // corners are answered here without the table.
    struct Recent {
        std::uint32_t bits[3];
        std::uint32_t corner;
    };
    static constexpr std::size_t kRecent = 4096;

    std::size_t entities(std::size_t blk, AcDbEntity** out) const {
        const std::size_t b = blk * kGrain;
        block_.entitiesAt(b, std::min(kGrain, n_ - b), out);
        return std::min(kGrain, n_ - b);
    }
    // A block's corners of a face to be looked up in the table.
    struct Pending {
        std::uint32_t key[3];
        std::uint32_t corner;
        std::uint64_t hash;
    };
    // Face i's corners: repeats and those a corner of the block had before
    // are noted at once, the others left for the table.
    void note(std::size_t i, const AcDbFace& f, std::vector<Recent>& recent,
              std::vector<Pending>& pending);
    // Puts a block's pending corners in the table; false once it is full.
    bool insert(const std::vector<Pending>& pending);
    void newTable(std::size_t size) {
        size_ = size;
        claimed_ = 0;
        full_ = false;
        table_ = zeroedScratch<Slot>(size, threads_);
    }

    const AcDbBlockTableRecord& block_;
    const int threads_;
    gscache::Geometry& g_;
    std::size_t n_ = 0, blocks_ = 0;
    Scratch<std::uint8_t> kind_;
    Scratch<std::uint32_t> colour_; // an rgb, or kLayered + k
    std::vector<std::vector<AcDbObjectId>> blockLayers_;
    Scratch<std::uint32_t> at_;
    Scratch<Slot> table_;
    std::size_t size_ = 0;
    std::atomic<std::size_t> claimed_{0};
    std::atomic<bool> full_{false}, other_{false};
};

void FacesOnAllCores::note(std::size_t i, const AcDbFace& f, std::vector<Recent>& recent,
                           std::vector<Pending>& pending) {
    std::uint32_t keys[4][3];
    for (int k = 0; k < 4; ++k)
        cornerKey(f, k, keys[k]);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const auto c = std::uint32_t(4 * i + k);
        if (k == 3 && sameKey(keys[3], keys[2])) {
            at_[c] = kRepeat;
            continue;
        }
        const std::uint64_t h = keyHash(keys[k]);
        Recent& seen = recent[(h >> 20) & (kRecent - 1)];
        if (seen.corner != kNone && sameKey(seen.bits, keys[k])) {
            // An earlier corner of this block has the key, so the table's
            // first corner for it is earlier than this one.
            at_[c] = kLink | seen.corner;
            continue;
        }
        std::memcpy(seen.bits, keys[k], sizeof seen.bits);
        seen.corner = c;
        pending.push_back({{keys[k][0], keys[k][1], keys[k][2]}, c, h});
    }
}

bool FacesOnAllCores::insert(const std::vector<Pending>& pending) {
    if (full_.load(std::memory_order_relaxed))
        return false;
    const std::size_t mask = size_ - 1;
    std::size_t claims = 0;
    // The slots are far apart: each is fetched a few corners ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t j = 0; j < pending.size(); ++j) {
        if (j + kAhead < pending.size())
            __builtin_prefetch(&table_[std::size_t(pending[j + kAhead].hash) & mask], 1);
        const Pending& mine = pending[j];
        const std::uint32_t c = mine.corner;
        std::size_t probes = 0;
        for (std::size_t s = std::size_t(mine.hash) & mask;; s = (s + 1) & mask) {
            if (++probes > size_) {
                full_ = true;
                return false;
            }
            Slot& slot = table_[s];
            std::atomic_ref<std::uint32_t> first(slot.first);
            std::uint32_t held = first.load(std::memory_order_acquire);
            if (held == 0 &&
                first.compare_exchange_strong(held, kBusy, std::memory_order_acquire)) {
                std::memcpy(slot.key, mine.key, sizeof slot.key);
                first.store(c + 1, std::memory_order_release);
                ++claims;
                at_[c] = std::uint32_t(s);
                break;
            }
            while (held == kBusy)
                held = first.load(std::memory_order_acquire);
            if (sameKey(slot.key, mine.key)) {
                while (c + 1 < held &&
                       !first.compare_exchange_weak(held, c + 1, std::memory_order_relaxed)) {
                }
                at_[c] = std::uint32_t(s);
                break;
            }
        }
    }
    // A table filled beyond three quarters is made again, larger.
    if (claimed_.fetch_add(claims, std::memory_order_relaxed) + claims > size_ / 4 * 3)
        full_ = true;
    return true;
}

bool FacesOnAllCores::build() {
    n_ = block_.entitiesAt(0, 0, nullptr);
    if (n_ == 0 || n_ >= (std::size_t(1) << 28) || !g_.positions.empty())
        return false;
    blocks_ = (n_ + kGrain - 1) / kGrain;
    kind_ = zeroedScratch<std::uint8_t>(n_, threads_);
    colour_ = scratch<std::uint32_t>(n_);
    blockLayers_.resize(blocks_);
    at_ = scratch<std::uint32_t>(4 * n_);
    // Room for twice the positions of a closed mesh (about half as many as
    // faces) before the table is made again.
    std::size_t size = 1024;
    while (size < n_)
        size *= 2;
    newTable(size);

    // Each entity opened, told apart, its colour (or the layer it comes
    // from) and sides noted and its corners put in the table, and closed.
    auto open = [&](std::size_t b, std::size_t e) {
        AcDbEntity* ents[kGrain];
        thread_local std::vector<Recent> recent;
        thread_local std::vector<Pending> pending;
        recent.resize(kRecent);
        for (std::size_t blk = b; blk < e; ++blk) {
            if (other_.load(std::memory_order_relaxed))
                return;
            for (Recent& r : recent)
                r.corner = kNone;
            std::vector<AcDbObjectId>& layers = blockLayers_[blk];
            pending.clear();
            const std::size_t count = entities(blk, ents);
            for (std::size_t j = 0; j < count; ++j) {
                AcDbEntity* ent = ents[j];
                AcDbObject* opened = nullptr;
                if (ent->isErased() ||
                    acdbOpenObject(opened, ent->objectId(), AcDb::kForRead) != Acad::eOk)
                    continue;
                const AcDbFace* f = asFace(ent);
                if (ent->visibility() == AcDb::kVisible && f == nullptr) {
                    ent->close();
                    other_ = true;
                    return;
                }
                const std::size_t i = blk * kGrain + j;
                if (f != nullptr && ent->visibility() == AcDb::kVisible) {
                    kind_[i] = std::uint8_t(kFace | hiddenSides(*f));
                    const int index = ent->colorIndex();
                    if (index >= 1 && index <= 255) {
                        colour_[i] = palette()[index];
                    } else {
                        const AcDbObjectId id = ent->layerId();
                        std::size_t k = 0;
                        while (k < layers.size() && layers[k] != id)
                            ++k;
                        if (k == layers.size())
                            layers.push_back(id);
                        colour_[i] = kLayered + std::uint32_t(k);
                    }
                    note(i, *f, recent, pending);
                }
                ent->close();
            }
            insert(pending);
        }
    };
    gscache::parallelFor(blocks_, 1, threads_, u"preparing the picture", open);
    if (other_)
        return false;
    while (full_) {
        if (size_ >= kFirst / 4) // slots must stay below the marks
            return false;
        newTable(size_ * 4);
        auto again = [&](std::size_t b, std::size_t e) {
            AcDbEntity* ents[kGrain];
            thread_local std::vector<Recent> recent;
            thread_local std::vector<Pending> pending;
            recent.resize(kRecent);
            for (std::size_t blk = b; blk < e; ++blk) {
                for (Recent& r : recent)
                    r.corner = kNone;
                pending.clear();
                const std::size_t count = entities(blk, ents);
                for (std::size_t j = 0; j < count; ++j) {
                    if ((kind_[blk * kGrain + j] & kFace) == 0)
                        continue;
                    AcDbObject* opened = nullptr;
                    if (acdbOpenObject(opened, ents[j]->objectId(), AcDb::kForRead) != Acad::eOk) {
                        other_ = true; // changed since: read face by face
                        return;
                    }
                    note(blk * kGrain + j, static_cast<const AcDbFace&>(*ents[j]), recent, pending);
                    ents[j]->close();
                }
                if (!insert(pending))
                    return;
            }
        };
        gscache::parallelFor(blocks_, 1, threads_, nullptr, again);
        if (other_)
            return false;
    }
    // The layers' colours, each looked up once.
    std::vector<std::pair<AcDbObjectId, std::uint32_t>> layers;
    for (const auto& mine : blockLayers_)
        for (const AcDbObjectId& id : mine) {
            if (std::any_of(layers.begin(), layers.end(),
                            [&](const auto& l) { return l.first == id; }))
                continue;
            std::uint32_t rgb = acgsPaletteColour(7);
            AcDbLayerTableRecord* layer = nullptr;
            if (!id.isNull() && acdbOpenObject(layer, id, AcDb::kForRead) == Acad::eOk) {
                rgb = acgsPaletteColour(std::abs(layer->colorIndex()));
                layer->close();
            }
            layers.push_back({id, rgb});
        }

    // Positions are numbered by their first corners, in corner order: the
    // table marks them, each block counts its own, and each first corner
    // writes its position and leaves its number in place of the first word
    // of its slot's key, which nothing else reads until then.
    auto mark = [&](std::size_t b, std::size_t e) {
        for (std::size_t s = b; s < e; ++s)
            if (const std::uint32_t first = table_[s].first; first != 0)
                at_[first - 1] |= kFirst;
    };
    gscache::parallelFor(size_, 1 << 16, threads_, nullptr, mark);
    auto each = [&](std::size_t blk, auto&& fn) {
        const std::size_t b = blk * kGrain, e = std::min(n_, b + kGrain);
        for (std::size_t i = b; i < e; ++i)
            if (kind_[i] & kFace)
                fn(i);
    };
    auto isFirst = [&](std::uint32_t a) {
        return a != kRepeat && (a & (kLink | kFirst)) == kFirst;
    };
    std::vector<std::uint32_t> firsts(blocks_ + 1, 0);
    auto countFirsts = [&](std::size_t b, std::size_t e) {
        for (std::size_t blk = b; blk < e; ++blk) {
            std::uint32_t count = 0;
            each(blk, [&](std::size_t i) {
                for (std::size_t c = 4 * i; c < 4 * i + 4; ++c)
                    count += isFirst(at_[c]);
            });
            firsts[blk + 1] = count;
        }
    };
    gscache::parallelFor(blocks_, 1, threads_, nullptr, countFirsts);
    for (std::size_t blk = 0; blk < blocks_; ++blk)
        firsts[blk + 1] += firsts[blk];
    hugeResize(g_.positions, 3 * std::size_t(firsts[blocks_]), threads_);
    // The slots are far apart: each is fetched a few corners ahead.
    constexpr std::size_t kAhead = 16;
    auto number = [&](std::size_t b, std::size_t e) {
        thread_local std::vector<std::uint32_t> mine;
        for (std::size_t blk = b; blk < e; ++blk) {
            mine.clear();
            each(blk, [&](std::size_t i) {
                for (std::size_t c = 4 * i; c < 4 * i + 4; ++c)
                    if (isFirst(at_[c]))
                        mine.push_back(std::uint32_t(c));
            });
            std::uint32_t next = firsts[blk];
            for (std::size_t j = 0; j < mine.size(); ++j) {
                if (j + kAhead < mine.size())
                    __builtin_prefetch(&table_[at_[mine[j + kAhead]] & ~kFirst], 1);
                const std::uint32_t c = mine[j];
                Slot& slot = table_[at_[c] & ~kFirst];
                std::memcpy(&g_.positions[3 * std::size_t(next)], slot.key, sizeof slot.key);
                slot.key[0] = next;
                at_[c] = kFirst | next++;
            }
        }
    };
    gscache::parallelFor(blocks_, 1, threads_, nullptr, number);

    // Each corner's position; then what each block of faces makes.
    std::vector<std::uint32_t> triangles(blocks_ + 1, 0), edges(blocks_ + 1, 0);
    auto corners = [&](std::size_t i, std::uint32_t(&v)[4]) {
        for (std::size_t k = 0; k < 4; ++k)
            v[k] = at_[4 * i + k];
    };
    auto resolve = [&](std::size_t b, std::size_t e) {
        thread_local std::vector<std::uint32_t> mine;
        for (std::size_t blk = b; blk < e; ++blk) {
            // First the corners that take their position from the table,
            // marked as done; then the others, which follow earlier ones.
            mine.clear();
            each(blk, [&](std::size_t i) {
                for (std::size_t c = 4 * i; c < 4 * i + 4; ++c)
                    if (const std::uint32_t a = at_[c]; a != kRepeat && (a & (kLink | kFirst)) == 0)
                        mine.push_back(std::uint32_t(c));
            });
            for (std::size_t j = 0; j < mine.size(); ++j) {
                if (j + kAhead < mine.size())
                    __builtin_prefetch(&table_[at_[mine[j + kAhead]]]);
                at_[mine[j]] = kFirst | table_[at_[mine[j]]].key[0];
            }
            std::uint32_t nt = 0, ne = 0;
            each(blk, [&](std::size_t i) {
                for (std::size_t c = 4 * i; c < 4 * i + 4; ++c) {
                    const std::uint32_t a = at_[c];
                    at_[c] = a == kRepeat ? at_[c - 1] : a & kLink ? at_[a & ~kLink] : a & ~kFirst;
                }
                std::uint32_t v[4];
                corners(i, v);
                facePieces(
                    v, kind_[i] & 0xfu,
                    [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
                        return x == y || y == z || x == z ? -1L : long(nt++);
                    },
                    [&](long t, int, std::uint32_t, std::uint32_t) { ne += t < 0; });
            });
            triangles[blk + 1] = nt;
            edges[blk + 1] = ne;
        }
    };
    gscache::parallelFor(blocks_, 1, threads_, nullptr, resolve);
    table_.reset();
    for (std::size_t blk = 0; blk < blocks_; ++blk) {
        triangles[blk + 1] += triangles[blk];
        edges[blk + 1] += edges[blk];
    }
    hugeResize(g_.triangles, triangles[blocks_], threads_);
    hugeResize(g_.sides, triangles[blocks_], threads_);
    g_.edges.resize(edges[blocks_]);

    // The pieces in their places, with the colours in runs.
    std::vector<std::vector<gscache::ColourRun>> runs(blocks_);
    auto place = [&](std::size_t b, std::size_t e) {
        for (std::size_t blk = b; blk < e; ++blk) {
            std::vector<std::uint32_t> layered;
            for (const AcDbObjectId& id : blockLayers_[blk])
                for (const auto& [layer, rgb] : layers)
                    if (layer == id)
                        layered.push_back(rgb);
            std::uint32_t t = triangles[blk], s = edges[blk];
            std::vector<gscache::ColourRun>& mine = runs[blk];
            each(blk, [&](std::size_t i) {
                const std::uint32_t rgb =
                    colour_[i] & kLayered ? layered[colour_[i] - kLayered] : colour_[i];
                std::uint32_t v[4];
                corners(i, v);
                facePieces(
                    v, kind_[i] & 0xfu,
                    [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
                        if (x == y || y == z || x == z)
                            return -1L;
                        g_.triangles[t] = {{x, y, z}};
                        if (mine.empty() || mine.back().rgb != rgb)
                            mine.push_back({t, rgb});
                        return long(t++);
                    },
                    [&](long tri, int k, std::uint32_t x, std::uint32_t y) {
                        if (tri >= 0)
                            g_.sides[std::size_t(tri)] |= std::uint8_t(1u << k);
                        else
                            g_.edges[s++] = {x, y, rgb};
                    });
            });
        }
    };
    gscache::parallelFor(blocks_, 1, threads_, nullptr, place);
    for (const auto& mine : runs)
        for (const gscache::ColourRun& run : mine)
            if (g_.colours.empty() || g_.colours.back().rgb != run.rgb)
                g_.colours.push_back(run);
    return true;
}

// A polygon of n corners as a fan from its first; side i runs from corner i
// to the next.
void addPolygon(Builder& b, const std::uint32_t* c, const bool* visible, int n, std::uint32_t rgb) {
    std::vector<long> fan;
    for (int i = 2; i < n; ++i)
        fan.push_back(b.triangle(c[0], c[i - 1], c[i], rgb));
    for (int i = 0; n >= 2 && i < n; ++i) {
        if (!visible[i])
            continue;
        long t = -1;
        int k = 0;
        if (n >= 3) {
            if (i == 0)
                t = fan.front(), k = 0;
            else if (i == n - 1)
                t = fan.back(), k = 2;
            else
                t = fan[std::size_t(i - 1)], k = 1;
        }
        b.side(t, k, c[i], c[(i + 1) % n], rgb);
    }
}

void addMesh(Builder& b, const AcDbPolyFaceMesh& mesh, std::uint32_t rgb) {
    AcDbObjectIterator* it = mesh.vertexIterator();
    if (it == nullptr)
        return;
    std::vector<std::uint32_t> verts;
    for (it->start(); !it->done(); it->step()) {
        AcDbEntity* part = it->entity();
        AcDbObject* opened = nullptr;
        if (part == nullptr && acdbOpenObject(opened, it->objectId(), AcDb::kForRead) == Acad::eOk)
            part = AcDbEntity::cast(opened);
        if (const AcDbPolyFaceMeshVertex* v = AcDbPolyFaceMeshVertex::cast(part)) {
            verts.push_back(b.vertex(v->position()));
        } else if (const AcDbFaceRecord* f = AcDbFaceRecord::cast(part)) {
            std::uint32_t c[4];
            bool visible[4];
            int n = 0;
            for (Adesk::UInt16 i = 0; i < 4; ++i) {
                Adesk::Int16 idx = 0;
                f->getVertexAt(i, idx);
                const int k = std::abs(int(idx));
                if (k >= 1 && std::size_t(k) <= verts.size()) {
                    visible[n] = idx > 0;
                    c[n++] = verts[std::size_t(k - 1)];
                }
            }
            addPolygon(b, c, visible, n, rgb);
        }
        if (opened != nullptr)
            opened->close();
    }
    delete it;
}

void addSolid(Builder& b, const AcDb3dSolid& solid, std::uint32_t rgb) {
    const auto* body = dynamic_cast<const AcFacetedBody*>(solid.body());
    if (body == nullptr)
        return;
    // The body's vertices are shared already: one look-up each.
    std::vector<std::uint32_t> v(std::size_t(body->vertexCount()));
    for (int i = 0; i < body->vertexCount(); ++i)
        v[std::size_t(i)] = b.vertex(body->vertexPoint(i));
    // Each side of a face is a coedge of one of the body's edges.
    static constexpr bool kAll[3] = {true, true, true};
    for (int f = 0; f < body->faceCount(); ++f) {
        const std::uint32_t c[3] = {v[std::size_t(body->coedgeStart(3 * f))],
                                    v[std::size_t(body->coedgeStart(3 * f + 1))],
                                    v[std::size_t(body->coedgeStart(3 * f + 2))]};
        addPolygon(b, c, kAll, 3, rgb);
    }
}

} // namespace

namespace {

// Helper threads kept from one parallel loop to the next: starting a dozen
// threads costs more than many a loop of the build does. One loop at a time
// has them; a loop that finds them busy (one started from within another, or
// from a second thread) starts threads of its own.
class HelperPool {
public:
    static HelperPool& get() {
        static HelperPool* pool = new HelperPool(); // lives as long as the process
        return *pool;
    }
    std::mutex& use() { return use_; }
    // A process forked from the one that started the threads has none of
    // them.
    bool ours() const { return owner_ == ::getpid(); }

    // Runs work() on `helpers` threads besides the caller's, which runs
    // mine(); returns when all are done.
    template <class Mine> void run(int helpers, void (*work)(void*), void* context, Mine&& mine) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            while (int(threads_.size()) < helpers)
                threads_.emplace_back([this, index = int(threads_.size())] { loop(index); });
            work_ = work;
            context_ = context;
            wanted_ = helpers;
            pending_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        mine();
        std::unique_lock<std::mutex> hold(lock_);
        done_.wait(hold, [&] { return pending_ == 0; });
    }

private:
    void loop(int index) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return generation_ != seen; });
            seen = generation_;
            if (index >= wanted_)
                continue;
            void (*work)(void*) = work_;
            void* context = context_;
            hold.unlock();
            work(context);
            hold.lock();
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    std::mutex use_, lock_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    void (*work_)(void*) = nullptr;
    void* context_ = nullptr;
    int wanted_ = 0, pending_ = 0;
    std::uint64_t generation_ = 0;
    const pid_t owner_ = ::getpid();
};

} // namespace

void gscache::parallelFor(std::size_t n, std::size_t grain, int threads, const char16_t* stage,
                          void (*fn)(void*, std::size_t, std::size_t), void* context) {
    if (n == 0)
        return;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t blocks = (n + grain - 1) / grain;
    int t = threads != 0 ? threads : int(std::thread::hardware_concurrency());
    t = int(
        std::clamp<std::size_t>(std::size_t(std::max(t, 1)), 1, std::min<std::size_t>(16, blocks)));
    std::atomic<std::size_t> next{0};
    auto work = [&](bool reports) {
        for (;;) {
            const std::size_t b = next.fetch_add(1, std::memory_order_relaxed);
            if (b >= blocks)
                return;
            fn(context, b * grain, std::min(n, (b + 1) * grain));
            if (reports && stage != nullptr)
                cadprogress::Report(stage, std::min(n, (b + 1) * grain), n, false);
        }
    };
    if (t == 1) {
        work(true);
        return;
    }
    HelperPool& pool = HelperPool::get();
    std::unique_lock<std::mutex> mine(pool.use(), std::defer_lock);
    if (pool.ours() && mine.try_lock()) {
        auto helper = [](void* w) { (*static_cast<decltype(work)*>(w))(false); };
        pool.run(t - 1, helper, &work, [&] { work(true); });
        return;
    }
    std::vector<std::thread> own;
    for (int i = 1; i < t; ++i)
        own.emplace_back(work, false);
    work(true);
    for (std::thread& th : own)
        th.join();
}

struct AcGsModel::Cache {
    struct Entry {
        bool valid = false;
        gscache::Geometry geometry;
    };
    std::map<AcDbObjectId, Entry> drawables;
    std::uint64_t regenerations = 0;
    int threads = 0;
};

AcGsModel::AcGsModel() : cache_(std::make_unique<Cache>()) {}
AcGsModel::~AcGsModel() = default;

void AcGsModel::invalidate(InvalidationHint hint) {
    if (hint == kInvalidateAll)
        for (auto& [id, entry] : cache_->drawables)
            entry.valid = false;
}

void AcGsModel::onModified(AcGiDrawable* modified, AcDbObjectId parent) {
    // The cache holds a drawable's entities together, so a change of one of
    // them reads the drawable again.
    const auto it = cache_->drawables.find(parent);
    if (it != cache_->drawables.end())
        it->second.valid = false;
    else if (modified != nullptr)
        for (auto& [id, entry] : cache_->drawables)
            entry.valid = false;
}

void AcGsModel::setThreadCount(int threads) {
    cache_->threads = threads < 0 ? 0 : threads;
}

std::size_t AcGsModel::bytes() const {
    std::size_t n = 0;
    for (const auto& [id, entry] : cache_->drawables)
        n += entry.geometry.bytes();
    return n;
}

std::uint64_t AcGsModel::regenerations() const {
    return cache_->regenerations;
}

const gscache::Geometry& AcGsModel::geometry(AcDbObjectId drawable) {
    Cache::Entry& entry = cache_->drawables[drawable];
    if (entry.valid)
        return entry.geometry;
    entry = Cache::Entry{};
    entry.valid = true;
    ++cache_->regenerations;
    AcDbBlockTableRecord* block = nullptr;
    if (acdbOpenObject(block, drawable, AcDb::kForRead) != Acad::eOk)
        return entry.geometry;
    Builder b(entry.geometry);
    if (!FacesOnAllCores(*block, cache_->threads, entry.geometry).build()) {
        std::map<AcDbObjectId, std::uint32_t> layers;
        AcDbBlockTableRecordIterator* it = nullptr;
        if (block->newIterator(it, true, true) == Acad::eOk && it != nullptr) {
            const std::size_t total = block->entitiesAt(0, 0, nullptr);
            std::size_t done = 0;
            for (it->start(); !it->done(); it->step()) {
                if ((++done & 0xffff) == 0)
                    cadprogress::Report(u"preparing the picture", done, total, false);
                AcDbEntity* e = nullptr;
                if (it->getEntity(e, AcDb::kForRead) != Acad::eOk)
                    continue;
                if (e->visibility() == AcDb::kVisible) {
                    const std::uint32_t rgb = colourOf(*e, layers);
                    if (const AcDbFace* f = asFace(e))
                        addFace(b, *f, rgb);
                    else if (const AcDbPolyFaceMesh* m = AcDbPolyFaceMesh::cast(e))
                        addMesh(b, *m, rgb);
                    else if (const AcDb3dSolid* s = AcDb3dSolid::cast(e))
                        addSolid(b, *s, rgb);
                    else if (const AcDbLine* l = AcDbLine::cast(e))
                        b.line(b.vertex(l->startPoint()), b.vertex(l->endPoint()), rgb);
                    else if (const AcDbPoint* p = AcDbPoint::cast(e))
                        b.point(b.vertex(p->position()), rgb);
                }
                e->close();
            }
            delete it;
        }
    }
    block->close();
    b.finish(cache_->threads);
    returnSpareScratch();
    return entry.geometry;
}
