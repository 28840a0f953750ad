/*
 * Drives the model through real files and checks result code, name, triangles and which STL format
 * the last read tried. ReadStl tries binary first and turns to text when the bytes do not fit that
 * layout; a missing file ends the attempt at once. Code 3 means neither format fitted, 76 a
 * missing path, 72 a refused one and 27 a full disk.
 */
#include "tests/formats/formatfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const CQvTriangle kT = Tri({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});

// Gives 84 + 50 * n bytes plus the tail: the header padded with zeros or cut to 80, the count with
// its low byte first, then n copies of kT. One triangle makes 134 bytes; a tail breaks that sum,
// so the file no longer passes as binary.
std::string BinaryFile(const std::string& header, uint32_t n, const std::string& tail = {}) {
    std::string h = header;
    h.resize(80, '\0');
    for (int k = 0; k < 4; ++k)
        h += char((n >> (8 * k)) & 0xFF);
    for (uint32_t i = 0; i < n; ++i) {
        std::string r(50, '\0');
        // The twelve floats fill 48 bytes and the last two stay zero. This needs CQvTriangle to
        // keep its floats without gaps, normal first.
        std::memcpy(r.data(), &kT, 48);
        h += r;
    }
    return h + tail;
}

TEST(StlModel, ReadStlTriesBinaryThenText) {
    struct Case {
        const char* what;
        std::string bytes;
        int32_t result;
        bool binary;
        std::u16string name;
        uint32_t triangles;
    };
    const std::string ascii = "solid part\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n "
                              "vertex 1 0 0\n vertex 0 1 0\n endloop\n endfacet\nendsolid\n";
    const Case cases[] = {
        {"binary with a solid header", BinaryFile("solid binary part", 1), 0, true,
         u"solid binary part", 1},
        {"binary, no triangles", BinaryFile("zero", 0), 0, true, u"zero", 0},
        // One byte too many: not binary, and the text reader finds no "solid".
        {"binary plus one byte", BinaryFile("garbage", 1, "x"), 3, false, u"", 0},
        {"solid header plus one byte goes to text", BinaryFile("solid x\n", 2, "!"), 0, false, u"x",
         0},
        {"text", ascii, 0, false, u"part", 1},
        {"text without facets", "solid nothing\nendsolid nothing\n", 0, false, u"nothing", 0},
        {"text not STL", "hello world\n", 3, false, u"", 0},
        {"empty file", "", 3, false, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        CQvStlModel model;
        // Rejected files also expect an empty name and no triangles, so the old contents go even
        // when the read fails.
        model.SetName(u"old");
        model.Triangles().append(kT); // a read replaces what the model held
        EXPECT_EQ(model.ReadStl(dir.write("in.stl", c.bytes)), c.result);
        EXPECT_EQ(model.LastReadWasBinary(), c.binary);
        EXPECT_EQ(model.Name(), c.name);
        EXPECT_EQ(model.Triangles().count(), c.triangles);
    }
}

TEST(StlModel, MissingFileIsNotTriedAsText) {
    ScratchDir dir;
    CQvStlModel model;
    EXPECT_EQ(model.ReadStl(dir.wpath("missing.stl")), 76);
    EXPECT_TRUE(model.LastReadWasBinary());
    EXPECT_EQ(model.Name(), u"");
    EXPECT_EQ(model.Triangles().count(), 0u);
    EXPECT_EQ(ReadObj(model.Triangles(), dir.wpath("missing.obj")), 76);
    EXPECT_EQ(model.ReadStl(Utf8ToWide(dir.dir())), 72); // a folder is no file
}

int32_t ReadUnreadable(const std::u16string& path) {
    CQvStlModel model;
    return model.ReadStl(path);
}

TEST(StlModel, UnreadableFileIsAccessDenied) {
    ScratchDir dir;
    std::u16string path = dir.write("locked.stl", "solid x\n");
    ASSERT_EQ(chmod(dir.path("locked.stl").c_str(), 0), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(ReadUnreadable(path), 72);
        return;
    }
    // Root reads everything: the reading runs in a child that gave up root.
    ASSERT_EQ(chmod(dir.dir().c_str(), 0755), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group must go first: once root is given up, the process may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(200);
        // _exit skips destructors and the test framework's own ending, which belong to the parent.
        // An exit status carries eight bits, so 72 fits, and 200 marks a failed drop of root.
        _exit(ReadUnreadable(path));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 200) << "could not drop root in the child";
    EXPECT_EQ(WEXITSTATUS(status), 72);
}

TEST(StlModel, FullDiskIsReportedByEveryWriter) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full here";
    CQvStlModel model;
    model.SetName(u"full");
    model.Triangles().append(kT);
    // /dev/full opens normally and fails on writing, so a writer that buffers this little data
    // meets the error only on flush or close.
    EXPECT_EQ(model.WriteStl(u"/dev/full", true), 27);
    EXPECT_EQ(model.WriteStl(u"/dev/full", false), 27);
    EXPECT_EQ(WriteObj(model.Triangles(), u"/dev/full"), 27);
}

TEST(StlModel, WritingIntoAMissingFolderFails) {
    ScratchDir dir;
    CQvStlModel model;
    std::u16string path = dir.wpath("no/such/folder.stl");
    EXPECT_EQ(model.WriteStl(path, true), 76);
    EXPECT_EQ(model.WriteStl(path, false), 76);
    EXPECT_EQ(WriteObj(model.Triangles(), path), 76);
}

TEST(StlModel, RoundTrips) {
    CQvStlModel model;
    model.SetName(u"two words");
    model.Triangles().append(Tri({0.1f, -0.2f, 0.3f}, {1.0f / 3, 2, 3}, {4, 5, 6}, {7, 8, 9}));
    model.Triangles().append(kT);
    ScratchDir dir;

    ASSERT_EQ(model.WriteStl(dir.wpath("b.stl"), true), 0);
    CQvStlModel binary;
    ASSERT_EQ(binary.ReadStl(dir.wpath("b.stl")), 0);
    EXPECT_EQ(binary.Name(), u"two words");
    EXPECT_EQ(BitsOf(binary.Triangles()), BitsOf(model.Triangles()));

    ASSERT_EQ(model.WriteStl(dir.wpath("a.stl"), false), 0);
    CQvStlModel text;
    ASSERT_EQ(text.ReadStl(dir.wpath("a.stl")), 0);
    // The binary header kept both words; the text reader takes only the first word after "solid".
    EXPECT_EQ(text.Name(), u"two");
    ASSERT_EQ(text.Triangles().count(), 2u);
    EXPECT_EQ(text.Triangles().at(0).v1[0], 0.3333333f); // 3.333333e-001
    // Zeros and ones survive six decimals exactly, so here even the bits must match, unlike the
    // 1/3 above.
    EXPECT_EQ(BitsOf(text.Triangles().at(1)), BitsOf(kT));
}

} // namespace
