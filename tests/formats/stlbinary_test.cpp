#include "tests/formats/formatfiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string Header(const std::string& text) {
    std::string h = text.substr(0, 80);
    h.resize(80, '\0');
    return h;
}

std::string Count(uint32_t n) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k)
        s[size_t(k)] = char((n >> (8 * k)) & 0xFF);
    return s;
}

std::string Record(const CQvTriangle& t, uint16_t attribute = 0) {
    std::string r(50, '\0');
    std::memcpy(r.data(), &t, 48);
    r[48] = char(attribute & 0xFF);
    r[49] = char(attribute >> 8);
    return r;
}

const CQvTriangle kA = Tri({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
// The normal does not match the vertices: it is carried, never recomputed.
const CQvTriangle kB = Tri({-0.0f, 7.5f, 1e-40f}, {1, 2, 3}, {-4, 5.25f, 6}, {7, 8, -9e30f});

TEST(StlBinary, ReadsByLengthAndCount) {
    struct Case {
        const char* what;
        std::string bytes;
        int32_t result;
        std::u16string name;
        size_t triangles;
    };
    std::string solidHeader = Header("solid cube made by a binary writer");
    const Case cases[] = {
        {"no triangles", Header("empty") + Count(0), 0, u"empty", 0},
        {"two records, attribute ignored",
         Header("two") + Count(2) + Record(kA, 0xBEEF) + Record(kB), 0, u"two", 2},
        {"header starting with solid", solidHeader + Count(1) + Record(kA), 0,
         u"solid cube made by a binary writer", 1},
        {"one byte too many", Header("long") + Count(1) + Record(kA) + "x", 3, u"long", 0},
        {"one byte too few", Header("short") + Count(1) + Record(kA).substr(0, 49), 3, u"short", 0},
        {"count too high", Header("lies") + Count(2) + Record(kA), 3, u"lies", 0},
        {"no count", Header("nocount"), 3, u"nocount", 0},
        {"part of the header", "solid x", 3, u"solid x", 0},
        {"one byte", "s", 3, u"s", 0},
        {"83 bytes", Header("abc") + std::string("\1\0\0", 3), 3, u"abc", 0},
        {"header without a zero byte", std::string(80, 'N') + Count(0), 0, std::u16string(80, u'N'),
         0},
        {"header in the ANSI code page", Header("caf\xE9\x80") + Count(0), 0, u"caf\u00e9\u20ac",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        CQvTriangleList list;
        CQvStlBinaryFiler filer(list, u"before");
        EXPECT_EQ(filer.Read(dir.write("in.stl", c.bytes)), c.result);
        EXPECT_EQ(filer.Name(), c.name);
        EXPECT_EQ(list.count(), c.result == 0 ? c.triangles : 0u);
    }
}

TEST(StlBinary, RecordsReadExactlyAsStored) {
    ScratchDir dir;
    CQvTriangleList list;
    list.append(kA); // a read appends after what the list holds
    CQvStlBinaryFiler filer(list, u"");
    ASSERT_EQ(filer.Read(dir.write("in.stl", Header("") + Count(2) + Record(kB) + Record(kA))), 0);
    EXPECT_EQ(BitsOf(list), (std::vector<TriBits>{BitsOf(kA), BitsOf(kB), BitsOf(kA)}));
    EXPECT_EQ(filer.Name(), u"");
}

TEST(StlBinary, EmptyFileIsNotBinaryAndKeepsTheName) {
    ScratchDir dir;
    CQvTriangleList list;
    CQvStlBinaryFiler filer(list, u"before");
    EXPECT_EQ(filer.Read(dir.write("empty.stl", "")), 3);
    EXPECT_EQ(filer.Name(), u"before");
}

TEST(StlBinary, HugeCountInAShortFileAllocatesNothing) {
    // 50 n taken in 32 bits would match these lengths.
    struct Case {
        uint32_t n;
        std::string records;
    };
    const Case cases[] = {{0x80000000u, ""}, {0x80000001u, Record(kA)}, {0xFFFFFFFFu, ""}};
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        CQvTriangleList list;
        CQvStlBinaryFiler filer(list, u"");
        EXPECT_EQ(filer.Read(dir.write("huge.stl", Header("huge") + Count(c.n) + c.records)), 3);
        EXPECT_EQ(list.chunkCount(), 0u);
        EXPECT_EQ(list.count(), 0u);
    }
}

TEST(StlBinary, WritesHeaderCountAndRecords) {
    ScratchDir dir;
    CQvTriangleList list;
    list.append(kA);
    list.append(kB);
    CQvStlBinaryFiler filer(list, u"part\u00e9\u03a9");
    ASSERT_EQ(filer.Write(dir.wpath("out.stl")), 0);
    std::string bytes = ReadBytes(dir.path("out.stl"));
    // Omega has no place in Windows-1252; it becomes the code page's default character.
    std::string expected = Header("part\xE9?") + Count(2) + Record(kA) + Record(kB);
    EXPECT_EQ(bytes, expected);
}

TEST(StlBinary, LongNameKeepsNinetyNineBytesAndAZero) {
    ScratchDir dir;
    CQvStlModel model;
    std::u16string name;
    for (int k = 0; k < 100; ++k)
        name += char16_t(u'a' + k % 26);
    model.SetName(name);
    model.Triangles().append(kB);
    ASSERT_EQ(model.WriteStl(dir.wpath("out.stl"), true), 0);
    std::string bytes = ReadBytes(dir.path("out.stl"));
    ASSERT_EQ(bytes.size(), 134u);
    EXPECT_EQ(bytes[79], '\0');
    EXPECT_EQ(bytes.substr(0, 79), WideToUtf8(name.substr(0, 79)));

    CQvStlModel back;
    ASSERT_EQ(back.ReadStl(dir.wpath("out.stl")), 0);
    EXPECT_TRUE(back.LastReadWasBinary());
    EXPECT_EQ(back.Name(), name.substr(0, 79));
    EXPECT_EQ(BitsOf(back.Triangles()), std::vector<TriBits>{BitsOf(kB)});
}

TEST(StlBinary, EmptyListIsHeaderAndZeroCount) {
    ScratchDir dir;
    CQvTriangleList list;
    CQvStlBinaryFiler filer(list, u"");
    ASSERT_EQ(filer.Write(dir.wpath("out.stl")), 0);
    EXPECT_EQ(ReadBytes(dir.path("out.stl")), std::string(84, '\0'));
}

} // namespace
