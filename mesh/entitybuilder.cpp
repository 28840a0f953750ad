#include "mesh/entitybuilder.h"

#include "mesh/buildcommon.h"
#include "mesh/cornerindex.h"
#include "mesh/importmethods.h"
#include "mesh/parallelparts.h"
#include "platform/db/dbentity.h"
#include "platform/db/facetedbody.h"
#include "platform/ed/edrecord.h"
#include "platform/rx/rxdynlinker.h"
#include "platform/win/progress.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// The solid-body module's export: a modeler body from the address of a
// point array and the address of an index array (three per triangle).
using CreateBodyFromTriangles = void* (*)(const void* points, const void* indices);

// Looked up by name in the module that the application loaded from the
// shared folder, at each solid: a pointer kept from an earlier import would
// dangle once the module has been unloaded.
CreateBodyFromTriangles bindCreateBody() {
    return reinterpret_cast<CreateBodyFromTriangles>(
        acrxDynamicLinker->getSymbolAddress(u"AsdkHlrApi17.dbx", "createBodyFromTriangles"));
}

} // namespace

int32_t CQvEntityBuilder::build(const CQvTriangleList& triangles, uint32_t method) {
    const CQvImportMethod* row = QvImportMethodOfFlag(method);
    return row != nullptr ? (this->*row->build)(triangles) : kQvNothingBuilt;
}

int32_t CQvEntityBuilder::buildFaces(const CQvTriangleList& triangles) {
    const uint32_t n = triangles.count();
    if (n == 0)
        return kQvNothingBuilt;
    QvReserveEntities(entities_, n);
    // The faces' rooms are taken here, in order, as one loop of new would
    // take them; the faces are made in their rooms on all cores.
    std::vector<void*> rooms(n);
    uint32_t taken = 0;
    try {
        for (; taken < n; ++taken) {
            if (taken % 65536 == 0)
                cadprogress::Report(u"building", taken, n, false);
            rooms[taken] = AcDbFace::operator new(sizeof(AcDbFace));
        }
    } catch (...) {
        for (uint32_t i = 0; i < taken; ++i)
            AcDbFace::operator delete(rooms[i], sizeof(AcDbFace));
        throw;
    }
    const std::size_t parts = QvPartCount(n, 32768);
    std::vector<std::size_t> made(parts, 0);
    try {
        QvParallelParts(n, parts, [&](std::size_t p, std::size_t begin, std::size_t end) {
            std::size_t i = begin;
            try {
                for (; i < end; ++i) {
                    const CQvTriangle& t = triangles.at(uint32_t(i));
                    rooms[i] = ::new (rooms[i])
                        AcDbFace(t.point(0), t.point(1), t.point(2), true, true, true, true);
                }
            } catch (...) {
                made[p] = i - begin;
                throw;
            }
            made[p] = i - begin;
        });
    } catch (...) {
        // Every face made here goes with its room, and the rooms of those
        // not made go back.
        for (std::size_t p = 0; p < parts; ++p) {
            const std::size_t begin = std::size_t(n) * p / parts;
            const std::size_t end = std::size_t(n) * (p + 1) / parts;
            for (std::size_t i = begin; i < end; ++i) {
                if (i < begin + made[p])
                    delete static_cast<AcDbFace*>(rooms[i]);
                else
                    AcDbFace::operator delete(rooms[i], sizeof(AcDbFace));
            }
        }
        throw;
    }
    // Listed in order; the list has its room already.
    for (uint32_t at = 0; at < n;) {
        uint32_t got = 0;
        AcDbEntity** slots = entities_.appendSpan(n - at, got);
        for (uint32_t k = 0; k < got; ++k)
            slots[k] = static_cast<AcDbFace*>(rooms[at + k]);
        entities_.commit(got);
        at += got;
    }
    return kQvBuilt;
}

void CQvEntityBuilder::sharedVertices(const CQvTriangleList& triangles,
                                      AcArray<AcGePoint3d>& points, AcArray<int32_t>& indices) {
    const uint32_t n = triangles.count();
    points.setLogicalLength(0);
    indices.setLogicalLength(0);
    indices.setPhysicalLength(int(3 * n));
    points.setPhysicalLength(int(3 * n / 2));
    if (n == 0)
        return;
    const CQvCornerIndex corners(triangles);
    for (uint32_t i = 0; i < n; ++i) {
        if (i % 65536 == 0)
            cadprogress::Report(u"building", i, n, false);
        const CQvTriangle& t = triangles.at(i);
        for (int k = 0; k < 3; ++k) {
            const uint32_t earlier = corners.earlier(i, k);
            if (earlier != CQvCornerIndex::kNone) {
                indices.append(indices[int(earlier)]);
            } else {
                indices.append(points.length());
                points.append(t.point(k));
            }
        }
    }
}

int32_t CQvEntityBuilder::buildSolid(const CQvTriangleList& triangles) {
    if (triangles.count() == 0)
        return kQvNothingBuilt;
    // Without the module's export there is no body, and a solid without a
    // body is no result: nothing is listed.
    const CreateBodyFromTriangles createBody = bindCreateBody();
    if (createBody == nullptr) {
        acedRecordValue(kQvRecordSolidFailure, kQvSolidNoModule);
        return kQvNothingBuilt;
    }

    AcArray<AcGePoint3d> points;
    AcArray<int32_t> indices;
    sharedVertices(triangles, points, indices);
    void* body = createBody(&points, &indices);
    // The module's body is the platform's faceted body; what it left out
    // goes to the record for the program that ran the import.
    const auto* faceted =
        body != nullptr ? dynamic_cast<const AcFacetedBody*>(static_cast<AcDbModelerBody*>(body))
                        : nullptr;
    const AcFacetedBody::Slivers slivers =
        faceted != nullptr ? faceted->slivers()
                           : AcFacetedBody::countSlivers(points.asArrayPtr(), points.length(),
                                                         indices.asArrayPtr(), indices.length());
    acedRecordValue(kQvRecordSolidMergedCorners, slivers.mergedCorners);
    acedRecordValue(kQvRecordSolidNoPlane, slivers.noPlane);
    acedRecordValue(kQvRecordSolidFreeEdges, faceted != nullptr ? faceted->freeEdgeCount() : 0);
    if (body == nullptr) {
        acedRecordValue(kQvRecordSolidFailure, kQvSolidNoBody);
        return kQvNothingBuilt;
    }

    auto solid = std::make_unique<AcDb3dSolid>();
    if (solid->setBody(body) != Acad::eOk) {
        // The solid did not take the body, so it is still ours to free.
        delete static_cast<AcDbModelerBody*>(body);
        acedRecordValue(kQvRecordSolidFailure, kQvSolidBodyRefused);
        return kQvNothingBuilt;
    }
    QvListEntity(entities_, std::move(solid));
    return kQvBuilt;
}
