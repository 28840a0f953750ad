// The readers' byte entries read what their path entries read from the same bytes in a file.
#include "tests/formats/formatfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

struct StlOutcome {
    int32_t result = -1;
    bool binary = false;
    std::u16string name;
    std::vector<TriBits> triangles;
    bool operator==(const StlOutcome&) const = default;
};

template <typename Source> StlOutcome ReadModel(const Source& source) {
    CQvStlModel model;
    StlOutcome out;
    out.result = model.ReadStl(source);
    out.binary = model.LastReadWasBinary();
    out.name = model.Name();
    out.triangles = BitsOf(model.Triangles());
    return out;
}

template <typename Source> std::pair<int32_t, std::vector<TriBits>> ReadObjFrom(const Source& s) {
    CQvTriangleList list;
    int32_t result = ReadObj(list, s);
    return {result, BitsOf(list)};
}

std::string Binary(uint32_t n, uint32_t count) {
    std::string out = "binary part";
    out.resize(80, '\0');
    for (int k = 0; k < 4; ++k)
        out += char((count >> (8 * k)) & 0xFF);
    for (uint32_t i = 0; i < n; ++i) {
        CQvTriangle t = Tri({0, 0, 1}, {float(i), 0, 0}, {1, float(i), 0}, {0, 1, -float(i)});
        std::string r(50, '\0');
        std::memcpy(r.data(), &t, 48);
        out += r;
    }
    return out;
}

std::string Ascii(int facets, const char* eol) {
    std::string out = std::string("solid part") + eol;
    for (int i = 0; i < facets; ++i) {
        std::string x = std::to_string(i) + ".25";
        out += std::string(" facet normal 0 0 1") + eol + "  outer loop" + eol + "   vertex " + x +
               " 0 0" + eol + "   vertex 1 " + x + " 0" + eol + "   vertex 0 1 -" + x + eol +
               "  endloop" + eol + " endfacet" + eol;
    }
    return out + "endsolid part" + eol;
}

std::vector<std::pair<std::string, std::string>> Inputs(const char* corpus) {
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty", ""},
        {"byte-order mark alone", "\xFF\xFE"},
        {"ASCII STL", Ascii(3, "\n")},
        {"ASCII STL, CR LF", Ascii(3, "\r\n")},
        {"ASCII STL, CR alone", Ascii(3, "\r")},
        {"ASCII STL in UTF-16", Utf16FromAnsi(Ascii(2, "\r\n"))},
        {"ASCII STL with a zero byte", Ascii(1, "\n") + std::string("\0", 1) + Ascii(1, "\n")},
        {"ASCII STL over the 1 MB read", Ascii(6000, "\r\n")},
        {"line longer than a piece", "solid " + std::string(5000, 'n') + "\n" + Ascii(1, "\n")},
        {"binary STL", Binary(2, 2)},
        {"binary STL over the 800 KB block", Binary(20000, 20000)},
        {"binary STL with a lying count", Binary(2, 3)},
        {"OBJ", "v 0 0 0\r\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf -1 -2 \\\n-3\n"},
    };
    // The fuzz targets' seed files, beside this folder's test data.
    std::filesystem::path dir =
        std::filesystem::path(MESHPORT_TEST_DATA).parent_path() / "fuzz" / corpus;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        inputs.emplace_back(entry.path().filename().string(), ReadBytes(entry.path().string()));
    return inputs;
}

TEST(ReadersTakeBytes, StlReadsAsFromTheFile) {
    for (UINT cp : {1252u, kWidePathCodePage}) {
        CodePageScope scope(cp);
        for (const auto& [what, bytes] : Inputs("corpus_stl")) {
            SCOPED_TRACE(what + ", code page " + std::to_string(cp));
            ScratchDir dir;
            std::u16string path = dir.write("in.stl", bytes);
            StlOutcome fromFile = ReadModel(path);
            EXPECT_EQ(ReadModel(AsBytes(bytes)), fromFile);
            EXPECT_EQ(ReadAscii(AsBytes(bytes), 7), ReadAscii(path, 7));
        }
    }
}

TEST(ReadersTakeBytes, ObjReadsAsFromTheFile) {
    for (UINT cp : {1252u, kWidePathCodePage}) {
        CodePageScope scope(cp);
        for (const auto& [what, bytes] : Inputs("corpus_obj")) {
            SCOPED_TRACE(what + ", code page " + std::to_string(cp));
            ScratchDir dir;
            EXPECT_EQ(ReadObjFrom(AsBytes(bytes)), ReadObjFrom(dir.write("in.obj", bytes)));
        }
    }
}

// The bytes are only read: a reader appends to what its list holds, as from a file.
TEST(ReadersTakeBytes, FilersAppendAndLeaveTheBytesAlone) {
    const std::string bytes = Binary(2, 2);
    const std::string copy = bytes;
    CQvTriangleList list;
    list.append(Tri({1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}));
    CQvStlBinaryFiler binary(list, u"");
    ASSERT_EQ(binary.Read(AsBytes(bytes)), 0);
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(binary.Name(), u"binary part");
    CQvStlTextFiler text(list, u"");
    ASSERT_EQ(text.Read(AsBytes(Ascii(2, "\n"))), 0);
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(bytes, copy);
}

} // namespace
