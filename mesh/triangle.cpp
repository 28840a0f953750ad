#include "mesh/triangle.h"

bool CQvTriangle::computeNormal() {
    // Differences in single precision first, as the vertices are stored.
    float ux = v2[0] - v1[0], uy = v2[1] - v1[1], uz = v2[2] - v1[2];
    float wx = v3[0] - v1[0], wy = v3[1] - v1[1], wz = v3[2] - v1[2];
    AcGeVector3d u(ux, uy, uz), w(wx, wy, wz);
    AcGeVector3d n = u.crossProduct(w).normal(AcGeContext::gTol);
    normal[0] = float(n.x);
    normal[1] = float(n.y);
    normal[2] = float(n.z);
    AcGeVector3d stored(normal[0], normal[1], normal[2]);
    return !stored.isZeroLength(AcGeContext::gTol);
}
