// Helpers of the builder tests: meshes written as vertex lists, an entity
// list that deletes what the builders made, the entities read back, and the
// solid-body module loaded as the application loads it.
#pragma once

#include "mesh/entitybuilder.h"
#include "platform/db/dbentity.h"
#include "platform/rx/rxdynlinker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace buildertest {

using V = std::array<float, 3>;

inline CQvTriangle tri(const V& a, const V& b, const V& c) {
    CQvTriangle t{};
    std::memcpy(t.v1, a.data(), 12);
    std::memcpy(t.v2, b.data(), 12);
    std::memcpy(t.v3, c.data(), 12);
    return t;
}

inline void fill(CQvTriangleList& list, const std::vector<std::array<V, 3>>& tris) {
    for (const auto& t : tris)
        list.append(tri(t[0], t[1], t[2]));
}

inline AcGePoint3d pt(const V& v) {
    return {v[0], v[1], v[2]};
}

// Bit for bit, so that a lost rounding or a swapped corner shows.
inline bool same(const AcGePoint3d& a, const AcGePoint3d& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The closed unit cube, 12 triangles wound outwards.
inline std::vector<std::array<V, 3>> cube() {
    auto c = [](int i) { return V{float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)}; };
    const int f[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                          {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    std::vector<std::array<V, 3>> out;
    for (const auto& t : f)
        out.push_back({c(t[0]), c(t[1]), c(t[2])});
    return out;
}

// The list owns nothing; the test does.
class OwnedEntities : public CQvEntityList {
public:
    OwnedEntities() = default;
    explicit OwnedEntities(int32_t chunkSize) : CQvEntityList(chunkSize) {}
    ~OwnedEntities() {
        for (uint32_t i = 0, n = count(); i < n; ++i)
            delete at(i);
    }
};

struct LineEnds {
    AcGePoint3d s, e;
};

inline std::vector<AcGePoint3d> pointsOf(const CQvEntityList& list, uint32_t from = 0) {
    std::vector<AcGePoint3d> out;
    for (uint32_t i = from, n = list.count(); i < n; ++i) {
        AcDbPoint* p = AcDbPoint::cast(list.at(i));
        EXPECT_NE(p, nullptr) << "entity " << i;
        if (p)
            out.push_back(p->position());
    }
    return out;
}

inline std::vector<LineEnds> linesOf(const CQvEntityList& list, uint32_t from = 0) {
    std::vector<LineEnds> out;
    for (uint32_t i = from, n = list.count(); i < n; ++i) {
        AcDbLine* l = AcDbLine::cast(list.at(i));
        EXPECT_NE(l, nullptr) << "entity " << i;
        if (l)
            out.push_back({l->startPoint(), l->endPoint()});
    }
    return out;
}

struct MeshContent {
    std::vector<AcGePoint3d> vertices;
    std::vector<std::array<int, 4>> faces;
};

inline MeshContent meshOf(const AcDbPolyFaceMesh& mesh) {
    MeshContent m;
    std::unique_ptr<AcDbObjectIterator> it(mesh.vertexIterator());
    for (it->start(); !it->done(); it->step()) {
        if (auto* v = AcDbPolyFaceMeshVertex::cast(it->entity())) {
            m.vertices.push_back(v->position());
        } else if (auto* f = AcDbFaceRecord::cast(it->entity())) {
            std::array<int, 4> face{};
            for (Adesk::UInt16 k = 0; k < 4; ++k) {
                Adesk::Int16 n = 0;
                EXPECT_EQ(f->getVertexAt(k, n), Acad::eOk);
                face[k] = n;
            }
            m.faces.push_back(face);
        } else {
            ADD_FAILURE() << "a part that is neither vertex nor face record";
        }
    }
    return m;
}

inline std::u16string solidModulePath() {
    return acrxSharedModuleFolder() + u"/AsdkHlrApi17.dbx";
}

// The application's load sequence loads the solid-body module; a test that
// builds solids does the same for its duration.
class SolidModule {
public:
    SolidModule() : loaded_(acrxLoadModule(solidModulePath(), true)) {
        EXPECT_TRUE(loaded_) << "the solid-body module did not load";
    }
    ~SolidModule() {
        if (loaded_)
            acrxUnloadModule(solidModulePath());
    }
    SolidModule(const SolidModule&) = delete;
    SolidModule& operator=(const SolidModule&) = delete;

private:
    bool loaded_;
};

} // namespace buildertest
