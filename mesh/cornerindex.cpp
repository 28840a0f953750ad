#include "mesh/cornerindex.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

constexpr float kExactFrom = 1.0f / 512.0f; // 2^-9
constexpr double kBucket = 2e-10;

inline bool IsExact(float v) {
    return std::fabs(v) >= kExactFrom && std::isfinite(v);
}

inline uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

inline uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

inline uint64_t HashExact(const float* v) {
    return Mix((uint64_t(Bits(v[0])) << 32 | Bits(v[1])) ^
               (uint64_t(Bits(v[2])) * 0x9E3779B97F4A7C15ULL));
}

// Open addressing with the coordinates' bits kept in the slot, so a lookup
// touches one slot and not the list; lookups are prefetched a batch ahead.
class ExactTable {
public:
    explicit ExactTable(size_t expected) {
        size_t n = 1u << 12;
        while (n < expected * 2)
            n *= 2;
        slots_.assign(n, Slot{});
    }

    static size_t hashOf(const float* v) { return size_t(HashExact(v)); }
    void prefetch(size_t h) const { __builtin_prefetch(&slots_[h & (slots_.size() - 1)]); }

    // The first corner with these exact coordinates, or inserts `corner` as
    // the first and returns kNone.
    uint32_t findOrInsert(const float* v, size_t h, uint32_t corner) {
        uint32_t key[3] = {Bits(v[0]), Bits(v[1]), Bits(v[2])};
        size_t mask = slots_.size() - 1;
        for (size_t s = h & mask;; s = (s + 1) & mask) {
            Slot& slot = slots_[s];
            if (slot.corner == CQvCornerIndex::kNone) {
                slot = {{key[0], key[1], key[2]}, corner};
                if (++used_ * 2 > slots_.size())
                    grow();
                return CQvCornerIndex::kNone;
            }
            if (slot.key[0] == key[0] && slot.key[1] == key[1] && slot.key[2] == key[2])
                return slot.corner;
        }
    }

private:
    struct Slot {
        uint32_t key[3] = {0, 0, 0};
        uint32_t corner = CQvCornerIndex::kNone;
    };

    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot{});
        size_t mask = slots_.size() - 1;
        for (const Slot& o : old) {
            if (o.corner == CQvCornerIndex::kNone)
                continue;
            float v[3];
            std::memcpy(v, o.key, 12);
            size_t s = hashOf(v) & mask;
            while (slots_[s].corner != CQvCornerIndex::kNone)
                s = (s + 1) & mask;
            slots_[s] = o;
        }
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Per coordinate: the exact bits, or the bucket of a small value.
struct FuzzyKey {
    int64_t part[3];
    uint8_t exact; // bit a set: coordinate a is exact
    bool operator==(const FuzzyKey&) const = default;
};

struct FuzzyHash {
    size_t operator()(const FuzzyKey& k) const {
        return size_t(Mix(uint64_t(k.part[0]) * 31 +
                          Mix(uint64_t(k.part[1]) * 17 + Mix(uint64_t(k.part[2]) + k.exact))));
    }
};

} // namespace

CQvCornerIndex::CQvCornerIndex(const CQvTriangleList& list, double tolerance) {
    uint32_t n = list.count();
    answer_.assign(size_t(n) * 3, kNone);
    if (n == 0)
        return;

    CQvTriangleGrid geometry(tolerance);
    int32_t b = CQvTriangleGrid::cellsPerAxis(n);
    box_ = CQvTriangleGrid::boxOf(list);
    geometry.setGeometry(b, b, b, box_);

    // A closed mesh has about half as many distinct vertices as triangles.
    ExactTable exact(n / 2 + 1);
    std::unordered_map<FuzzyKey, std::vector<uint32_t>, FuzzyHash> fuzzy;

    constexpr uint32_t kBatch = 32;
    size_t hashes[3 * kBatch];
    const CQvTriangle* tris[kBatch];
    for (uint32_t i0 = 0; i0 < n; i0 += kBatch) {
        uint32_t i1 = i0 + kBatch < n ? i0 + kBatch : n;
        for (uint32_t i = i0; i < i1; ++i) {
            tris[i - i0] = &list.at(i);
            for (int k = 0; k < 3; ++k) {
                size_t h = ExactTable::hashOf(tris[i - i0]->vertex(k));
                hashes[(i - i0) * 3 + uint32_t(k)] = h;
                exact.prefetch(h);
            }
        }
        for (uint32_t i = i0; i < i1; ++i) {
            const CQvTriangle& t = list.at(i);
            for (int k = 0; k < 3; ++k) {
                const float* v = t.vertex(k);
                uint32_t corner = i * 3 + uint32_t(k);
                AcGePoint3d p(v[0], v[1], v[2]);
                // Outside the box (or not a number): the grid has no candidates,
                // and such a vertex equals nothing anyway.
                if (!geometry.accepts(p))
                    continue;
                if (IsExact(v[0]) && IsExact(v[1]) && IsExact(v[2])) {
                    uint32_t first =
                        exact.findOrInsert(v, hashes[(i - i0) * 3 + uint32_t(k)], corner);
                    if (first != kNone && first / 3 < i)
                        answer_[corner] = first;
                    continue;
                }

                FuzzyKey key{};
                int64_t bucket[3] = {0, 0, 0};
                for (int a = 0; a < 3; ++a) {
                    if (IsExact(v[a])) {
                        key.exact |= uint8_t(1u << a);
                        key.part[a] = Bits(v[a]);
                    } else {
                        bucket[a] = int64_t(std::floor(double(v[a]) / kBucket));
                        key.part[a] = bucket[a];
                    }
                }
                int32_t cell[3];
                geometry.cellOf(p, cell);
                uint32_t best = kNone;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dz = -1; dz <= 1; ++dz) {
                            int d[3] = {dx, dy, dz};
                            FuzzyKey probe = key;
                            bool skip = false;
                            for (int a = 0; a < 3; ++a) {
                                if (key.exact & (1u << a))
                                    skip = skip || d[a] != 0;
                                else
                                    probe.part[a] = bucket[a] + d[a];
                            }
                            if (skip)
                                continue;
                            auto it = fuzzy.find(probe);
                            if (it == fuzzy.end())
                                continue;
                            for (uint32_t c : it->second) {
                                uint32_t j = c / 3;
                                if (j >= i || c >= best)
                                    break;
                                const CQvTriangle& tj = list.at(j);
                                if (!CQvTriangleGrid::sameVertex(tj.vertex(int(c % 3)), v))
                                    continue;
                                // Listed in the cell of p only when its box covers it.
                                AcDbExtents own;
                                for (int q = 0; q < 3; ++q)
                                    own.addPoint(tj.point(q));
                                int32_t c0[3], c1[3];
                                geometry.cellOf(own.minPoint(), c0);
                                geometry.cellOf(own.maxPoint(), c1);
                                bool listed = true;
                                for (int a = 0; a < 3; ++a)
                                    listed = listed && c0[a] <= cell[a] && cell[a] <= c1[a];
                                if (!listed)
                                    continue;
                                // An earlier vertex of the same triangle wins.
                                uint32_t first = j * 3;
                                for (int q = 0; q < 3; ++q)
                                    if (CQvTriangleGrid::sameVertex(tj.vertex(q), v)) {
                                        first = j * 3 + uint32_t(q);
                                        break;
                                    }
                                if (first < best)
                                    best = first;
                                break;
                            }
                        }
                answer_[corner] = best;
                fuzzy[key].push_back(corner);
            }
        }
    }
}
