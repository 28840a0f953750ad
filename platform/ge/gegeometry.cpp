#include "platform/ge/gegeometry.h"

#include <utility>

AcGeTol AcGeContext::gTol;

const AcGeVector3d AcGeVector3d::kXAxis{1, 0, 0};
const AcGeVector3d AcGeVector3d::kYAxis{0, 1, 0};
const AcGeVector3d AcGeVector3d::kZAxis{0, 0, 1};
const AcGeVector3d AcGeVector3d::kIdentity{0, 0, 0};
const AcGePoint3d AcGePoint3d::kOrigin{0, 0, 0};
const AcGeMatrix3d AcGeMatrix3d::kIdentity;

AcGeVector3d AcGeVector3d::normal(const AcGeTol& tol) const {
    if (isZeroLength(tol))
        return *this;
    double len = length();
    return {x / len, y / len, z / len};
}

bool AcGeVector3d::isEqualTo(const AcGeVector3d& v, const AcGeTol& tol) const {
    return (*this - v).length() <= tol.equalVector;
}

AcGeVector3d& AcGeVector3d::transformBy(const AcGeMatrix3d& m) {
    const auto& e = m.entry;
    AcGeVector3d r{e[0][0] * x + e[0][1] * y + e[0][2] * z, e[1][0] * x + e[1][1] * y + e[1][2] * z,
                   e[2][0] * x + e[2][1] * y + e[2][2] * z};
    *this = r;
    return *this;
}

AcGePoint3d& AcGePoint3d::transformBy(const AcGeMatrix3d& m) {
    const auto& e = m.entry;
    double nx = e[0][0] * x + e[0][1] * y + e[0][2] * z + e[0][3];
    double ny = e[1][0] * x + e[1][1] * y + e[1][2] * z + e[1][3];
    double nz = e[2][0] * x + e[2][1] * y + e[2][2] * z + e[2][3];
    double w = e[3][0] * x + e[3][1] * y + e[3][2] * z + e[3][3];
    if (w != 1.0 && w != 0.0) {
        nx /= w;
        ny /= w;
        nz /= w;
    }
    x = nx;
    y = ny;
    z = nz;
    return *this;
}

AcGeMatrix3d::AcGeMatrix3d() {
    setToIdentity();
}

AcGeMatrix3d& AcGeMatrix3d::setToIdentity() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            entry[r][c] = r == c ? 1.0 : 0.0;
    return *this;
}

bool AcGeMatrix3d::isIdentity() const {
    return *this == kIdentity;
}

AcGeMatrix3d AcGeMatrix3d::translation(const AcGeVector3d& v) {
    AcGeMatrix3d m;
    m.entry[0][3] = v.x;
    m.entry[1][3] = v.y;
    m.entry[2][3] = v.z;
    return m;
}

AcGeMatrix3d AcGeMatrix3d::rotation(double angle, const AcGeVector3d& axis,
                                    const AcGePoint3d& center) {
    AcGeVector3d u = axis.normal();
    double c = std::cos(angle), s = std::sin(angle);
    // Exact values for the quarter turns people type most.
    if (std::fabs(c) < 1e-15)
        c = 0;
    if (std::fabs(s) < 1e-15)
        s = 0;
    // From the snapped cosine, or a quarter turn would scale along its axis.
    double t = 1 - c;
    AcGeMatrix3d r;
    r.entry[0] = {t * u.x * u.x + c, t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y, 0};
    r.entry[1] = {t * u.x * u.y + s * u.z, t * u.y * u.y + c, t * u.y * u.z - s * u.x, 0};
    r.entry[2] = {t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, t * u.z * u.z + c, 0};
    AcGeVector3d cv = center - AcGePoint3d::kOrigin;
    return translation(cv) * r * translation(-cv);
}

AcGeMatrix3d AcGeMatrix3d::alignCoordSys(const AcGePoint3d& origin, const AcGeVector3d& xAxis,
                                         const AcGeVector3d& yAxis, const AcGeVector3d& zAxis) {
    AcGeMatrix3d m;
    m.entry[0] = {xAxis.x, yAxis.x, zAxis.x, origin.x};
    m.entry[1] = {xAxis.y, yAxis.y, zAxis.y, origin.y};
    m.entry[2] = {xAxis.z, yAxis.z, zAxis.z, origin.z};
    m.entry[3] = {0, 0, 0, 1};
    return m;
}

AcGeMatrix3d AcGeMatrix3d::operator*(const AcGeMatrix3d& m) const {
    AcGeMatrix3d r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += entry[i][k] * m.entry[k][j];
            r.entry[i][j] = s;
        }
    return r;
}

AcGeMatrix3d& AcGeMatrix3d::preMultBy(const AcGeMatrix3d& m) {
    return *this = m * *this;
}
AcGeMatrix3d& AcGeMatrix3d::postMultBy(const AcGeMatrix3d& m) {
    return *this = *this * m;
}

bool AcGeMatrix3d::invert() {
    std::array<std::array<double, 8>, 4> a{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = entry[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-300))
            return false;
        std::swap(a[col], a[pivot]);
        double p = a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            double f = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            entry[r][c] = a[r][c + 4];
    return true;
}

AcGeMatrix3d AcGeMatrix3d::inverse() const {
    AcGeMatrix3d m = *this;
    if (!m.invert())
        m.setToIdentity();
    return m;
}

double AcGeMatrix3d::det() const {
    // Laplace expansion along the first row over 3x3 minors.
    auto minor3 = [this](int skipCol) {
        double m[3][3];
        for (int r = 1; r < 4; ++r) {
            int cc = 0;
            for (int c = 0; c < 4; ++c)
                if (c != skipCol)
                    m[r - 1][cc++] = entry[r][c];
        }
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    double d = 0;
    for (int c = 0; c < 4; ++c)
        d += (c % 2 ? -1 : 1) * entry[0][c] * minor3(c);
    return d;
}

void AcDbExtents::transformBy(const AcGeMatrix3d& m) {
    if (isEmpty())
        return;
    AcDbExtents out;
    for (int i = 0; i < 8; ++i) {
        AcGePoint3d p{i & 1 ? max_.x : min_.x, i & 2 ? max_.y : min_.y, i & 4 ? max_.z : min_.z};
        out.addPoint(p.transformBy(m));
    }
    *this = out;
}
