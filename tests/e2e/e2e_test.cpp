// cadhost and meshport as a user runs them, with MESHPORT loaded; every
// drawing is read back by ezdxf.
#include "tests/e2e/processrun.h"
#include "tests/platform/db/jsonlite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

namespace fs = std::filesystem;
using Tri = std::array<std::array<float, 3>, 3>;

// Two triangles of the unit square: 4 distinct vertices, 5 distinct edges.
const std::vector<Tri> kSquare = {{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
                                  {{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}};
// Its corners lie on the x, y and z axes at distances 1, 2 and 3, so a swapped corner, a swapped
// axis or a lost shift each gives different coordinates after a UCS change.
const std::vector<Tri> kOne = {{{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}}};

void WriteAscii(const fs::path& p, const std::vector<Tri>& tris) {
    std::string s = "solid test\n";
    for (const Tri& t : tris) {
        s += " facet normal 0 0 1\n  outer loop\n";
        for (const auto& v : t)
            s += "   vertex " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
                 std::to_string(v[2]) + "\n";
        s += "  endloop\n endfacet\n";
    }
    proc::WriteAll(p, s + "endsolid test\n");
}

// Builds the binary STL layout: 80 header bytes, a four-byte count, then 50 bytes per triangle, so
// kSquare takes 84 + 50 x 2 = 184 bytes. The header is all blanks and so does not begin with
// `solid`, the word an ASCII file starts with. Count and floats are copied as they lie in memory,
// which matches the format's little-endian order on a little-endian machine.
void WriteBinary(const fs::path& p, const std::vector<Tri>& tris) {
    std::string s(80, ' ');
    const uint32_t n = static_cast<uint32_t>(tris.size());
    s.append(reinterpret_cast<const char*>(&n), 4);
    for (const Tri& t : tris) {
        const float normal[3] = {0, 0, 1};
        s.append(reinterpret_cast<const char*>(normal), 12);
        for (const auto& v : t)
            s.append(reinterpret_cast<const char*>(v.data()), 12);
        // The two attribute bytes that end a record: 12 for the normal, 36 for the corners and
        // these 2 make 50. Without them the size would not agree with the count.
        s.append(2, '\0');
    }
    proc::WriteAll(p, s);
}

// GoogleTest builds a new fixture object for each test, so each test has its own scratch member.
// Runs within one test share that folder, and with it the settings an earlier run left there.
class EndToEnd : public ::testing::Test {
protected:
    // The settings folder lies inside the scratch folder, so what a run remembers, such as the
    // last method, reaches later runs of the same test and not the user's own settings. The opener
    // path names a file that does not exist until a test writes one there. The map is built anew
    // on each call, so a test may change its copy.
    std::map<std::string, std::string> env() {
        return {{"XDG_CONFIG_HOME", (scratch / "config").string()},
                {"CADHOST_OPENER", (scratch / "opener").string()},
                {"CADHOST_COMMON_FILES", ""}};
    }
    // The program and its subcommand go in front of the caller's arguments. The run starts in the
    // scratch folder, which is why tests can pass bare names such as "one.stl" and then look for
    // the result under scratch.
    proc::Result meshport(std::vector<std::string> args) {
        args.insert(args.begin(), {MESHPORT_BIN, "import"});
        return proc::Run(args, env(), scratch.path());
    }
    // Runs in the same folder and with the same settings as meshport(), so a test can mix both
    // programs and have them share what is remembered.
    proc::Result cadhost(std::vector<std::string> args) {
        args.insert(args.begin(), CADHOST_BIN);
        return proc::Run(args, env(), scratch.path());
    }
    // ezdxf's report of the drawing; fails the test when ezdxf objects.
    Json read(const fs::path& dxf) {
        const auto r =
            proc::Run({DXFCHECK_PYTHON, DXFCHECK_SCRIPT, dxf.string()}, {}, scratch.path());
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros need a function that
        // returns void. The test is marked as failed here and the caller goes on with an empty
        // Json.
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        return r.status == 0 ? Json::parse(r.out) : Json();
    }
    // Counts the model space entities by type name, so a comparison with a map checks both the
    // kinds and the numbers, and an unexpected extra type fails it too. A report that is no
    // object, as read() returns after a failure, gives an empty map; that cannot hide the failure
    // from a case that expects an empty drawing, since read() has already recorded it.
    static std::map<std::string, int> types(const Json& report) {
        std::map<std::string, int> n;
        if (report.type != Json::Object)
            return n;
        for (const Json& e : report["modelspace"].arr)
            ++n[e["type"].str];
        return n;
    }
    std::string menuBar() { return cadhost({"-c", "MENUBAR"}).out; }
    proc::Scratch scratch;
};

TEST_F(EndToEnd, EveryMethodOnBinaryAndAsciiFiles) {
    WriteAscii(scratch / "square.stl", kSquare);
    WriteBinary(scratch / "square-bin.stl", kSquare);
    // The expected counts follow from kSquare: two triangles give two faces, their six corners are
    // four distinct points, and their six sides are five lines because the diagonal is shared. A
    // mesh or a solid is a single entity whatever its number of triangles.
    const struct {
        const char* create;
        std::map<std::string, int> entities;
    } cases[] = {
        {"faces", {{"3DFACE", 2}}},      {"points", {{"POINT", 4}}},  {"lines", {{"LINE", 5}}},
        {"polyface", {{"POLYLINE", 1}}}, {"solid", {{"3DSOLID", 1}}},
    };
    // Both files hold the same mesh, so one table serves both formats. The second round writes
    // over the drawings of the first, which have the same names.
    for (const char* file : {"square.stl", "square-bin.stl"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(file) + " " + c.create);
            const fs::path out = scratch / (std::string(c.create) + ".dxf");
            const auto r = meshport({file, "--create", c.create, "-o", out.string()});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const Json report = read(out);
            EXPECT_EQ(types(report), c.entities);
            // The entity count alone would not show whether corners are shared: the mesh must hold
            // 4 vertices, not the 6 that two separate triangles would bring.
            if (std::string(c.create) == "polyface") {
                const Json& mesh = report["modelspace"][0];
                EXPECT_EQ(mesh["points"].size(), 4u);
                EXPECT_EQ(mesh["faces"].size(), 2u);
            }
        }
}

TEST_F(EndToEnd, EntitiesArePlacedInTheCurrentUcsOnTheCurrentLayer) {
    WriteAscii(scratch / "one.stl", kOne);
    const struct {
        std::vector<std::string> options;
        // A rotation of 90 degrees about Z takes (x, y) to (-y, x), so (1, 0, 0) becomes (0, 1, 0)
        // and (0, 2, 0) becomes (-2, 0, 0). With the origin at x = 10 as well, these end at (10,
        // 1, 0) and (8, 0, 0): the rotation turns about the new origin, not about the world's.
        std::array<double, 9> corners; // world coordinates of the three corners
        const char* layer;
    } cases[] = {
        {{}, {1, 0, 0, 0, 2, 0, 0, 0, 3}, "0"},
        {{"--ucs-origin", "10,0,0"}, {11, 0, 0, 10, 2, 0, 10, 0, 3}, "0"},
        {{"--ucs-rotate-z", "90"}, {0, 1, 0, -2, 0, 0, 0, 0, 3}, "0"},
        {{"--ucs-origin", "10,0,0", "--ucs-rotate-z", "90", "--layer", "Mesh parts"},
         {10, 1, 0, 8, 0, 0, 10, 0, 3},
         "Mesh parts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = {"one.stl", "--create", "faces", "-o", "one.dxf"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = meshport(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Json report = read(scratch / "one.dxf");
        // ASSERT stops the test before the lines below index an entity that might not be there.
        ASSERT_EQ(report["modelspace"].size(), 1u);
        const Json& face = report["modelspace"][0];
        EXPECT_EQ(face["layer"].str, c.layer);
        // The nine numbers are stored corner by corner: corner 1, axis 0 is corners[3], the -2 of
        // the rotated case. The tolerance allows for the rounding of the sine and cosine of 90
        // degrees.
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(face["points"][v][k].num, c.corners[v * 3 + k], 1e-9)
                    << "corner " << v << " axis " << k;
    }
}

TEST_F(EndToEnd, NothingImportedWritesNothingAndSaysWhy) {
    proc::WriteAll(scratch / "notes.stl", "hello, this is not a mesh\n");
    proc::WriteAll(scratch / "empty.stl", "solid empty\nendsolid empty\n");
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missing.stl", "file not found"},
        {"notes.stl",
         "not an STL file: the first line does not start with `solid`; found `hello,`"},
        {"empty.stl", "no triangles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Written again in each round, so the check that the old content survived does not depend
        // on what the round before did to the file.
        proc::WriteAll(scratch / "keep.dxf", "the old drawing");
        // The whole of standard error is compared, so a second message or a missing line end fails
        // too. The file is tried once with a drawing that already exists and once with a name that
        // does not, because a failed import must neither replace the one nor create the other.
        const auto r = meshport({c.file, "--create", "faces", "-o", "keep.dxf"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("meshport: ") + c.file + ": " + c.reason + "\n");
        EXPECT_EQ(proc::ReadAll(scratch / "keep.dxf"), "the old drawing");
        const auto fresh = meshport({c.file, "--create", "faces", "-o", "new.dxf"});
        EXPECT_EQ(fresh.status, 1);
        EXPECT_FALSE(fs::exists(scratch / "new.dxf"));
        EXPECT_EQ(fresh.out, "");
    }
    // A host command that failed on the way is the one line's reason.
    WriteAscii(scratch / "one.stl", kOne);
    // Here the mesh itself is good and the layer name is what fails. keep.dxf still holds the text
    // the last round of the loop wrote, which the final check relies on.
    const auto r = meshport({"one.stl", "--layer", "a<b", "-o", "keep.dxf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "meshport: one.stl: the host reported an error: LAYER: Invalid layer name \"a<b\".\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(proc::ReadAll(scratch / "keep.dxf"), "the old drawing");
}

// A file that came in partly, or not at all, or of which no solid could be
// made: import says what happened in one line, and saves only what it made.
TEST_F(EndToEnd, ImportSaysWhatTheReadMetAndWhyNoSolidCameOfIt) {
    WriteAscii(scratch / "square.stl", kSquare);
    const std::string whole = proc::ReadAll(scratch / "square.stl");
    // Cut after the second facet's first vertex line (line 11 of 16).
    size_t cut = 0;
    // Each pass moves cut just behind the next line end, so after eleven passes it is the length
    // of the first eleven lines: the solid line, seven lines of facet 1, then `facet`, `outer
    // loop` and one vertex of facet 2.
    for (int line = 0; line < 11; ++line)
        cut = whole.find('\n', cut) + 1;
    proc::WriteAll(scratch / "cut.stl", whole.substr(0, cut));
    WriteBinary(scratch / "extra.stl", kSquare);
    // One byte more than the 184 that a count of two calls for. The reader has to refuse the whole
    // file rather than take the two complete records, hence status 1 below.
    proc::WriteAll(scratch / "extra.stl", proc::ReadAll(scratch / "extra.stl") + "x");
    std::vector<Tri> flat = kSquare;
    // Three different corners on the x axis, so the triangle has no area and no plane. It is added
    // behind the square for flat.stl and stands alone in sliver.stl, which separates a solid with
    // one triangle missing from no solid at all.
    flat.push_back({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}});
    WriteBinary(scratch / "flat.stl", flat);
    WriteBinary(scratch / "sliver.stl", {flat.back()});
    // The two flat.stl rows differ in the method alone: as a solid the sliver is reported and left
    // out, as faces it passes without a word. The four free edges are the outline of the square;
    // the diagonal belongs to both triangles and is not free.
    const struct {
        const char* file;
        const char* create;
        int status;
        std::string err;
    } cases[] = {
        {"cut.stl", "faces", 0,
         "meshport: cut.stl: warning: the file ends inside facet 2 (expected `vertex` and three "
         "numbers after line 11): that facet was left out; 1 of 2 facets read\n"},
        {"extra.stl", "faces", 1,
         "meshport: extra.stl: not an STL file: as binary STL, size 185 is not 84 + 50 x 2 = 184 "
         "(1 byte past the last record)\n"},
        // The sliver is left out of the solid; the square alone is a sheet.
        {"flat.stl", "solid", 0,
         "meshport: flat.stl: 1 of 3 triangles left out of the solid: 1 with corners on one "
         "line\nmeshport: flat.stl: the mesh is open: 4 free edges; the solid encloses no "
         "volume\n"},
        {"sliver.stl", "solid", 1,
         "meshport: sliver.stl: nothing was imported: no triangle has a face to give the solid "
         "(1 with corners on one line)\n"},
        {"flat.stl", "faces", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.create);
        // The cases share one output name. Without this, a case that must write nothing would find
        // the drawing of the case before it.
        fs::remove(scratch / "out.dxf");
        const auto r = meshport({c.file, "--create", c.create, "-o", "out.dxf"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // A drawing exists exactly when the status is 0; this includes cut.stl, where one of two
        // facets was read and saved with a warning.
        EXPECT_EQ(fs::exists(scratch / "out.dxf"), c.status == 0);
    }
}

TEST_F(EndToEnd, APolyfaceMeshBeyondItsLimitsSaysHowManyTrianglesItLeftOut) {
    // A 130 by 130 grid: 16,900 vertices and 33,282 triangles, more faces
    // than a mesh can number.
    std::vector<Tri> grid;
    // 129 cells a side with two triangles each make 129 x 129 x 2 = 33,282 triangles. The 16,900
    // vertices stay below the limit of 32,767, so the faces alone exceed it, and 33,282 - 32,767 =
    // 515 are left out.
    for (int y = 0; y < 129; ++y)
        for (int x = 0; x < 129; ++x) {
            const float x0 = float(x), x1 = float(x + 1), y0 = float(y), y1 = float(y + 1);
            grid.push_back({{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}}});
            grid.push_back({{{x0, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}});
        }
    WriteBinary(scratch / "grid.stl", grid);
    const auto r = meshport({"grid.stl", "--create", "polyface", "-o", "grid.dxf"});
    // Leaving triangles out is a note and not a failure: the status stays 0 and the drawing is
    // written with a full mesh.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "meshport: grid.stl: 515 of 33282 triangles left out: a polyface mesh holds "
                     "at most 32767 vertices and 32767 faces\n");
    const Json report = read(scratch / "grid.dxf");
    ASSERT_EQ(report["modelspace"].size(), 1u);
    EXPECT_EQ(report["modelspace"][0]["faces"].size(), 32767u);
}

// The unit cube, every triangle wound counter-clockwise seen from outside.
std::vector<Tri> Cube() {
    // The bits of a corner's number are its coordinates, lowest bit for x, then y, then z: corner
    // 5 is binary 101 and so lies at (1, 0, 1).
    auto c = [](int i) {
        return std::array<float, 3>{float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
    };
    // Two triangles a side, in the order z = 0, z = 1, y = 0, y = 1, x = 0, x = 1. The first, 0 2
    // 3, runs (0,0,0), (0,1,0), (1,1,0), whose normal points to -z, away from the cube. A change
    // here must keep that direction on all sides, and the open-mesh test relies on which triangle
    // comes last.
    const int idx[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                       2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    std::vector<Tri> t;
    for (int i = 0; i < 36; i += 3)
        t.push_back({c(idx[i]), c(idx[i + 1]), c(idx[i + 2])});
    return t;
}

// The faces of the drawing's one solid, counted in its SAT text as ezdxf
// decodes it.
int SolidFaces(const Json& report) {
    int n = 0;
    // rfind with position 0 asks whether the line starts with the text, and the comparison adds 1
    // or 0. The blank after the word keeps out longer words that begin the same way. The drawing's
    // first entity has to be the solid, which the caller checks beforehand.
    for (const Json& line : report["modelspace"][0]["sat"].arr)
        n += line.str.rfind("face ", 0) == 0;
    return n;
}

TEST_F(EndToEnd, TheSolidLeavesSliversOutAndSaysWhy) {
    // The first has two equal corners and is reported as merged corners; the other two count as
    // lying on one line. The needle's height of 1e-30 is not zero as a float, so a plain test for
    // zero height would let it through. It survives because the file is written as binary.
    const std::vector<Tri> slivers = {
        {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}},      // two corners at one point
        {{{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}}},   // on one line
        {{{0, 0, 0}, {1, 0, 0}, {3, 1e-30f, 0}}}, // a needle, on one line but for a hair
    };
    std::vector<Tri> mesh = Cube();
    // The slivers go in after the fifth triangle, so good triangles follow them and the reader of
    // the mesh has to skip them and carry on. 12 + 3 = 15 triangles, of which 12 become faces of
    // the solid.
    mesh.insert(mesh.begin() + 5, slivers.begin(), slivers.end());
    WriteBinary(scratch / "cube.stl", mesh);
    WriteBinary(scratch / "slivers.stl", slivers);
    std::vector<Tri> open = Cube();
    // Takes away one half of the x = 1 side. Its three edges are left with one triangle each,
    // which gives the 3 free edges and the 11 faces expected below.
    open.pop_back();
    WriteBinary(scratch / "open.stl", open);
    const struct {
        const char* file;
        int status;
        std::string err;
        int faces; // of the solid, when one is made
    } cases[] = {
        {"cube.stl", 0,
         "meshport: cube.stl: 3 of 15 triangles left out of the solid: 1 with merged corners, 2 "
         "with corners on one line\n",
         12},
        {"slivers.stl", 1,
         "meshport: slivers.stl: nothing was imported: no triangle has a face to give the solid (1 "
         "with merged corners, 2 with corners on one line)\n",
         0},
        {"open.stl", 0,
         "meshport: open.stl: the mesh is open: 3 free edges; the solid encloses no volume\n", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove(scratch / "out.dxf");
        const auto r = meshport({c.file, "--create", "solid", "-o", "out.dxf"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        // With no drawing to read, the rest of the round does not apply; calling read() on a
        // missing file would fail the test.
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(scratch / "out.dxf"));
            continue;
        }
        const Json report = read(scratch / "out.dxf");
        EXPECT_EQ(types(report), (std::map<std::string, int>{{"3DSOLID", 1}}));
        // The solid keeps one face per triangle: the closed cube counts 12, not the 6 that joining
        // the flat pairs would give.
        EXPECT_EQ(SolidFaces(report), c.faces);
    }
}

// The first run has to come first and succeed, since it is what stores "points" in the settings
// folder both runs share. The second names no method, and the four points show that the stored one
// was taken.
TEST_F(EndToEnd, TheRememberedMethodIsUsedWithoutCreate) {
    WriteAscii(scratch / "square.stl", kSquare);
    ASSERT_EQ(meshport({"square.stl", "--create", "points", "-o", "a.dxf"}).status, 0);
    ASSERT_EQ(meshport({"square.stl", "-o", "b.dxf"}).status, 0);
    EXPECT_EQ(types(read(scratch / "b.dxf")), (std::map<std::string, int>{{"POINT", 4}}));
}

TEST_F(EndToEnd, CancelAndRefusedAppendsLeaveTheDrawingEmpty) {
    WriteBinary(scratch / "square.stl", kSquare);
    const std::string file = (scratch / "square.stl").string();
    // Throw 1 lets one append through before the exception, so one face stays in the drawing: what
    // was placed before the failure is not taken back. The last case sets the refusal and lifts it
    // in one script, which shows that the earlier empty drawings come from the fault and not from
    // the set-up.
    const struct {
        const char* what;
        std::string commands;
        std::map<std::string, int> entities;
    } cases[] = {
        {"cancel at the method", "MESHPORT *Cancel*", {}},
        {"cancel at the file", "MESHPORT \"Set of faces\" *Cancel*", {}},
        {"empty file name", "MESHPORT \"Set of faces\" \"\"", {}},
        {"every append refused (faces)",
         "APPENDFAULT All MESHPORT \"Set of faces\" \"" + file + "\"",
         {}},
        {"every append refused (mesh)",
         "APPENDFAULT All MESHPORT \"Polyface mesh\" \"" + file + "\"",
         {}},
        {"an exception after one append",
         "APPENDFAULT Throw 1 MESHPORT \"Set of faces\" \"" + file + "\"",
         {{"3DFACE", 1}}},
        {"the faults gone again",
         "APPENDFAULT All APPENDFAULT Off MESHPORT \"Set of faces\" \"" + file + "\"",
         {{"3DFACE", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each script saves under the same name, so a file left by the case before could stand in
        // for one that was never written.
        fs::remove(scratch / "out.dxf");
        // Saved by the script itself: -o saves only after a run without
        // failures, and a cancelled dialog or an exception is one.
        const auto r = cadhost({"--load", MESHPORT_MODULE, "--load", FAULTS_MODULE, "-c",
                                c.commands + " SAVE out.dxf"});
        EXPECT_LE(r.status, 1) << r.err; // an exception is reported as a command error
        EXPECT_EQ(types(read(scratch / "out.dxf")), c.entities);
    }
}

TEST_F(EndToEnd, MenuEntriesAreFoundAgainAndNeverDoubled) {
    // The full printed text of the menu. Because it starts at the company name and runs to the
    // last entry, a find matches only when nothing else stands between them.
    const std::string entries = "QUARVEL\n  MESHPORT 2007 >\n    MESHPORT  [^[^[_MESHPORT ]\n"
                                "    Help  [^[^[_MESHPORTHELP ]\n";
    // The bar is printed three times: after the load, after the unload, and after loading twice in
    // a row. The second of those loads is the one that could double the entries.
    const auto r = cadhost({"--load", MESHPORT_MODULE, "-c",
                            "MENUBAR ARX Unload MESHPORT.arx MENUBAR ARX Load MESHPORT.arx ARX "
                            "Load MESHPORT.arx MENUBAR"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto first = r.out.find(entries);
    ASSERT_NE(first, std::string::npos) << r.out;
    // Unloaded: the company menu is off the bar; loaded again: back once.
    const auto second = r.out.find(entries, first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    // The text between the two matches holds the middle print, made while the module was unloaded,
    // so the company name must not appear in it.
    const std::string between =
        r.out.substr(first + entries.size(), second - first - entries.size());
    EXPECT_EQ(between.find("QUARVEL"), std::string::npos) << between;
    // The search begins one character into the second match and so passes over its own company
    // name. Another hit would mean that the repeated load had added a second menu.
    EXPECT_EQ(r.out.find("QUARVEL", second + 1), std::string::npos);
}

TEST_F(EndToEnd, AnotherProductOfTheCompanyKeepsItsSubmenu) {
    const std::string sibling = "QUARVEL\n  SIBLING 2007 >\n    Sibling  [^[^[_SIBLING ]\n";
    // MESHPORT goes, the sibling stays on the bar.
    auto r = cadhost({"--load", SIBLING_MODULE, "--load", MESHPORT_MODULE, "-c",
                      "ARX Unload MESHPORT.arx MENUBAR"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The company name and the sibling's submenu are searched as one piece of text, which shows
    // that the menu kept its place on the bar with the sibling's entry directly under it.
    EXPECT_NE(r.out.find(sibling), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("MESHPORT 2007"), std::string::npos) << r.out;
    // The company menu off the bar but defined: MESHPORT puts it back with
    // its own submenu after the sibling's empty place.
    r = cadhost({"--load", SIBLING_MODULE, "-c",
                 "ARX Unload \"" + std::string(SIBLING_MODULE) + "\" ARX Load \"" +
                     MESHPORT_MODULE + "\" MENUBAR"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("QUARVEL\n  MESHPORT 2007 >\n    MESHPORT  [^[^[_MESHPORT ]\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("SIBLING"), std::string::npos) << r.out;
}

TEST_F(EndToEnd, WithoutMenusTheModuleStillLoadsAndImports) {
    WriteAscii(scratch / "square.stl", kSquare);
    const auto r = cadhost({"--no-menu", "--load", MESHPORT_MODULE, "-c",
                            "MENUBAR MESHPORT \"Set of lines\" square.stl ARX Unload MESHPORT.arx",
                            "-o", "out.dxf"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The script asks for the menu bar, so empty output means that no bar was printed, and also
    // that the import and the unload had nothing to report.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(types(read(scratch / "out.dxf")), (std::map<std::string, int>{{"LINE", 5}}));
}

// The command is started by its path in the menus rather than by name. The words after the path
// answer the prompts of the command the entry starts, just as they would after a typed command.
TEST_F(EndToEnd, TheMenuEntryRunsTheImport) {
    WriteAscii(scratch / "square.stl", kSquare);
    const auto r = cadhost({"--load", MESHPORT_MODULE, "-c",
                            "MENU \"QUARVEL/MESHPORT 2007/MESHPORT\" \"Set of faces\" square.stl",
                            "-o", "out.dxf"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(types(read(scratch / "out.dxf")), (std::map<std::string, int>{{"3DFACE", 2}}));
}

TEST_F(EndToEnd, HelpOpensHelpChmBesideTheModuleOnlyWhenItIsAFile) {
    // The module in a folder of the test's own, so Help.chm can come and go.
    const fs::path folder = scratch / "module dir";
    fs::create_directories(folder);
    fs::copy_file(MESHPORT_MODULE, folder / "MESHPORT.arx");
    const fs::path record = scratch / "record";
    // Stands in for the program that opens files. It appends one line per call with its argument
    // count, its working folder and its first argument, so the record tells how often it was
    // called as well as with what.
    proc::WriteAll(scratch / "opener",
                   "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$PWD\" \"$1\" >> '" + record.string() +
                       "'\n");
    // The file must be executable, or the host could not start it and the record would stay empty.
    fs::permissions(scratch / "opener", fs::perms::owner_all);
    const std::string module = (folder / "MESHPORT.arx").string();
    const std::string expected =
        "1|" + folder.string() + "|" + (folder / "Help.chm").string() + "\n";

    // Missing, then a folder of that name: nothing is opened.
    auto r = cadhost({"--load", module, "-c", "MESHPORTHELP"});
    EXPECT_EQ(r.status, 0) << r.err;
    fs::create_directory(folder / "Help.chm");
    r = cadhost({"--load", module, "-c", "MESHPORTHELP"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The opener creates the record on its first call, so its absence covers both runs so far: the
    // one with no Help.chm and the one where that name is a folder.
    EXPECT_FALSE(fs::exists(record));
    fs::remove(folder / "Help.chm");

    // Present: opened, also from inside another command's prompt, which then
    // goes on with its answers.
    proc::WriteAll(folder / "Help.chm", "help");
    // Help is asked for twice, once as a command and once with a leading apostrophe in the middle
    // of LAYER, so the record must hold the same line two times. Make and Helped are then the
    // answers to the interrupted LAYER, and the current layer read back shows that they reached
    // it.
    r = cadhost(
        {"--load", module, "-c", "_MESHPORTHELP LAYER 'MESHPORTHELP Make Helped", "-o", "out.dxf"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(proc::ReadAll(record), expected + expected);
    EXPECT_EQ(read(scratch / "out.dxf")["clayer"].str, "Helped");
}

// The dynamic linker's own account (LD_DEBUG=files) of the support library:
// how often it ran the library's start-up, and how often it unmapped it
// again, which only an unload does (a library left at exit is finalised but
// never unmapped).
struct LibraryEvents {
    int started = 0, unmapped = 0;
};
// Goes through the log line by line and counts the lines that name the file and also hold one of
// the two messages; each comparison adds 1 or 0. Lines about other libraries are passed over, so
// the caller's file text must be specific enough not to match them.
LibraryEvents EventsOf(const std::string& log, const std::string& file) {
    LibraryEvents e;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(file) == std::string::npos)
            continue;
        e.started += line.find("calling init: ") != std::string::npos;
        e.unmapped += line.find("destroying link map") != std::string::npos;
    }
    return e;
}

TEST_F(EndToEnd, TheSupportLibraryIsLoadedOnceFromTheSharedFolderAndUnloadedAtTheEnd) {
    WriteBinary(scratch / "square.stl", kSquare);
    // A shared folder with the solid-body module only, for the import
    // without the library.
    const fs::path bare = scratch / "bare";
    fs::create_directories(bare / "Autodesk Shared");
    fs::copy_file(fs::path(QVACLIB_FILE).parent_path() / "AsdkHlrApi17.dbx",
                  bare / "Autodesk Shared" / "AsdkHlrApi17.dbx");
    struct Case {
        const char* what;
        std::string commonFiles; // empty: the build's own, beside the programs
        int loads;
    };
    const Case cases[] = {
        {"with the library", "", 1},
        {"without it", bare.string(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = env();
        // Makes the dynamic linker write its account to standard error. That is why r.err is
        // treated as a log here and is not compared with an expected message.
        settings["LD_DEBUG"] = "files";
        settings["CADHOST_COMMON_FILES"] = c.commonFiles;
        const auto r =
            proc::Run({MESHPORT_BIN, "import", "square.stl", "--create", "faces", "-o", "out.dxf"},
                      settings, scratch.path());
        EXPECT_EQ(r.status, 0) << r.out;
        const LibraryEvents e = EventsOf(r.err, "/QvAcLib17.dll");
        // Both counts must equal the expected loads: started at 1 rules out a second load, and
        // unmapped at 1 rules out a library that was merely left to the end of the process.
        EXPECT_EQ(e.started, c.loads);
        EXPECT_EQ(e.unmapped, c.loads);
        if (c.loads > 0) {
            // The two string literals join into one, so the log must name the build's own copy by
            // its full path; the name alone would also fit a copy from some other folder.
            EXPECT_NE(r.err.find("calling init: " QVACLIB_FILE), std::string::npos);
        }
        // The same two faces in both cases: an import into faces does not depend on the library
        // being found.
        EXPECT_EQ(types(read(scratch / "out.dxf")), (std::map<std::string, int>{{"3DFACE", 2}}));
    }
}

// The host loads it as an application too, and may unload it again.
TEST_F(EndToEnd, CadhostLoadsTheSupportLibraryAsAnApplicationAndUnloadsIt) {
    const std::string lib = QVACLIB_FILE;
    // The list is asked for before and after the unload. One line of output in all means that the
    // first list held the library and the second was empty.
    const auto r =
        cadhost({"-c", "ARX Load \"" + lib + "\" ARX ? ARX Unload \"" + lib + "\" ARX ?"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, lib + "\n") << r.err;
}

TEST_F(EndToEnd, NamesThatAreNotUtf8AreImportedAndSavedByteForByte) {
    // The byte E9 followed by a dot is not valid UTF-8, so a conversion on the way would fail or
    // change the name. The dot also ends the hex escape in the literal, since it is no hex digit.
    WriteAscii(scratch / "o\xe9.stl", kSquare);
    auto r = meshport({"o\xe9.stl", "--create", "faces", "-o", "d\xe9.dxf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(types(read(scratch / "d\xe9.dxf")), (std::map<std::string, int>{{"3DFACE", 2}}));
    r = cadhost({"--load", MESHPORT_MODULE, "-c", "MESHPORT \"Set of faces\" \"o\xe9.stl\"", "-o",
                 "c\xe9.dxf"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(types(read(scratch / "c\xe9.dxf")), (std::map<std::string, int>{{"3DFACE", 2}}));
    // No file under any other spelling.
    std::set<std::string> dxf;
    // Reads the names as the file system holds them. A drawing saved under a converted spelling
    // would show up as an extra or a different member of the set.
    for (const auto& e : fs::directory_iterator(scratch.path()))
        if (e.path().extension() == ".dxf")
            dxf.insert(e.path().filename().string());
    EXPECT_EQ(dxf, (std::set<std::string>{"c\xe9.dxf", "d\xe9.dxf"}));
}

TEST_F(EndToEnd, NonFiniteUcsValuesAreBadInput) {
    WriteAscii(scratch / "one.stl", kOne);
    // Covers words that name a non-finite value and also 1e999, which looks like an ordinary
    // number but is beyond the range of a double.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--ucs-origin", "nan,0,0"},
          {"--ucs-origin", "0,inf,0"},
          {"--ucs-origin", "0,0,1e999"},
          {"--ucs-rotate-z", "inf"},
          {"--ucs-rotate-z", "-nan"},
          {"--ucs-rotate-z", "1e999"}}) {
        SCOPED_TRACE(options[1]);
        std::vector<std::string> args = {"one.stl", "--create", "faces", "-o", "one.dxf"};
        args.insert(args.end(), options.begin(), options.end());
        const auto r = meshport(args);
        // Status 2 marks a bad command line, as opposed to 1 for an import that failed. The
        // message has to name the option, and no drawing may appear.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("bad argument '" + options[0] + "'"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(scratch / "one.dxf"));
    }
    // The host's own prompts refuse them as they refuse any word that is no
    // number: the run fails (so -o is not written), and the face stays where
    // the world puts it in the drawing the script saves itself.
    const struct {
        const char* ucs;
        const char* refusal;
    } answers[] = {
        {"UCS Origin nan,0,0", "UCS: Invalid point \"nan,0,0\".\n"},
        {"UCS Origin 1e400,0", "UCS: Invalid point \"1e400,0\".\n"},
        {"UCS Z inf", "UCS: Invalid number \"inf\".\n"},
        {"UCS X -1e999", "UCS: Invalid number \"-1e999\".\n"},
        {"UCS Y NAN", "UCS: Invalid number \"NAN\".\n"},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.ucs);
        fs::remove(scratch / "one.dxf");
        // The script goes on after the refused UCS command. SAVE writes one.dxf at once, while -o
        // waits for the end and is held back by the failure, so the run leaves one file and not
        // the other.
        const auto r =
            cadhost({"--load", MESHPORT_MODULE, "-c",
                     std::string(a.ucs) + " MESHPORT \"Set of faces\" one.stl SAVE one.dxf", "-o",
                     "never.dxf"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, a.refusal);
        EXPECT_FALSE(fs::exists(scratch / "never.dxf"));
        const Json report = read(scratch / "one.dxf");
        ASSERT_EQ(report["modelspace"].size(), 1u);
        // The first corner's x is still 1 and the third corner's z still 3, compared exactly, as
        // they would be if no UCS had been set.
        EXPECT_EQ(report["modelspace"][0]["points"][0][0].num, 1.0);
        EXPECT_EQ(report["modelspace"][0]["points"][2][2].num, 3.0);
    }
    // Finite steps that add up past a double's range: the drawing is not
    // saved rather than saved with "inf" in it.
    fs::remove(scratch / "one.dxf");
    // The second origin is given in the UCS that the first one set, so the shifts add: 1e308 +
    // 1e308 is above the largest double, about 1.8e308, and becomes infinity. Each number is valid
    // by itself, so the prompts accept both and the saving has to notice.
    const auto r = cadhost({"--load", MESHPORT_MODULE, "-c",
                            "UCS Origin 1e308,0,0 UCS Origin 1e308,0,0 MESHPORT \"Set of faces\" "
                            "one.stl",
                            "-o", "one.dxf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cadhost: one.dxf: the drawing could not be saved: it holds a number that is "
                     "not finite\n");
    EXPECT_FALSE(fs::exists(scratch / "one.dxf"));
}

TEST_F(EndToEnd, DoubleDashAndDirectoriesInImport) {
    WriteAscii(scratch / "-one.stl", kOne);
    auto r = meshport({"--create", "faces", "-o", "out.dxf", "--", "-one.stl"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(types(read(scratch / "out.dxf")), (std::map<std::string, int>{{"3DFACE", 1}}));
    // After "--" everything is a file name, and two input files are one too many, which is a
    // command line error.
    r = meshport({"--create", "faces", "-o", "out.dxf", "--", "-one.stl", "extra.stl"});
    EXPECT_EQ(r.status, 2);

    fs::create_directory(scratch / "folder.stl");
    fs::create_directory(scratch / "folder.dxf");
    r = meshport({"folder.stl", "--create", "faces", "-o", "x.dxf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "meshport: folder.stl: is a directory\n");
    r = meshport({"-one.stl", "--create", "faces", "-o", "folder.dxf"});
    EXPECT_EQ(r.status, 2); // "-one.stl" without "--" is an option
    r = meshport({"--create", "faces", "-o", "folder.dxf", "--", "-one.stl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "meshport: folder.dxf: is a directory\n");
    // An empty folder shows that no drawing, and no partly written file either, was put inside it.
    EXPECT_TRUE(fs::is_empty(scratch / "folder.dxf"));
    EXPECT_FALSE(fs::exists(scratch / "x.dxf"));
}

TEST_F(EndToEnd, ARelativeNameAtTheDialogIsTheWorkingDirectorysFile) {
    // Folder a holds a square, folder b a single triangle, both as part.stl.
    fs::create_directories(scratch / "a");
    fs::create_directories(scratch / "b");
    WriteAscii(scratch / "a" / "part.stl", kSquare);
    WriteAscii(scratch / "b" / "part.stl", kOne);
    // Importing a's file makes the dialog remember folder a.
    ASSERT_EQ(meshport({"a/part.stl", "--create", "faces", "-o", "first.dxf"}).status, 0);
    // Uses proc::Run directly because cadhost() starts in the scratch folder, and this run has to
    // start in b. The settings are the same, so folder a is still remembered. One face means b's
    // file was read; two would mean the remembered folder had won over the working one.
    const auto r = proc::Run({CADHOST_BIN, "--load", MESHPORT_MODULE, "-c",
                              "MESHPORT \"Set of faces\" part.stl", "-o", "../second.dxf"},
                             env(), scratch / "b");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(types(read(scratch / "second.dxf")), (std::map<std::string, int>{{"3DFACE", 1}}));
}

TEST_F(EndToEnd, BlanksAtTheEndOfANameAreTheName) {
    // The name ends in a blank, and no file without it exists, so a program that trims names finds
    // nothing. The quotes in the script below keep the blank as part of the word.
    WriteAscii(scratch / "trail.stl ", kOne);
    auto r = cadhost({"--load", MESHPORT_MODULE, "-c", "MESHPORT \"Set of faces\" \"trail.stl \"",
                      "-o", "c.dxf"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(types(read(scratch / "c.dxf")), (std::map<std::string, int>{{"3DFACE", 1}}));
    r = meshport({"trail.stl ", "--create", "faces", "-o", "m.dxf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(types(read(scratch / "m.dxf")), (std::map<std::string, int>{{"3DFACE", 1}}));
}

} // namespace

namespace {

const std::string kNotSaved = "not saved, the commands did not all succeed";

} // namespace

TEST_F(EndToEnd, ARunThatFailedDoesNotReplaceTheDrawing) {
    WriteBinary(scratch / "square.stl", kSquare);
    const std::string square = (scratch / "square.stl").string();
    const std::string missing = (scratch / "missing.stl").string();
    proc::WriteAll(scratch / "notes.stl", "hello, this is not a mesh\n");
    proc::WriteAll(scratch / "empty.stl", "solid empty\nendsolid empty\n");
    // The last case has a good import after an unknown command: one failure anywhere in the run
    // holds the drawing back, even when the last command succeeded.
    const struct {
        const char* what;
        std::string commands;
    } cases[] = {
        {"unknown command", "FROB"},
        {"cancel at the method", "MESHPORT *Cancel*"},
        {"cancel at the file", "MESHPORT \"Set of faces\" *Cancel*"},
        {"a file the dialog refuses", "MESHPORT \"Set of faces\" \"" + missing + "\""},
        // The import ran and placed nothing.
        {"a file that is not STL", "MESHPORT \"Set of faces\" notes.stl"},
        {"a file of no triangles", "MESHPORT \"Set of faces\" empty.stl"},
        {"the input ends in the dialog", "MESHPORT \"Set of faces\""},
        {"a failure before a good import", "FROB MESHPORT \"Set of faces\" \"" + square + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        proc::WriteAll(scratch / "out.dxf", "the drawing of yesterday");
        const auto r = cadhost({"--load", MESHPORT_MODULE, "-c", c.commands, "-o", "out.dxf"});
        EXPECT_EQ(r.status, 1) << r.err;
        // Searched for rather than compared, because a failed command may add messages of its own
        // to standard error.
        EXPECT_NE(r.err.find("cadhost: out.dxf: " + kNotSaved + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(proc::ReadAll(scratch / "out.dxf"), "the drawing of yesterday");
    }
    // The import prints nothing for it; the host says, in one line, which
    // command failed and why.
    EXPECT_EQ(cadhost({"--load", MESHPORT_MODULE, "-c", "MESHPORT \"Set of faces\" notes.stl"}).out,
              "MESHPORT: Nothing was imported: the file is not an STL file.\n");
    EXPECT_EQ(
        cadhost({"--load", MESHPORT_MODULE, "-c", "MESHPORT \"Set of faces\" \"" + missing + "\""})
            .out,
        "*Cancel*\nMESHPORT: " + missing + ": file not found.\n");
    // The same command with a good file. out.dxf still holds the text from the loop, so this shows
    // that a run without failures does replace an existing drawing.
    const auto good = cadhost({"--load", MESHPORT_MODULE, "-c",
                               "MESHPORT \"Set of faces\" \"" + square + "\"", "-o", "out.dxf"});
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(types(read(scratch / "out.dxf")), (std::map<std::string, int>{{"3DFACE", 2}}));
}

TEST_F(EndToEnd, ImportWritesADrawingOnlyWhereAFileCanBe) {
    WriteBinary(scratch / "square.stl", kSquare);
    // Nodes of this test's own, never the system's: the numbers of the null
    // device.
    ASSERT_EQ(::mkfifo((scratch / "fifo.dxf").c_str(), 0644), 0);
    // Making a device node takes special rights on Linux, so the ASSERT ends the test here when it
    // runs without them.
    ASSERT_EQ(::mknod((scratch / "null.dxf").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    fs::create_directory(scratch / "real");
    proc::WriteAll(scratch / "real" / "d.dxf", "old");
    // The target is relative and so is resolved from the folder of the link, not from the working
    // folder of the program.
    fs::create_symlink("real/d.dxf", scratch / "link.dxf");
    proc::WriteAll(scratch / "private.dxf", "old");
    ::chmod((scratch / "private.dxf").c_str(), 0600);
    const struct {
        const char* out;
        int status;
        fs::file_type type;  // of the name afterwards
        const char* drawing; // where the drawing is read back, if anywhere
    } cases[] = {
        {"fifo.dxf", 1, fs::file_type::fifo, nullptr},
        {"null.dxf", 1, fs::file_type::character, nullptr},
        {"link.dxf", 0, fs::file_type::symlink, "real/d.dxf"},
        {"private.dxf", 0, fs::file_type::regular, "private.dxf"},
        {"square.stl", 2, fs::file_type::regular, nullptr}, // the input itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const auto r = meshport({"square.stl", "--create", "faces", "-o", c.out});
        EXPECT_EQ(r.status, c.status) << r.err;
        // symlink_status does not follow a link, so link.dxf must still be a link afterwards.
        // Writing a new file and renaming it over the name would turn the link into a regular
        // file, and the fifo or the device as well.
        EXPECT_EQ(fs::symlink_status(scratch / c.out).type(), c.type);
        // A row without a drawing is one that must fail, and then standard error holds a single
        // line.
        if (c.drawing != nullptr)
            EXPECT_EQ(types(read(scratch / c.drawing)),
                      (std::map<std::string, int>{{"3DFACE", 2}}));
        else
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(fs::read_symlink(scratch / "link.dxf"), "real/d.dxf");
    struct stat st {};
    ASSERT_EQ(::stat((scratch / "private.dxf").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. A newly created file would
    // normally take its mode from the umask, so 0600 shows that the old file's mode was kept.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // WriteBinary gives the same bytes for the same mesh, so a second copy serves to show that the
    // input was left alone when it was also named as the output.
    WriteBinary(scratch / "again.stl", kSquare);
    EXPECT_EQ(proc::ReadAll(scratch / "square.stl"), proc::ReadAll(scratch / "again.stl"));

    // A drawing past the file-size limit: a clear failure, not a kill, and
    // the old drawing stays (bash's ulimit counts kilobytes).
    proc::WriteAll(scratch / "big.dxf", "old");
    // exec keeps the limit and replaces the shell with the program; the word "bash" fills $0, so
    // "$@" starts at the program's path. Two kilobytes are less than the drawing needs. By
    // default, going past the limit raises a signal that ends the process, so status 1 with a
    // message shows that the program dealt with it.
    const auto big = proc::Run({"/bin/bash", "-c", "ulimit -f 2; exec \"$@\"", "bash", MESHPORT_BIN,
                                "import", "square.stl", "--create", "faces", "-o", "big.dxf"},
                               env(), scratch.path());
    EXPECT_EQ(big.status, 1) << big.err;
    EXPECT_NE(big.err.find("big.dxf: the drawing could not be saved: file too large\n"),
              std::string::npos)
        << big.err;
    EXPECT_EQ(proc::ReadAll(scratch / "big.dxf"), "old");
}

TEST_F(EndToEnd, ScriptsAreRegularFilesOfLinesOfBoundedLength) {
    fs::create_directory(scratch / "folder");
    // Opening a fifo for reading normally waits until someone opens it for writing, which nobody
    // does here, so the host has to look at the kind of file before it reads.
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0644), 0);
    // A private node with the numbers of the zero device: endless input.
    ASSERT_EQ(::mknod((scratch / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
    for (const char* script : {"folder", "fifo", "zero"}) {
        SCOPED_TRACE(script);
        const auto r = cadhost({"-s", script});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("cadhost: ") + script + ": not a regular file\n");
    }

    // Good commands stand before and after the overlong line. The empty output below shows that
    // even the first did not run: a script file is refused as a whole before its commands start.
    const std::string longLine = "MENUBAR\n" + std::string(100000, 'x') + "\nMENUBAR\n";
    proc::WriteAll(scratch / "long.scr", longLine);
    auto r = cadhost({"-s", "long.scr", "-o", "out.dxf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cadhost: long.scr: line 2 is longer than 65536 bytes\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(scratch / "out.dxf"));

    // The same on standard input: the input ends there, and the run failed.
    r = proc::Run({"/bin/sh", "-c", "exec \"$0\" -o out.dxf < long.scr", CADHOST_BIN}, env(),
                  scratch.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cadhost: a command line is longer than 65536 bytes; input ends\n"),
              std::string::npos)
        << r.err;
    ASSERT_NE(r.out.find("Menus"), std::string::npos) << r.out;
    // The first and the last hit are the same one, so the menu bar was printed once: by the
    // command before the long line and not by the one after it.
    EXPECT_EQ(r.out.find("Menus"), r.out.rfind("Menus")) << "a command after it ran";
    EXPECT_FALSE(fs::exists(scratch / "out.dxf"));
}

TEST_F(EndToEnd, ASecondCopyOfTheModuleIsRefusedAndTheFirstKeepsItsCommands) {
    WriteBinary(scratch / "square.stl", kSquare);
    const fs::path copy = scratch / "copy.arx";
    // The same module under another path, so the host cannot recognise it by its file name as one
    // it has already loaded.
    fs::copy_file(MESHPORT_MODULE, copy);
    // The unload names the copy, which was refused. The import after it proves that neither the
    // refusal nor this unload took the commands away from the first module. SAVE is in the script
    // because the run counts as failed and -o would write nothing.
    const auto r =
        cadhost({"--load", MESHPORT_MODULE, "--load", copy.string(), "-c",
                 "ARX ? ARX Unload \"" + copy.string() + "\" MESHPORT \"Set of faces\" \"" +
                     (scratch / "square.stl").string() + "\" SAVE out.dxf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(fs::canonical(copy).string() + ": not loaded: its command group "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find(fs::canonical(MESHPORT_MODULE).string() + "\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("copy.arx\n"), std::string::npos) << r.out;
    EXPECT_EQ(types(read(scratch / "out.dxf")), (std::map<std::string, int>{{"3DFACE", 2}}));
}

TEST_F(EndToEnd, CadhostSavesAPictureOfEachWindowAsItCloses) {
    WriteBinary(scratch / "square.stl", kSquare);
    const auto help = cadhost({"--help"});
    EXPECT_NE(help.out.find("--window-pictures FOLDER"), std::string::npos) << help.out;
    fs::create_directories(scratch / "pictures");
    const auto r = cadhost({"--window-pictures", "pictures", "--load", MESHPORT_MODULE, "-c",
                            "MESHPORT \"Set of faces\" square.stl", "-o", "out.dxf"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The import dialog closed once the file was chosen.
    const std::string png = proc::ReadAll(scratch / "pictures" / "window-001.png");
    // A PNG starts with an 8-byte signature, then the 4-byte length and 4-byte name of its first
    // chunk, IHDR, whose width and height end at byte 24. The size is checked first because substr
    // throws when its start lies past the end.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // A picture that cannot be saved gives a message and leaves the status at 0, since the
    // pictures are no part of the commands' success.
    const auto r2 = cadhost({"--window-pictures", "no/such/folder", "--load", MESHPORT_MODULE, "-c",
                             "MESHPORT \"Set of faces\" square.stl"});
    EXPECT_EQ(r2.status, 0) << r2.err; // the run goes on
    EXPECT_NE(r2.err.find("cannot save the picture"), std::string::npos) << r2.err;
}
