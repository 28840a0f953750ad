#include "mesh/entitybuilder.h"

#include "mesh/buildcommon.h"
#include "mesh/cornerindex.h"
#include "mesh/importmethods.h"
#include "platform/base/cores.h"
#include "platform/db/dbentity.h"
#include "platform/db/facetedbody.h"
#include "platform/ed/edrecord.h"
#include "platform/rx/rxdynlinker.h"
#include "platform/win/progress.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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
    // The faces' rooms are taken on this thread, in order, as one loop of
    // new would take them, and kept in the faces' slots of the list, while
    // the other cores make the faces in the rooms taken so far, a batch at a
    // time, each face replacing its room in its slot.
    const uint32_t base = entities_.count();
    for (uint32_t at = 0; at < n;) {
        uint32_t got = 0;
        entities_.appendSpan(n - at, got);
        entities_.commit(got);
        at += got;
    }
    constexpr uint32_t kBatch = 8192;
    const uint32_t batches = (n - 1) / kBatch + 1;
    std::vector<uint32_t> made(batches, 0); // faces made in each batch
    std::atomic<uint32_t> taken{0}, nextBatch{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto fail = [&] {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure)
            failure = std::current_exception();
        failed.store(true);
    };
    auto make = [&] {
        for (;;) {
            const uint32_t batch = nextBatch.fetch_add(1);
            if (batch >= batches)
                return;
            const uint32_t begin = batch * kBatch, end = std::min(n, begin + kBatch);
            while (taken.load(std::memory_order_acquire) < end) {
                if (failed.load())
                    return;
                std::this_thread::yield();
            }
            uint32_t i = begin;
            try {
                triangles.forRange(begin, end, [&](const CQvTriangle& t, uint32_t at) {
                    AcDbEntity*& slot = entities_.at(base + at);
                    slot = ::new (static_cast<void*>(slot))
                        AcDbFace(t.point(0), t.point(1), t.point(2), true, true, true, true);
                    i = at + 1;
                });
            } catch (...) {
                made[batch] = i - begin;
                fail();
                return;
            }
            made[batch] = end - begin;
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t cores = cadcores::Parts(n, 32768);
    try {
        for (std::size_t k = 1; k < cores; ++k)
            helpers.emplace_back(make);
    } catch (const std::system_error&) {
        // Fewer helpers; this thread makes the rest once the rooms are taken.
    }
    uint32_t have = 0;
    try {
        for (; have < n; ++have) {
            if (have % 65536 == 0)
                cadprogress::Report(u"building", have, n, false);
            entities_.at(base + have) =
                static_cast<AcDbEntity*>(AcDbFace::operator new(sizeof(AcDbFace)));
            if ((have + 1) % kBatch == 0)
                taken.store(have + 1, std::memory_order_release);
        }
        taken.store(n, std::memory_order_release);
    } catch (...) {
        fail();
    }
    if (!failed.load())
        make();
    for (std::thread& t : helpers)
        t.join();
    if (failure) {
        // Every face made here goes with its room, the rooms of those not
        // made go back, and the list holds what it held before.
        for (uint32_t batch = 0; batch < batches; ++batch) {
            const uint32_t begin = batch * kBatch, end = std::min(have, begin + kBatch);
            for (uint32_t i = begin; i < end; ++i) {
                AcDbEntity* slot = entities_.at(base + i);
                if (i < begin + made[batch])
                    delete slot;
                else
                    AcDbFace::operator delete(static_cast<void*>(slot), sizeof(AcDbFace));
            }
        }
        entities_.truncate(base);
        std::rethrow_exception(failure);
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
