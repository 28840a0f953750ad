// The solid-body module's one export: a modeler body from a triangle mesh.
// The caller keeps its arrays; the body it gets back is its own, handed on to
// a 3D solid, which takes it over.
#include "platform/db/acarray.h"
#include "platform/db/facetedbody.h"

#include <cstdint>

extern "C" __attribute__((visibility("default"))) void*
createBodyFromTriangles(const void* points, const void* indices) {
    if (!points || !indices)
        return nullptr;
    const auto& pts = *static_cast<const AcArray<AcGePoint3d>*>(points);
    const auto& idx = *static_cast<const AcArray<int32_t>*>(indices);
    std::unique_ptr<AcFacetedBody> body = AcFacetedBody::fromTriangles(
        pts.asArrayPtr(), pts.length(), idx.asArrayPtr(), idx.length());
    AcDbModelerBody* handle = body.release();
    return handle;
}
