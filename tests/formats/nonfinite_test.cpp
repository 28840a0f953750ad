// Infinities and NaNs in mesh files, and coordinates near the ends of
// float's range: the readers leave out and count the triangles with such a
// vertex (a normal alone becomes the zero normal), the writers refuse them,
// and the widest finite numbers still make whole lines and normals.
#include "formats/sink.h"
#include "tests/formats/formatfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const CQvTriangle kGood = Tri({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});

std::string BinaryStl(const std::vector<CQvTriangle>& tris) {
    std::string s(80, '\0');
    const uint32_t n = uint32_t(tris.size());
    s.append(reinterpret_cast<const char*>(&n), 4);
    for (const CQvTriangle& t : tris) {
        s.append(reinterpret_cast<const char*>(&t), 48);
        s.append(2, '\0');
    }
    return s;
}

std::string AsciiFacet(const std::string& a, const std::string& b, const std::string& c) {
    return "facet normal 0 0 1\nouter loop\nvertex " + a + "\nvertex " + b + "\nvertex " + c +
           "\nendloop\nendfacet\n";
}

struct Read {
    int32_t result = -1;
    uint32_t triangles = 0, leftOut = 0;
    uint32_t nonFiniteKept = 0; // triangles read with any number not finite
};

Read ReadFile(const std::u16string& path, bool obj) {
    CQvStlModel model;
    Read r;
    r.result = obj ? ReadObj(model.Triangles(), path, &r.leftOut) : model.ReadStl(path);
    if (!obj)
        r.leftOut = model.NonFiniteLeftOut();
    r.triangles = model.Triangles().count();
    model.Triangles().forEach(
        [&](const CQvTriangle& t, uint32_t) { r.nonFiniteKept += HasNonFinite(t) ? 1 : 0; });
    return r;
}

TEST(NonFinite, ReadersLeaveTheTrianglesOutAndCountThem) {
    CQvTriangle nanVertex = kGood, infVertex = kGood, infNormal = kGood, minusInf = kGood;
    nanVertex.v2[1] = kNaN;
    infVertex.v3[2] = kInf;
    infNormal.normal[0] = kInf;
    minusInf.v1[0] = -kInf;
    const std::string good = AsciiFacet("0 0 0", "1 0 0", "0 1 0");
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        uint32_t triangles, leftOut;
    };
    const Case cases[] = {
        // The normal is the file's remark on its vertices: one that is not
        // finite loses the triangle nothing.
        {"binary", "a.stl", BinaryStl({kGood, nanVertex, infVertex, kGood, infNormal, minusInf}), 3,
         3},
        {"binary, nothing bad", "b.stl", BinaryStl({kGood, kGood}), 2, 0},
        // Numbers past float's range round to infinity.
        {"ASCII", "c.stl",
         "solid s\n" + good + AsciiFacet("1e39 0 0", "1 0 0", "0 1 0") + good +
             AsciiFacet("0 0 0", "1 -3.5e38 0", "0 1 0") +
             AsciiFacet("0 0 0", "1 0 0", "0 1 1e999") + "endsolid s\n",
         2, 3},
        {"ASCII, an infinite normal", "g.stl",
         "solid s\nfacet normal 1e39 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
         "0\nendloop\nendfacet\nendsolid s\n",
         1, 0},
        {"ASCII, the largest float is finite", "d.stl",
         "solid s\n" + AsciiFacet("3.4028234e38 0 0", "1 0 0", "0 1 0") + "endsolid s\n", 1, 0},
        {"OBJ", "e.obj",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1e39 1 1\nf 1 2 3\nf 1 2 4\nf 4 3 2\nf 3 2 1\n", 2, 2},
        // A degenerate face is left out too, but is not counted as non-finite.
        {"OBJ, degenerate", "f.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const bool obj = std::string(c.file).ends_with(".obj");
        const Read r = ReadFile(dir.write(c.file, c.bytes), obj);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.triangles, c.triangles);
        EXPECT_EQ(r.leftOut, c.leftOut);
        EXPECT_EQ(r.nonFiniteKept, 0u);
        // The wide line path (UTF-16 text) agrees.
        if (!obj && c.bytes.starts_with("solid")) {
            const Read w = ReadFile(dir.write("w.stl", Utf16FromAnsi(c.bytes)), false);
            EXPECT_EQ(w.triangles, c.triangles);
            EXPECT_EQ(w.leftOut, c.leftOut);
        }
    }
}

TEST(NonFinite, WritersRefuseAndLeaveTheFileAlone) {
    CQvTriangle nanVertex = kGood, infVertex = kGood, nanNormal = kGood;
    nanVertex.v1[0] = kNaN;
    infVertex.v2[1] = -kInf;
    nanNormal.normal[2] = kNaN;
    struct Case {
        const char* what;
        CQvTriangle bad;
        int form; // 0 ASCII STL, 1 OBJ, 2 binary STL
        int32_t result;
    };
    const Case cases[] = {
        {"ASCII STL, NaN vertex", nanVertex, 0, kFilerInvalidInput},
        {"ASCII STL, infinite vertex", infVertex, 0, kFilerInvalidInput},
        {"ASCII STL, NaN normal (written too)", nanNormal, 0, kFilerInvalidInput},
        {"OBJ, NaN vertex", nanVertex, 1, kFilerInvalidInput},
        {"OBJ, infinite vertex", infVertex, 1, kFilerInvalidInput},
        {"OBJ, NaN normal (never written)", nanNormal, 1, kFilerOk},
        {"binary STL, NaN vertex", nanVertex, 2, kFilerInvalidInput},
        {"binary STL, NaN normal", nanNormal, 2, kFilerInvalidInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::u16string path = dir.write("out", "the old file");
        CQvStlModel model;
        model.Triangles().append(kGood);
        model.Triangles().append(c.bad);
        const int32_t result =
            c.form == 1 ? WriteObj(model.Triangles(), path) : model.WriteStl(path, c.form == 2);
        EXPECT_EQ(result, c.result);
        const std::string written = ReadBytes(dir.path("out"));
        if (result != kFilerOk) {
            EXPECT_EQ(written, "the old file");
        } else {
            EXPECT_EQ(written.find("nan"), std::string::npos);
            EXPECT_EQ(written.find("inf"), std::string::npos);
        }
    }
}

TEST(NonFinite, ObjLinesHoldTheWidestFloats) {
    // "%f" of a float near 3.4e38 has 39 digits before the point; three of
    // them make a line of some 150 bytes.
    const float values[] = {1e34f, -3.4028235e38f, 3.4028235e38f, 123456789.0f, 0.5f};
    for (float v : values) {
        SCOPED_TRACE(v);
        ScratchDir dir;
        CQvTriangleList list;
        list.append(Tri({0, 0, 1}, {v, v, v}, {-v, v, 0}, {0, -v, v}));
        const std::u16string path = dir.wpath("wide.obj");
        ASSERT_EQ(WriteObj(list, path), kFilerOk);
        CQvTriangleList back;
        uint32_t leftOut = 99;
        ASSERT_EQ(ReadObj(back, path, &leftOut), kFilerOk);
        EXPECT_EQ(leftOut, 0u);
        ASSERT_EQ(back.count(), 1u) << ReadBytes(dir.path("wide.obj"));
        // Six decimals hold each of these floats exactly.
        for (int k = 0; k < 3; ++k)
            for (int d = 0; d < 3; ++d)
                EXPECT_EQ(back.at(0).vertex(k)[d], list.at(0).vertex(k)[d]);
        // Vertices this far apart differ by more than a float holds; the
        // normal is still a unit vector.
        const float* n = back.at(0).normal;
        EXPECT_NEAR(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2], 1.0, 1e-6);
    }
}

} // namespace
