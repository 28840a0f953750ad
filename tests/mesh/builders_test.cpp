// The five builders and their dispatch on small meshes whose results can be
// written down: the order of the entities, the corners and directions they
// get, which vertices merge, and the polyface mesh's 16-bit limits.
#include "buildertest.h"

#include "mesh/importmethods.h"
#include "platform/win/progress.h"
#include "platform/win/winstr.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

using namespace buildertest;

namespace {

// Small whole numbers, which float and double both hold exactly. They lie far apart, so corners
// merge in these tests only where the same letter is repeated, or where a case adds a vertex close
// by on purpose.
const V a{1, 2, 3}, b{4, 2, 3}, c{1, 6, 3}, d{5, 7, 8};

// A method is accepted only as exactly one of the bits 1, 2, 4, 8 and 16. Combinations such as 3
// (1 and 2), 6 (2 and 4) and 31 (all five) are refused like 0 and unknown bits, with result 3 and
// the list left as it was.
TEST(EntityBuilder, DispatchesExactlyTheFiveMethods) {
    CQvTriangleList tris;
    fill(tris, {{a, b, c}});
    // The solid method gets its body from this module, so it has to outlive the loop.
    SolidModule module;
    struct Case {
        uint32_t method;
        int32_t result;
        const char* kind; // of the one new entity, null for none
    };
    const Case cases[] = {
        {1, 0, "AcDb3dSolid"},     {2, 0, "AcDbPolyFaceMesh"}, {4, 0, "AcDbFace"},
        {8, 0, "AcDbPoint"},       {16, 0, "AcDbLine"},        {0, 3, nullptr},
        {3, 3, nullptr},           {32, 3, nullptr},           {6, 3, nullptr},
        {0x80000000u, 3, nullptr}, {0xFFFFFFFFu, 3, nullptr},  {31, 3, nullptr},
    };
    for (const Case& k : cases) {
        OwnedEntities list;
        AcDbPoint* before = new AcDbPoint(AcGePoint3d(9, 9, 9));
        list.append(before);
        CQvEntityBuilder builder(list);
        EXPECT_EQ(builder.build(tris, k.method), k.result) << "method " << k.method;
        ASSERT_GE(list.count(), 1u);
        EXPECT_EQ(list.at(0), before) << "entities already listed stay first";
        if (k.kind == nullptr) {
            EXPECT_EQ(list.count(), 1u) << "method " << k.method;
            continue;
        }
        ASSERT_GE(list.count(), 2u) << "method " << k.method;
        AcDbEntity* made = list.at(1);
        // cast() gives null for an entity of another class, and !! turns the pointer into a bool.
        // The last branch takes any remaining kind as a line, so a new kind in the table needs its
        // own branch here.
        const bool right = std::string(k.kind) == "AcDb3dSolid" ? !!AcDb3dSolid::cast(made)
                           : std::string(k.kind) == "AcDbPolyFaceMesh"
                               ? !!AcDbPolyFaceMesh::cast(made)
                           : std::string(k.kind) == "AcDbFace"  ? !!AcDbFace::cast(made)
                           : std::string(k.kind) == "AcDbPoint" ? !!AcDbPoint::cast(made)
                                                                : !!AcDbLine::cast(made);
        EXPECT_TRUE(right) << "method " << k.method << " should make " << k.kind;
    }
}

TEST(EntityBuilder, AnEmptyTriangleListBuildsNothingWhateverTheMethod) {
    CQvTriangleList empty;
    SolidModule module;
    for (uint32_t method : {1u, 2u, 4u, 8u, 16u, 0u, 3u, 32u}) {
        OwnedEntities list;
        list.append(new AcDbPoint);
        CQvEntityBuilder builder(list);
        EXPECT_EQ(builder.build(empty, method), 3) << "method " << method;
        EXPECT_EQ(list.count(), 1u) << "method " << method;
    }
    // Calls the builders directly, past the dispatch, to show that each one refuses an empty list
    // by itself.
    for (auto fn : {&CQvEntityBuilder::buildSolid, &CQvEntityBuilder::buildPolyFaceMesh,
                    &CQvEntityBuilder::buildFaces, &CQvEntityBuilder::buildPoints,
                    &CQvEntityBuilder::buildLines}) {
        OwnedEntities list;
        CQvEntityBuilder builder(list);
        EXPECT_EQ((builder.*fn)(empty), 3);
        EXPECT_EQ(list.count(), 0u);
    }
}

// The same entity is listed, cleared, listed again and left in the list when that goes out of
// scope. If either clear() or the destructor deleted it, reading its position and the final delete
// would touch freed memory.
TEST(EntityList, NeverDeletesTheEntitiesItLists) {
    auto* p = new AcDbPoint(AcGePoint3d(1, 2, 3));
    {
        CQvEntityList list;
        EXPECT_EQ(list.chunkSize(), 2500000);
        list.append(p);
        list.clear();
        list.append(p);
    }
    EXPECT_TRUE(same(p->position(), AcGePoint3d(1, 2, 3)));
    delete p;
}

TEST(FacesBuilder, OneFacePerTriangleInOrderWithItsCornersDegenerateOnesToo) {
    // Extremes of float: a value near zero, a negative zero and one just under the largest finite
    // float. A face has to take them over as they are, without merging or dropping anything.
    const V tiny{1e-30f, -0.0f, 3.4e38f};
    const std::vector<std::array<V, 3>> tris = {{a, b, c}, {c, b, d}, {a, a, a},
                                                {a, b, a}, {a, b, c}, {tiny, a, tiny}};
    CQvTriangleList list;
    fill(list, tris);
    OwnedEntities entities;
    entities.append(new AcDbPoint);
    CQvEntityBuilder builder(entities);
    ASSERT_EQ(builder.buildFaces(list), 0);
    ASSERT_EQ(entities.count(), 1 + tris.size());
    for (size_t i = 0; i < tris.size(); ++i) {
        AcDbFace* f = AcDbFace::cast(entities.at(uint32_t(i + 1)));
        ASSERT_NE(f, nullptr);
        // A face has four corners, so the triangle's third corner fills both corner 2 and corner
        // 3. All four edges stay visible, including the zero-length one between those two.
        for (Adesk::UInt16 k = 0; k < 4; ++k) {
            AcGePoint3d p;
            ASSERT_EQ(f->getVertexAt(k, p), Acad::eOk);
            EXPECT_TRUE(same(p, pt(tris[i][k < 3 ? k : 2]))) << "face " << i << " corner " << k;
            bool visible = false;
            ASSERT_EQ(f->isEdgeVisibleAt(k, visible), Acad::eOk);
            EXPECT_TRUE(visible);
        }
    }
}

// A mesh large enough to be built on many threads comes out as one thread
// builds it: every triangle its face, in order, after what the list held,
// also when the list's chunks end inside the run.
TEST(FacesBuilder, AManyThreadBuildListsEveryFaceInTriangleOrder) {
    // The triangles fill four chunks of 65536 and part of a fifth. With entity chunks of 70001 and
    // three entities listed beforehand, the first entity boundary falls at triangle 69998, so the
    // boundaries of the two lists do not line up.
    constexpr uint32_t kTriangles = 300007;
    CQvTriangleList list(65536);
    // Every i here is below 2^24, so float(i) is exact and no two triangles are alike. A face in
    // the wrong place therefore shows up in its coordinates.
    for (uint32_t i = 0; i < kTriangles; ++i) {
        const float f = float(i);
        list.append(tri({f, 0.5f, -f}, {1, f, 2}, {f, f * 0.25f, 3}));
    }
    for (const int32_t chunk : {kEntityChunkSize, 70001}) {
        SCOPED_TRACE(chunk);
        OwnedEntities entities(chunk);
        for (int k = 0; k < 3; ++k)
            entities.append(new AcDbPoint);
        CQvEntityBuilder builder(entities);
        ASSERT_EQ(builder.buildFaces(list), 0);
        ASSERT_EQ(entities.count(), 3 + kTriangles);
        // Mismatches are counted and checked once, so that a broken order gives one failure
        // instead of hundreds of thousands.
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < kTriangles; ++i) {
            const AcDbFace* face = AcDbFace::cast(entities.at(3 + i));
            const CQvTriangle& t = list.at(i);
            AcGePoint3d p[4];
            // Once ok is false, the loop reads no further corner, which also keeps a null face
            // from being used.
            bool ok = face != nullptr;
            for (Adesk::UInt16 k = 0; ok && k < 4; ++k)
                ok = face->getVertexAt(k, p[k]) == Acad::eOk && same(p[k], t.point(k < 3 ? k : 2));
            wrong += ok ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// The indices come three to a triangle, in corner order, and count from 0 into points.
struct SharedCase {
    const char* name;
    std::vector<std::array<V, 3>> tris;
    std::vector<V> points;
    std::vector<int32_t> indices;
};

TEST(SolidBuilder, SharesEachVertexWithTheEarliestCornerEqualToIt) {
    // The offsets bracket the merging distance: 5e-11 merges, while 2e-7 and 1e-6 do not.
    // Neighbouring floats near 1 are about 1.2e-7 apart, so a gap of 5e-11 can only be written
    // close to zero, which is why near0 and near1 sit at the origin.
    const V near0{0, 0, 0}, near1{5e-11f, 0, 0}, off{1 + 1e-6f, 2, 3}, a2{1 + 2e-7f, 2, 3};
    // Corners of one triangle are not merged with each other: {a, a, a} gives three points. A
    // later triangle takes the earliest match. After {a, a, b} has made points 0, 1 and 2, the
    // triangle {b, c, a} finds b at 2, adds c as 3 and finds a at 0, not at 1.
    const SharedCase cases[] = {
        {"one triangle", {{a, b, c}}, {a, b, c}, {0, 1, 2}},
        {"a shared edge", {{a, b, c}, {c, b, d}}, {a, b, c, d}, {0, 1, 2, 2, 1, 3}},
        {"three equal corners", {{a, a, a}}, {a, a, a}, {0, 1, 2}},
        {"a repeated corner, then the vertex again",
         {{a, a, b}, {b, c, a}},
         {a, a, b, c},
         {0, 1, 2, 2, 3, 0}},
        {"1e-6 apart stay apart", {{a, b, c}, {off, b, c}}, {a, b, c, off}, {0, 1, 2, 3, 1, 2}},
        {"one float step apart stay apart",
         {{a, b, c}, {a2, c, b}},
         {a, b, c, a2},
         {0, 1, 2, 3, 2, 1}},
        {"5e-11 apart near the origin are one",
         {{near0, b, c}, {near1, c, d}},
         {near0, b, c, d},
         {0, 1, 2, 0, 2, 3}},
    };
    for (const SharedCase& k : cases) {
        CQvTriangleList list;
        fill(list, k.tris);
        AcArray<AcGePoint3d> points;
        AcArray<int32_t> indices;
        points.append(AcGePoint3d(7, 7, 7)); // emptied first
        CQvEntityBuilder::sharedVertices(list, points, indices);
        ASSERT_EQ(points.length(), int(k.points.size())) << k.name;
        for (int i = 0; i < points.length(); ++i)
            EXPECT_TRUE(same(points[i], pt(k.points[size_t(i)]))) << k.name << " point " << i;
        ASSERT_EQ(indices.length(), int(k.indices.size())) << k.name;
        for (int i = 0; i < indices.length(); ++i)
            EXPECT_EQ(indices[i], k.indices[size_t(i)]) << k.name << " index " << i;
        EXPECT_GE(indices.physicalLength(), int(3 * k.tris.size()));
    }
}

TEST(SolidBuilder, ListsOneSolidWithTheModulesBody) {
    CQvTriangleList list;
    fill(list, cube());
    SolidModule module;
    OwnedEntities entities;
    entities.append(new AcDbPoint);
    CQvEntityBuilder builder(entities);
    ASSERT_EQ(builder.buildSolid(list), 0);
    ASSERT_EQ(entities.count(), 2u);
    AcDb3dSolid* solid = AcDb3dSolid::cast(entities.at(1));
    ASSERT_NE(solid, nullptr);
    ASSERT_FALSE(solid->isNull());
    const std::vector<std::string> sat = solid->body()->satLines(700);
    size_t faces = 0, vertices = 0;
    // rfind with position 0 tests whether the line starts with the word, and the bool adds 0 or 1.
    // The space after the word keeps out longer record names that begin the same way. The number
    // of faces is left open; only the shared vertices are pinned down.
    for (const std::string& line : sat) {
        faces += line.rfind("face ", 0) == 0;
        vertices += line.rfind("vertex ", 0) == 0;
    }
    EXPECT_EQ(vertices, 8u) << "the cube's corners, shared";
    EXPECT_GT(faces, 0u);
}

// A solid needs the module's body: when the module is not loaded, has no
// such export, or makes no body, nothing is listed and the result says so.
TEST(SolidBuilder, WithoutABodyFromTheModuleNothingIsBuilt) {
    CQvTriangleList list;
    fill(list, cube());
    {
        // No test that ran earlier may leave the module loaded, or this block would not test its
        // absence.
        ASSERT_FALSE(acrxDynamicLinker->isModuleLoaded(u"AsdkHlrApi17.dbx"));
        OwnedEntities entities;
        CQvEntityBuilder builder(entities);
        EXPECT_EQ(builder.buildSolid(list), 3) << "module not loaded";
        EXPECT_EQ(entities.count(), 0u);
        EXPECT_FALSE(acrxDynamicLinker->isModuleLoaded(u"AsdkHlrApi17.dbx"))
            << "the builder does not load the module itself";
    }
    {
        // A library under the module's name that has no such export.
        namespace fs = std::filesystem;
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        const fs::path dir = fs::temp_directory_path() / ("bldtest-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Any loadable library without the export would do. It is copied under the module's own
        // file name because that is the name the module is known by.
        fs::copy_file("/lib/x86_64-linux-gnu/libutil.so.1", dir / "AsdkHlrApi17.dbx",
                      fs::copy_options::overwrite_existing);
        const std::u16string path = Utf8ToWide((dir / "AsdkHlrApi17.dbx").string());
        ASSERT_TRUE(acrxLoadModule(path, true));
        OwnedEntities entities;
        CQvEntityBuilder builder(entities);
        EXPECT_EQ(builder.buildSolid(list), 3) << "no export";
        EXPECT_EQ(entities.count(), 0u);
        // Unloaded before its file is removed, and before the next block needs the real module
        // under the same name.
        EXPECT_TRUE(acrxUnloadModule(path));
        fs::remove_all(dir);
    }
    {
        // The module makes no body of a triangle without area.
        SolidModule module;
        CQvTriangleList flat;
        // One triangle with three equal corners. The list is not empty, so the build gets past the
        // check for an empty list and fails only for want of a body.
        fill(flat, {{a, a, a}});
        OwnedEntities entities;
        CQvEntityBuilder builder(entities);
        EXPECT_EQ(builder.buildSolid(flat), 3) << "no body";
        EXPECT_EQ(entities.count(), 0u);
        // The same builder builds again once the mesh is good.
        EXPECT_EQ(builder.buildSolid(list), 0);
        EXPECT_EQ(entities.count(), 1u);
    }
}

// Vertex numbers in faces count from 1. The fourth is 0, which is no vertex number and marks the
// face as a triangle.
struct MeshCase {
    const char* name;
    std::vector<std::array<V, 3>> tris;
    std::vector<V> vertices;
    std::vector<std::array<int, 4>> faces;
};

// The last case traced: {a, a, b} adds vertices 1, 2 and 3, since equal corners of one triangle
// stay separate. Then {b, a, c} finds b at 3, finds a at its earliest number 1 and adds c as 4.
TEST(PolyFaceMeshBuilder, NumbersVerticesInOrderOfFirstAppearance) {
    const MeshCase cases[] = {
        {"one triangle", {{a, b, c}}, {a, b, c}, {{1, 2, 3, 0}}},
        {"a shared edge", {{a, b, c}, {c, b, d}}, {a, b, c, d}, {{1, 2, 3, 0}, {3, 2, 4, 0}}},
        {"two equal corners of one triangle",
         {{a, a, b}, {b, a, c}},
         {a, a, b, c},
         {{1, 2, 3, 0}, {3, 1, 4, 0}}},
    };
    for (const MeshCase& k : cases) {
        CQvTriangleList list;
        fill(list, k.tris);
        OwnedEntities entities;
        CQvEntityBuilder builder(entities);
        ASSERT_EQ(builder.buildPolyFaceMesh(list), 0) << k.name;
        ASSERT_EQ(entities.count(), 1u) << k.name;
        AcDbPolyFaceMesh* mesh = AcDbPolyFaceMesh::cast(entities.at(0));
        ASSERT_NE(mesh, nullptr) << k.name;
        const MeshContent m = meshOf(*mesh);
        ASSERT_EQ(m.vertices.size(), k.vertices.size()) << k.name;
        for (size_t i = 0; i < m.vertices.size(); ++i)
            EXPECT_TRUE(same(m.vertices[i], pt(k.vertices[i]))) << k.name << " vertex " << i;
        EXPECT_EQ(m.faces, k.faces) << k.name;
    }
}

TEST(PolyFaceMeshBuilder, TheClosedCubeHasEightVerticesAndTwelveFaces) {
    CQvTriangleList list;
    const auto tris = cube();
    fill(list, tris);
    OwnedEntities entities;
    CQvEntityBuilder builder(entities);
    ASSERT_EQ(builder.buildPolyFaceMesh(list), 0);
    const MeshContent m = meshOf(*AcDbPolyFaceMesh::cast(entities.at(0)));
    ASSERT_EQ(m.vertices.size(), 8u);
    ASSERT_EQ(m.faces.size(), 12u);
    // Goes from each face through its vertex numbers, less 1 for the vector, back to the
    // coordinates. This checks that the 36 corners still lead to the right places after merging
    // into 8 vertices, whatever order those are numbered in.
    for (size_t i = 0; i < 12; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(same(m.vertices[size_t(m.faces[i][k] - 1)], pt(tris[i][size_t(k)])))
                << "face " << i << " corner " << k;
}

// 12,000 triangles that share nothing: the vertices run out first, at the
// second corner of triangle 10,922, which gets no face.
TEST(PolyFaceMeshBuilder, StopsAtTheVertexLimit) {
    CQvTriangleList list;
    for (int i = 0; i < 12000; ++i)
        list.append(tri({float(i), 0, 1}, {float(i), 1, 2}, {float(i), 2, 3}));
    OwnedEntities entities;
    CQvEntityBuilder builder(entities);
    // A mesh cut short at a limit still counts as built: the result is 0 and the entity is listed.
    ASSERT_EQ(builder.buildPolyFaceMesh(list), 0);
    ASSERT_EQ(entities.count(), 1u);
    AcDbPolyFaceMesh* mesh = AcDbPolyFaceMesh::cast(entities.at(0));
    // 10,922 whole triangles use 3 * 10,922 = 32,766 vertices. One more still fits, the first
    // corner of the next triangle, and its second corner would be number 32,768.
    EXPECT_EQ(mesh->numVertices(), 32767);
    EXPECT_EQ(mesh->numFaces(), 10922);
    const MeshContent m = meshOf(*mesh);
    ASSERT_EQ(m.vertices.size(), 32767u);
    ASSERT_EQ(m.faces.size(), 10922u);
    // The last face is triangle 10,921, whose first corner has number 3 * 10,921 + 1 = 32,764.
    EXPECT_EQ(m.faces.back(), (std::array<int, 4>{32764, 32765, 32766, 0}));
    EXPECT_TRUE(same(m.vertices.back(), AcGePoint3d(10922, 0, 1)))
        << "the last vertex is the first corner of the triangle left out";
}

// 40,000 triangles of a grid with about 20,000 vertices: the faces run out
// first; triangle 32,767 gets no face, but the vertex it introduces stays.
TEST(PolyFaceMeshBuilder, StopsAtTheFaceLimit) {
    // 129 rows of 127 quads make 16,383, so that quad sits at x = 0, y = 129. Its first triangle,
    // number 32,766, gets the last face; its second one, 32,767, is the first to use the corner
    // (0, 130).
    constexpr int kWidth = 127; // quad 16,383 starts a row: its second triangle brings a vertex
    auto v = [](int x, int y) { return V{float(x), float(y), 0.5f}; };
    CQvTriangleList list;
    std::vector<std::array<V, 3>> tris;
    for (int q = 0; q < 20000; ++q) {
        const int x = q % kWidth, y = q / kWidth;
        tris.push_back({v(x, y), v(x + 1, y), v(x + 1, y + 1)});
        tris.push_back({v(x, y), v(x + 1, y + 1), v(x, y + 1)});
    }
    fill(list, tris);
    // Works out the expected vertices separately from the builder. Exact comparison is enough
    // because distinct grid corners are at least 1 apart. The loop includes triangle 32,767, since
    // its new vertex is kept although its face is not.
    std::set<std::array<float, 3>> seen;
    std::vector<V> order;
    for (size_t i = 0; i <= 32767; ++i)
        for (const V& p : tris[i])
            if (seen.insert(p).second)
                order.push_back(p);
    // Makes sure that the vertex limit is not what ends the build: 130 full rows of 128 corners
    // and two more come to 16,642.
    ASSERT_LT(order.size(), 32767u);
    ASSERT_TRUE(order.back() == v(0, 130));

    OwnedEntities entities;
    CQvEntityBuilder builder(entities);
    ASSERT_EQ(builder.buildPolyFaceMesh(list), 0);
    AcDbPolyFaceMesh* mesh = AcDbPolyFaceMesh::cast(entities.at(0));
    const MeshContent m = meshOf(*mesh);
    ASSERT_EQ(m.faces.size(), 32767u);
    ASSERT_EQ(m.vertices.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        ASSERT_TRUE(same(m.vertices[i], pt(order[i]))) << "vertex " << i;
    // Vertex numbers count from 1, so a last vertex in use would make the highest number equal to
    // order.size(). One less shows that no face refers to it.
    int highest = 0;
    for (size_t i = 0; i < m.faces.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(same(m.vertices[size_t(m.faces[i][k] - 1)], pt(tris[i][size_t(k)])));
            highest = std::max(highest, m.faces[i][k]);
        }
        ASSERT_EQ(m.faces[i][3], 0);
    }
    EXPECT_EQ(highest, int(order.size()) - 1) << "the last vertex belongs to no face";
}

// The ends of a line are listed as start and end, and the tests compare them in that order.
struct PointsLinesCase {
    const char* name;
    std::vector<std::array<V, 3>> tris;
    std::vector<V> points;
    std::vector<std::array<V, 2>> lines;
};

TEST(PointAndLineBuilders, OneEntityPerDistinctVertexAndEdgeAsFirstMet) {
    const V off{1 + 1e-6f, 2, 3};
    // An edge met again in a later triangle gives no second line, whichever way it runs: after b
    // to c, the edge c to b of {c, b, d} adds nothing. Edges of one triangle are not matched with
    // each other, so {a, a, b} keeps both a to b and b to a. The zero-length edge of {a, a, c} is
    // the one already listed.
    const PointsLinesCase cases[] = {
        {"one triangle", {{a, b, c}}, {a, b, c}, {{a, b}, {b, c}, {c, a}}},
        {"a shared edge, met reversed",
         {{a, b, c}, {c, b, d}},
         {a, b, c, d},
         {{a, b}, {b, c}, {c, a}, {b, d}, {d, c}}},
        {"a lone triangle with two equal corners",
         {{a, a, b}},
         {a, a, b},
         {{a, a}, {a, b}, {b, a}}},
        {"two equal corners, then the zero-length edge again",
         {{a, a, b}, {a, a, c}},
         {a, a, b, c},
         {{a, a}, {a, b}, {b, a}, {a, c}, {c, a}}},
        {"1e-6 apart stay apart",
         {{a, b, c}, {off, b, c}},
         {a, b, c, off},
         {{a, b}, {b, c}, {c, a}, {off, b}, {c, off}}},
        {"the same triangle twice", {{a, b, c}, {b, c, a}}, {a, b, c}, {{a, b}, {b, c}, {c, a}}},
    };
    for (const PointsLinesCase& k : cases) {
        CQvTriangleList list;
        fill(list, k.tris);
        OwnedEntities points, lines;
        // Each list starts with an unrelated entity, which shows that the builders append. The
        // results are therefore read from index 1.
        points.append(new AcDbPoint);
        lines.append(new AcDbPoint);
        ASSERT_EQ(CQvEntityBuilder(points).buildPoints(list), 0) << k.name;
        ASSERT_EQ(CQvEntityBuilder(lines).buildLines(list), 0) << k.name;
        const auto gotPoints = pointsOf(points, 1);
        ASSERT_EQ(gotPoints.size(), k.points.size()) << k.name;
        for (size_t i = 0; i < gotPoints.size(); ++i)
            EXPECT_TRUE(same(gotPoints[i], pt(k.points[i]))) << k.name << " point " << i;
        const auto gotLines = linesOf(lines, 1);
        ASSERT_EQ(gotLines.size(), k.lines.size()) << k.name;
        for (size_t i = 0; i < gotLines.size(); ++i) {
            // Start and end are compared separately, so a line has to keep the direction in which
            // its edge was first met.
            EXPECT_TRUE(same(gotLines[i].s, pt(k.lines[i][0]))) << k.name << " line " << i;
            EXPECT_TRUE(same(gotLines[i].e, pt(k.lines[i][1]))) << k.name << " line " << i;
        }
    }
}

TEST(PointAndLineBuilders, TheClosedCubeHasEightPointsAndEighteenLines) {
    CQvTriangleList list;
    fill(list, cube());
    OwnedEntities points, lines;
    ASSERT_EQ(CQvEntityBuilder(points).buildPoints(list), 0);
    ASSERT_EQ(CQvEntityBuilder(lines).buildLines(list), 0);
    EXPECT_EQ(points.count(), 8u);
    // Twelve triangles have 36 sides and each side is shared by two of them, which leaves 18
    // lines: the 12 edges of the cube and one diagonal for each of its 6 faces.
    ASSERT_EQ(lines.count(), 18u);
    int edges = 0, diagonals = 0;
    std::set<std::pair<std::array<double, 3>, std::array<double, 3>>> unique;
    for (const LineEnds& l : linesOf(lines)) {
        const double len = l.s.distanceTo(l.e);
        edges += std::fabs(len - 1) < 1e-12;
        diagonals += std::fabs(len - std::sqrt(2.0)) < 1e-12;
        std::array<double, 3> s{l.s.x, l.s.y, l.s.z}, e{l.e.x, l.e.y, l.e.z};
        // The smaller end goes first, so a line and its reverse count as one. 18 entries then
        // prove that no edge was listed twice.
        unique.insert(s < e ? std::make_pair(s, e) : std::make_pair(e, s));
    }
    EXPECT_EQ(edges, 12);
    EXPECT_EQ(diagonals, 6);
    EXPECT_EQ(unique.size(), 18u);
}

// Every method tells a program's meter how far it got, counted in the
// triangles it works through, so that a long import shows its progress.
TEST(EntityBuilder, EveryMethodReportsItsProgressInTriangles) {
    // Keeps every report for checking after the build. The meter is not passed to the builder: it
    // receives the reports merely by existing while build() runs, so it has to be declared before
    // that call.
    struct Reports : cadprogress::Meter {
        std::vector<std::array<uint64_t, 2>> got;
        std::vector<std::u16string> stages;
        void report(const char16_t* stage, uint64_t done, uint64_t total,
                    bool bytes) noexcept override {
            EXPECT_FALSE(bytes);
            stages.emplace_back(stage);
            got.push_back({done, total});
        }
    };
    // A flat grid of 70,000 triangles, more than one report's block.
    constexpr uint32_t kCount = 70000;
    CQvTriangleList list;
    // 250 quads make a row of 500 triangles, and there are 140 rows. Triangle 501, for instance,
    // has x = 250 % 250 = 0 and y = 1, and is the second half of that quad. The two halves share
    // the diagonal from (x + 1, y) to (x, y + 1).
    for (uint32_t i = 0; i < kCount; ++i) {
        const float x = float(i / 2 % 250), y = float(i / 500);
        if (i % 2 == 0)
            list.append(tri({x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}));
        else
            list.append(tri({x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}));
    }
    SolidModule module;
    for (const CQvImportMethod& m : kQvImportMethods) {
        SCOPED_TRACE(m.option);
        // The polyface mesh stops at its face limit and counts against it.
        const uint64_t total = m.build == &CQvEntityBuilder::buildPolyFaceMesh
                                   ? uint64_t(AcDbPolyFaceMesh::kMaxFaces)
                                   : kCount;
        // The list and the meter are made anew for each method, so the reports of one build are
        // not mixed with those of the next.
        OwnedEntities entities;
        Reports meter;
        ASSERT_EQ(CQvEntityBuilder(entities).build(list, m.flag), 0);
        ASSERT_GE(meter.got.size(), 2u);
        for (size_t k = 0; k < meter.got.size(); ++k) {
            EXPECT_EQ(meter.stages[k], u"building");
            EXPECT_EQ(meter.got[k][1], total);
            // The count rises strictly from report to report and stays below the total, so the end
            // of the stage is not reported as a full count.
            EXPECT_LT(meter.got[k][0], total);
            if (k > 0) {
                EXPECT_GT(meter.got[k][0], meter.got[k - 1][0]);
            }
        }
    }
}

} // namespace
