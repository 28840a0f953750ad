// Turns a triangle list into new drawing entities of one kind, chosen by the
// import method: one 3D solid, one polyface mesh, one 3D face per triangle,
// one point per distinct vertex or one line per distinct edge. The entities
// go to the end of the builder's entity list; nothing here touches a drawing.
#pragma once

#include "mesh/entitylist.h"
#include "mesh/triangle.h"
#include "platform/db/acarray.h"

#include <cstdint>

// What the solid builder leaves in the host's command record
// (platform/ed/edrecord.h) about its body: the triangles the body left out
// as slivers, by reason, and the edges with one face (an open mesh's
// border). Written whenever it made the point and index arrays, so also
// when no body came of them.
inline constexpr char16_t kQvRecordSolidMergedCorners[] = u"MESHPORT.solidMergedCorners";
inline constexpr char16_t kQvRecordSolidNoPlane[] = u"MESHPORT.solidNoPlane";
inline constexpr char16_t kQvRecordSolidFreeEdges[] = u"MESHPORT.solidFreeEdges";

// Builder results.
constexpr int32_t kQvBuilt = 0;
constexpr int32_t kQvNothingBuilt = 3;

// Why buildSolid built nothing, left in the host's command record
// (platform/ed/edrecord.h) for a program that runs the import.
inline constexpr char16_t kQvRecordSolidFailure[] = u"MESHPORT.solidFailure";
enum CQvSolidFailure : int32_t {
    kQvSolidNoModule = 1,    // the solid-body module or its export is not there
    kQvSolidNoBody = 2,      // the module made no body of these triangles
    kQvSolidBodyRefused = 3, // the solid did not take the body
};

class CQvEntityBuilder {
public:
    explicit CQvEntityBuilder(CQvEntityList& entities) : entities_(entities) {}

    // Runs the builder of the import method with this flag
    // (mesh/importmethods.h); kQvNothingBuilt for any other value.
    int32_t build(const CQvTriangleList& triangles, uint32_t method);

    // One solid with a body made by the solid-body module. Nothing is built
    // when the module is not loaded, lacks its export, or makes no body.
    int32_t buildSolid(const CQvTriangleList& triangles);
    // One mesh of at most 32,767 vertices and 32,767 faces; triangles past
    // either limit are left out.
    int32_t buildPolyFaceMesh(const CQvTriangleList& triangles);
    int32_t buildFaces(const CQvTriangleList& triangles);
    int32_t buildPoints(const CQvTriangleList& triangles);
    int32_t buildLines(const CQvTriangleList& triangles);

    // What the solid's body is made from: every distinct vertex once, in
    // order of first appearance, and for every triangle the positions of its
    // three vertices in that array. A vertex is the same as an earlier
    // triangle's vertex when the two are equal; corners of one triangle are
    // never merged with each other. Both arrays are emptied first.
    static void sharedVertices(const CQvTriangleList& triangles, AcArray<AcGePoint3d>& points,
                               AcArray<int32_t>& indices);

private:
    CQvEntityList& entities_;
};
