// Graphics models: the geometry of a drawable's entities, read from the
// drawing when first drawn and again after an invalidation.
#include "platform/db/dbdatabase.h"
#include "platform/db/dbentity.h"
#include "platform/db/dbtables.h"
#include "platform/db/facetedbody.h"
#include "platform/gs/gs.h"
#include "platform/gs/gscache.h"

#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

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

struct Key {
    float x, y, z;
    bool operator==(const Key& o) const { return std::memcmp(this, &o, sizeof(Key)) == 0; }
};
struct KeyHash {
    std::size_t operator()(const Key& k) const {
        std::uint32_t a, b, c;
        std::memcpy(&a, &k.x, 4);
        std::memcpy(&b, &k.y, 4);
        std::memcpy(&c, &k.z, 4);
        return std::size_t(a) * 0x9E3779B1u ^ std::size_t(b) * 0x85EBCA77u ^
               std::size_t(c) * 0xC2B2AE3Du;
    }
};

// Corners that meet at a sharper angle than this keep their own normals.
constexpr double kCreaseCos = 0.5; // 60 degrees

class Builder {
public:
    explicit Builder(gscache::Geometry& g) : g_(g) {}

    std::uint32_t vertex(const AcGePoint3d& p) {
        Key k{float(p.x), float(p.y), float(p.z)};
        if (k.x == 0) // one key for +0 and -0
            k.x = 0;
        if (k.y == 0)
            k.y = 0;
        if (k.z == 0)
            k.z = 0;
        const auto [it, added] = index_.try_emplace(k, std::uint32_t(g_.positions.size() / 3));
        if (added) {
            g_.positions.push_back(k.x);
            g_.positions.push_back(k.y);
            g_.positions.push_back(k.z);
        }
        return it->second;
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t rgb) {
        if (a == b || b == c || a == c)
            return;
        gscache::Triangle t{};
        t.v[0] = a, t.v[1] = b, t.v[2] = c;
        t.rgb = rgb;
        g_.triangles.push_back(t);
    }
    void edge(std::uint32_t a, std::uint32_t b, std::uint32_t rgb) {
        if (a != b)
            g_.edges.push_back({a, b, rgb});
    }
    void line(std::uint32_t a, std::uint32_t b, std::uint32_t rgb) {
        g_.lines.push_back({a, b, rgb});
    }
    void point(std::uint32_t v, std::uint32_t rgb) { g_.points.push_back({v, rgb}); }

    // Face normals, then at each corner the area-weighted sum of the normals
    // of the faces at that vertex that bend away by less than the crease.
    void finishNormals() {
        const float* p = g_.positions.data();
        std::vector<double> area(g_.triangles.size());
        for (std::size_t i = 0; i < g_.triangles.size(); ++i) {
            gscache::Triangle& t = g_.triangles[i];
            const float *a = p + 3 * t.v[0], *b = p + 3 * t.v[1], *c = p + 3 * t.v[2];
            const AcGeVector3d e1(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
            const AcGeVector3d e2(c[0] - a[0], c[1] - a[1], c[2] - a[2]);
            const AcGeVector3d n = e1.crossProduct(e2);
            const double len = n.length();
            area[i] = len;
            if (len > 0) {
                t.normal[0] = float(n.x / len);
                t.normal[1] = float(n.y / len);
                t.normal[2] = float(n.z / len);
            }
        }
        const std::size_t nv = g_.positions.size() / 3;
        std::vector<std::uint32_t> start(nv + 1, 0);
        for (const auto& t : g_.triangles)
            for (auto v : t.v)
                ++start[v + 1];
        for (std::size_t i = 0; i < nv; ++i)
            start[i + 1] += start[i];
        std::vector<std::uint32_t> around(start[nv]);
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::uint32_t i = 0; i < g_.triangles.size(); ++i)
            for (auto v : g_.triangles[i].v)
                around[fill[v]++] = i;
        for (auto& t : g_.triangles) {
            for (int k = 0; k < 3; ++k) {
                double sx = 0, sy = 0, sz = 0;
                for (std::uint32_t j = start[t.v[k]]; j < start[t.v[k] + 1]; ++j) {
                    const auto& o = g_.triangles[around[j]];
                    const double d = double(o.normal[0]) * t.normal[0] +
                                     double(o.normal[1]) * t.normal[1] +
                                     double(o.normal[2]) * t.normal[2];
                    if (d < kCreaseCos)
                        continue;
                    const double wgt = area[around[j]];
                    sx += o.normal[0] * wgt, sy += o.normal[1] * wgt, sz += o.normal[2] * wgt;
                }
                const double len = std::sqrt(sx * sx + sy * sy + sz * sz);
                for (int a = 0; a < 3; ++a)
                    t.corner[k][a] = len > 0 ? float((a == 0   ? sx
                                                      : a == 1 ? sy
                                                               : sz) /
                                                     len)
                                             : t.normal[a];
            }
        }
    }

private:
    gscache::Geometry& g_;
    std::unordered_map<Key, std::uint32_t, KeyHash> index_;
};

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

void addFace(Builder& b, const AcDbFace& f, std::uint32_t rgb) {
    AcGePoint3d p[4];
    for (Adesk::UInt16 i = 0; i < 4; ++i)
        f.getVertexAt(i, p[i]);
    std::uint32_t v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = b.vertex(p[i]);
    b.triangle(v[0], v[1], v[2], rgb);
    if (v[3] != v[2])
        b.triangle(v[0], v[2], v[3], rgb);
    for (Adesk::UInt16 i = 0; i < 4; ++i) {
        bool visible = true;
        f.isEdgeVisibleAt(i, visible);
        if (visible)
            b.edge(v[i], v[(i + 1) % 4], rgb);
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
            Adesk::Int16 idx[4];
            std::uint32_t c[4];
            int n = 0;
            for (Adesk::UInt16 i = 0; i < 4; ++i) {
                f->getVertexAt(i, idx[i]);
                const int k = std::abs(int(idx[i]));
                if (k >= 1 && std::size_t(k) <= verts.size()) {
                    idx[n] = idx[i];
                    c[n++] = verts[std::size_t(k - 1)];
                }
            }
            for (int i = 2; i < n; ++i)
                b.triangle(c[0], c[i - 1], c[i], rgb);
            for (int i = 0; n >= 2 && i < n; ++i)
                if (idx[i] > 0)
                    b.edge(c[i], c[(i + 1) % n], rgb);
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
    std::vector<std::uint32_t> v(std::size_t(body->vertexCount()));
    for (int i = 0; i < body->vertexCount(); ++i)
        v[std::size_t(i)] = b.vertex(body->vertexPoint(i));
    for (int f = 0; f < body->faceCount(); ++f)
        b.triangle(v[std::size_t(body->coedgeStart(3 * f))],
                   v[std::size_t(body->coedgeStart(3 * f + 1))],
                   v[std::size_t(body->coedgeStart(3 * f + 2))], rgb);
    for (int e = 0; e < body->edgeCount(); ++e)
        b.edge(v[std::size_t(body->edge(e).start)], v[std::size_t(body->edge(e).end)], rgb);
}

} // namespace

struct AcGsModel::Cache {
    struct Entry {
        bool valid = false;
        gscache::Geometry geometry;
    };
    std::map<AcDbObjectId, Entry> drawables;
    std::uint64_t regenerations = 0;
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
    std::map<AcDbObjectId, std::uint32_t> layers;
    AcDbBlockTableRecordIterator* it = nullptr;
    if (block->newIterator(it, true, true) == Acad::eOk && it != nullptr) {
        for (it->start(); !it->done(); it->step()) {
            AcDbEntity* e = nullptr;
            if (it->getEntity(e, AcDb::kForRead) != Acad::eOk)
                continue;
            if (e->visibility() == AcDb::kVisible) {
                const std::uint32_t rgb = colourOf(*e, layers);
                if (const AcDbFace* f = AcDbFace::cast(e))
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
    block->close();
    b.finishNormals();
    return entry.geometry;
}
