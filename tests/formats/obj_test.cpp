#include "tests/formats/formatfiles.h"

#include <gtest/gtest.h>

namespace {

using Corners = std::array<int, 3>;

const float kP[][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {2, 0, 0}}; // 1, 2 and 7 are collinear
const std::string kPoints = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 2 0 0\n";

// Triangles over the points, numbered from 1, with their normals computed.
std::vector<TriBits> Expected(const std::vector<Corners>& corners, const float (*p)[3] = kP) {
    std::vector<TriBits> out;
    for (const Corners& c : corners) {
        CQvTriangle t{};
        float* v[3] = {t.v1, t.v2, t.v3};
        for (int k = 0; k < 3; ++k)
            for (int d = 0; d < 3; ++d)
                v[k][d] = p[c[size_t(k)] - 1][d];
        EXPECT_TRUE(t.computeNormal());
        out.push_back(BitsOf(t));
    }
    return out;
}

std::vector<TriBits> ReadObjBits(const std::u16string& path) {
    CQvTriangleList list;
    list.append(Tri({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1})); // ReadObj starts afresh
    EXPECT_EQ(ReadObj(list, path), 0);
    return BitsOf(list);
}

// Every file is read as 8-bit text and as the same text in UTF-16, which takes the wide
// line path; both must agree.
std::vector<TriBits> ReadBothWays(const std::string& text) {
    ScratchDir dir;
    std::vector<TriBits> eight = ReadObjBits(dir.write("a.obj", text));
    EXPECT_EQ(ReadObjBits(dir.write("w.obj", Utf16FromAnsi(text))), eight)
        << "UTF-16 reads differently";
    return eight;
}

TEST(Obj, FacesBecomeTriangles) {
    struct Case {
        const char* what;
        std::string faces;
        std::vector<Corners> triangles;
    };
    const Case cases[] = {
        {"triangle", "f 1 2 3\n", {{1, 2, 3}}},
        {"quad as a fan", "f 1 2 3 4\n", {{1, 2, 3}, {1, 3, 4}}},
        {"pentagon", "f 1 2 3 4 5\n", {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}}},
        {"texture and normal numbers", "f 5/1/2 6//3 1/4\n", {{5, 6, 1}}},
        {"negative numbers", "f -3 -2 -1\n", {{5, 6, 7}}},
        {"continued line", "f 1 2 \\\n3 4\n", {{1, 2, 3}, {1, 3, 4}}},
        {"continued twice", "f 1\\\n 2 \\\n3\n", {{1, 2, 3}}},
        {"collinear corners dropped", "f 1 2 7\nf 1 7 2 3\n", {{1, 2, 3}}},
        {"coincident corners dropped", "f 1 1 2\n", {}},
        {"other keywords and comments",
         "vn 0 0 1\nvt 0 0\ng group\no object\nusemtl red\nmtllib a.mtl\ns 1\n# f 1 2 3\nf 1 2 "
         "3\n",
         {{1, 2, 3}}},
        {"numbers out of range", "f 0 1 2\nf 1 2 8\nf -8 1 2\nf 1 2 99999999999\n", {}},
        {"out-of-range corner drops only its triangles", "f 1 2 3 9 4\n", {{1, 2, 3}}},
        {"tabs, capitals, CR LF", "F\t1\t2\t3\r\n", {{1, 2, 3}}},
        {"runs of spaces", "f 1  2   3 \n", {{1, 2, 3}}},
        {"tokens without a number skipped", "f 1 x 2 3\nf a b c\nf 1 2\n", {{1, 2, 3}}},
        {"short v line adds no point", "v 9 9\nf -1 -2 -3\n", {{7, 6, 5}}},
        {"blank and space-only lines", "\n   \nf 1 2 3\n\n", {{1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadBothWays(kPoints + c.faces), Expected(c.triangles));
    }
}

TEST(Obj, VerticesAreNumberedAcrossTheFile) {
    const std::string text = "o first\n"
                             "v 0 0 0\nv 1 0 0\nv 1 1 0\n"
                             "f 1 2 3\n"
                             "o second\n"
                             "v 0 0 1\nv 1 0 1\nv 1 1 1\n"
                             "f 4 5 6\n"
                             "f -3 -2 -1\n"
                             "f 1 2 3\n"
                             "v 5 5 5\n"
                             "f -3 -2 -1\n"
                             "f 7 8 9\n";
    const float p[][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1},
                          {1, 0, 1}, {1, 1, 1}, {5, 5, 5}};
    EXPECT_EQ(ReadBothWays(text),
              Expected({{1, 2, 3}, {4, 5, 6}, {4, 5, 6}, {1, 2, 3}, {5, 6, 7}}, p));
}

TEST(Obj, WritesSharedVertices) {
    CQvTriangleList list;
    list.append(Tri({9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}));
    list.append(Tri({9, 9, 9}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0.5f}));
    ScratchDir dir;
    ASSERT_EQ(WriteObj(list, dir.wpath("out.obj")), 0);
    EXPECT_EQ(ReadBytes(dir.path("out.obj")), "v 0.000000 0.000000 0.000000\r\n"
                                              "v 1.000000 0.000000 0.000000\r\n"
                                              "v 1.000000 1.000000 0.000000\r\n"
                                              "v 0.000000 1.000000 0.500000\r\n"
                                              "\r\n"
                                              "f 1 2 3\r\n"
                                              "f 1 3 4\r\n");
}

TEST(Obj, EmptyListWritesAnEmptyFile) {
    CQvTriangleList list;
    ScratchDir dir;
    ASSERT_EQ(WriteObj(list, dir.wpath("out.obj")), 0);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::exists(dir.path("out.obj")));
    EXPECT_EQ(std::filesystem::file_size(dir.path("out.obj"), ec), 0u);
}

TEST(Obj, RoundTripRoundsToSixDecimals) {
    const CQvTriangle written[] = {
        Tri({0, 0, 0}, {1.0f / 3, -2.0f / 3, 12345.678f}, {1, 0, 0}, {0, 1, 0.1f}),
        Tri({0, 0, 0}, {1, 0, 0}, {-7.0000005f, 3.25f, 1e6f}, {0, 1, 0.1f}),
        // Collapses to one point at six decimals: dropped when read back.
        Tri({0, 0, 1}, {0.1f, 0.1f, 0.1f}, {0.1000001f, 0.1f, 0.1f}, {0.1f, 0.1000002f, 0.1f}),
        Tri({0, 0, 0}, {-1e-3f, 2e-6f, 5}, {1, 0, 0}, {-7.0000005f, 3.25f, 1e6f}),
    };
    CQvTriangleList list;
    for (const CQvTriangle& t : written)
        list.append(t);
    ScratchDir dir;
    ASSERT_EQ(WriteObj(list, dir.wpath("out.obj")), 0);

    std::vector<TriBits> expected;
    for (const CQvTriangle& t : written) {
        CQvTriangle r = t;
        float* v[3] = {r.v1, r.v2, r.v3};
        for (float* p : v)
            for (int d = 0; d < 3; ++d) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%f", double(p[d]));
                p[d] = std::strtof(buf, nullptr);
            }
        if (r.computeNormal())
            expected.push_back(BitsOf(r));
    }
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(ReadObjBits(dir.wpath("out.obj")), expected);
}

} // namespace
