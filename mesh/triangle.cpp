#include "mesh/triangle.h"

#include <cmath>

bool CQvTriangle::computeNormal() {
    // Differences in single precision first, as the vertices are stored.
    float ux = v2[0] - v1[0], uy = v2[1] - v1[1], uz = v2[2] - v1[2];
    float wx = v3[0] - v1[0], wy = v3[1] - v1[1], wz = v3[2] - v1[2];
    AcGeVector3d u(ux, uy, uz), w(wx, wy, wz);
    // Vertices near the largest float are apart by more than a float holds:
    // such differences are taken in double, where they fit, rather than
    // giving an infinite edge and a normal that is not a number.
    if (!std::isfinite(ux + uy + uz + wx + wy + wz)) {
        u = AcGeVector3d(double(v2[0]) - v1[0], double(v2[1]) - v1[1], double(v2[2]) - v1[2]);
        w = AcGeVector3d(double(v3[0]) - v1[0], double(v3[1]) - v1[1], double(v3[2]) - v1[2]);
    }
    AcGeVector3d n = u.crossProduct(w).normal(AcGeContext::gTol);
    normal[0] = float(n.x);
    normal[1] = float(n.y);
    normal[2] = float(n.z);
    AcGeVector3d stored(normal[0], normal[1], normal[2]);
    return !stored.isZeroLength(AcGeContext::gTol);
}
