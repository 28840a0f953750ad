#include "tests/formats/formatfiles.h"

#include "platform/win/progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <unistd.h>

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

// n records of distinct triangles; where bad(i) says 1 the record gets a vertex that is not a
// number (the triangle is left out), where it says 2 an infinite normal (made zero).
template <typename Bad> std::string Records(uint32_t n, Bad bad) {
    std::string out = Header("parts") + Count(n);
    out.reserve(out.size() + size_t(n) * 50);
    for (uint32_t i = 0; i < n; ++i) {
        CQvTriangle t = Tri({0, 0, 1}, {float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 1, 0});
        const int what = bad(i);
        if (what == 1)
            t.v2[2] = std::numeric_limits<float>::quiet_NaN();
        if (what == 2)
            t.normal[1] = -std::numeric_limits<float>::infinity();
        out += Record(t, uint16_t(i));
    }
    return out;
}

// Progress as a reading in parts must tell it: from the calling thread only, rising, in
// bytes of the file's length.
struct ReadingReports : cadprogress::Meter {
    std::thread::id caller = std::this_thread::get_id();
    std::vector<uint64_t> done;
    bool fromOtherThread = false, otherStage = false, otherTotal = false;
    uint64_t total = 0;
    std::function<void()> onFirst;
    void report(const char16_t* stage, uint64_t d, uint64_t t, bool bytes) noexcept override {
        fromOtherThread |= std::this_thread::get_id() != caller;
        otherStage |= std::u16string(stage) != u"reading" || !bytes;
        otherTotal |= t != total;
        done.push_back(d);
        if (done.size() == 1 && onFirst)
            onFirst();
    }
    // The last report within [least, most].
    void expectTold(uint64_t least, uint64_t most) const {
        EXPECT_FALSE(fromOtherThread);
        EXPECT_FALSE(otherStage);
        EXPECT_FALSE(otherTotal);
        ASSERT_FALSE(done.empty());
        for (size_t k = 1; k < done.size(); ++k)
            EXPECT_LE(done[k - 1], done[k]) << "report " << k;
        EXPECT_GE(done.back(), least);
        EXPECT_LE(done.back(), most);
    }
};

// Read in parts, a file gives exactly what one thread gives: the triangles left out or
// changed wherever they fall against the parts, the blocks and the list's chunks.
TEST(StlBinary, PartsReadLikeOneThread) {
    struct File {
        const char* what;
        std::string bytes;
    };
    const File files[] = {
        {"all finite", Records(61, [](uint32_t) { return 0; })},
        {"every third left out, every fifth a bad normal",
         Records(61, [](uint32_t i) { return i % 3 == 0   ? 1
                                             : i % 5 == 0 ? 2
                                                          : 0; })},
        {"the first and the last left out",
         Records(40, [](uint32_t i) { return i == 0 || i == 39 ? 1 : 0; })},
        {"runs of bad records",
         Records(200, [](uint32_t i) { return i % 17 < 6   ? 1
                                              : i % 17 < 8 ? 2
                                                           : 0; })},
        {"all left out", Records(23, [](uint32_t) { return 1; })},
        {"one record", Records(1, [](uint32_t) { return 1; })},
        {"no records", Records(0, [](uint32_t) { return 0; })},
        {"a byte too few",
         Records(30, [](uint32_t i) { return i % 4 == 1 ? 1 : 0; }).substr(0, 84 + 30 * 50 - 1)},
    };
    ScratchDir dir;
    for (const File& f : files) {
        SCOPED_TRACE(f.what);
        const std::u16string path = dir.write("parts.stl", f.bytes);
        for (uint32_t block : {1u, 3u, 1000u}) {
            EXPECT_EQ(DiffBinarySplitReads(path, {2, 3, 7, 64}, block), "") << "from the file";
            EXPECT_EQ(DiffBinarySplitReads(AsBytes(f.bytes), {3, 7}, block), "")
                << "from bytes in memory";
        }
    }
    // The readings compared are of real triangles.
    CQvStlBinaryFiler::Split one;
    one.threads = 1;
    const BinaryOutcome two = ReadBinary(dir.write("two.stl", files[1].bytes), one);
    EXPECT_EQ(two.result, 0);
    EXPECT_EQ(two.nonFinite, 21u);
    EXPECT_EQ(two.triangles.size(), 1u + 61u - 21u);
}

// A file large enough to be read in parts as it comes (the default split, and two and seven
// threads), left-out triangles on the parts' edges and scattered, against the one-thread
// reading triangle by triangle; with the progress told.
TEST(StlBinary, LargeFileReadsInPartsLikeOneThread) {
    constexpr uint32_t kN = 300007;
    // The first and last records of the parts on 2, 4 and 7 threads and of the blocks of
    // 16,384 records, and about one in a thousand besides.
    std::set<uint32_t> edges;
    for (uint64_t parts : {2u, 4u, 7u})
        for (uint64_t p = 1; p < parts; ++p) {
            edges.insert(uint32_t(kN * p / parts));
            edges.insert(uint32_t(kN * p / parts - 1));
        }
    for (uint32_t at = 16384; at < kN; at += 16384)
        edges.insert(at);
    const auto bad = [&](uint32_t i) {
        return edges.count(i) || (i * 2654435761u) >> 22 == 7 ? 1 : i % 997 == 5 ? 2 : 0;
    };
    const std::string bytes = Records(kN, bad);
    ScratchDir dir;
    const std::u16string path = dir.write("large.stl", bytes);
    CQvStlBinaryFiler::Split one;
    one.threads = 1;
    const BinaryOutcome want = ReadBinary(path, one);
    ASSERT_EQ(want.result, 0);
    ASSERT_GT(want.nonFinite, 20u);
    CQvStlBinaryFiler::Split two, seven;
    two.threads = 2;
    seven.threads = 7;
    seven.partRecords = 1u << 15;
    for (const CQvStlBinaryFiler::Split& split : {CQvStlBinaryFiler::Split{}, two, seven}) {
        SCOPED_TRACE(split.threads);
        BinaryOutcome got;
        {
            ReadingReports meter;
            meter.total = bytes.size();
            got = ReadBinary(path, split);
            meter.expectTold(bytes.size(), bytes.size());
        }
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.nonFinite, want.nonFinite);
        ASSERT_EQ(got.triangles.size(), want.triangles.size());
        for (size_t k = 0; k < want.triangles.size(); ++k)
            ASSERT_EQ(got.triangles[k], want.triangles[k]) << "triangle " << k;
        EXPECT_EQ(ReadBinary(AsBytes(bytes), split), want) << "from bytes in memory";
    }
}

// A file that gets shorter while it is read (here when the first progress is told) ends the
// reading where it ends, one thread or in parts: the records before the new end count, and
// one of whose floats all arrived with a byte of its attribute; then the file is refused.
TEST(StlBinary, FileShortenedWhileReadEndsTheReadingThere) {
    constexpr uint32_t kN = 20000; // more than one block of the one-thread reading
    const auto bad = [](uint32_t i) { return i % 7 == 3 ? 1 : i % 11 == 2 ? 2 : 0; };
    const std::string bytes = Records(kN, bad);
    CQvStlBinaryFiler::Split one;
    one.threads = 1;
    CQvStlBinaryFiler::Split parts;
    parts.threads = 3;
    parts.minRecords = 0;
    parts.partRecords = 1;
    parts.blockRecords = 100; // the first part tells its first 100 records, then reads on
    struct Case {
        const CQvStlBinaryFiler::Split* split;
        uint32_t whole;   // records left whole
        unsigned rest;    // bytes of the next one
        uint32_t counted; // records that count
    };
    const Case cases[] = {
        {&one, 18000, 0, 18000}, {&one, 18000, 48, 18000}, {&one, 18000, 49, 18001},
        {&parts, 500, 0, 500},   {&parts, 500, 48, 500},   {&parts, 500, 49, 501},
        {&parts, 100, 0, 100},   {&parts, 4321, 49, 4322},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.split->threads << " threads, cut after record "
                                        << c.whole << " and " << c.rest << " bytes");
        const std::u16string path = dir.write("short.stl", bytes);
        const uint64_t cut = 84 + uint64_t(c.whole) * 50 + c.rest;
        BinaryOutcome got;
        {
            ReadingReports meter;
            meter.total = bytes.size();
            meter.onFirst = [&] {
                ASSERT_EQ(::truncate(dir.path("short.stl").c_str(), off_t(cut)), 0);
            };
            got = ReadBinary(path, *c.split, 7);
            // One thread tells where it stopped; parts tell the records all of them read.
            const uint64_t stopped = 84 + uint64_t(c.whole) * 50;
            meter.expectTold(stopped, c.split->threads == 1 ? stopped : bytes.size());
        }
        EXPECT_EQ(got.result, 3);
        // What the counted records alone give, read whole.
        const std::string counted =
            Header("parts") + Count(c.counted) + bytes.substr(84, size_t(c.counted) * 50);
        const BinaryOutcome want = ReadBinary(AsBytes(counted), one);
        EXPECT_EQ(got.nonFinite, want.nonFinite);
        EXPECT_EQ(got.triangles, want.triangles);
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
