/*
 * Pins down how text STL is cut into lines, facets and numbers, and which bytes the writer
 * produces. Most reading tests build a file from Facet strings, pass it through ReadBothWays,
 * which reads it once on each line path, and compare the triangles as bit patterns. The first line
 * decides whether the file is accepted; after that, seven non-blank lines make a facet, and the
 * first facet that fails ends the reading without turning the result into an error. The writing
 * tests compare exact bytes or read the file back.
 */
#include "tests/formats/formatfiles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// The seven lines of a facet as a regular file has them, with the numbers given as text.
std::string Facet(const std::string& n, const std::string& a, const std::string& b,
                  const std::string& c, const std::string& eol = "\n") {
    return "  facet normal " + n + eol + "    outer loop" + eol + "      vertex " + a + eol +
           "      vertex " + b + eol + "      vertex " + c + eol + "    endloop" + eol +
           "  endfacet" + eol;
}

const std::string kF1 = Facet("0 0 1", "0 0 0", "1 0 0", "0 1 0");
const std::string kF2 = Facet("0 0 -1", "2.5 -3e2 .5", "1e-3 4 5", "6 7 8");
const CQvTriangle kT1 = Tri({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
// Must stay in step with the text of kF2: "-3e2" is -300, ".5" is 0.5, and "1e-3" has to give the
// very bits of 1e-3f.
const CQvTriangle kT2 = Tri({0, 0, -1}, {2.5f, -300, 0.5f}, {1e-3f, 4, 5}, {6, 7, 8});

// Comparing bits instead of floats keeps 0.0 and -0.0 apart.
std::vector<TriBits> Bits(std::initializer_list<CQvTriangle> ts) {
    std::vector<TriBits> out;
    for (const CQvTriangle& t : ts)
        out.push_back(BitsOf(t));
    return out;
}

// Each case runs over the byte path (Windows-1252) and the wide line path (a code page
// that is not ASCII-compatible), which must agree.
AsciiOutcome ReadBothWays(const ScratchDir& dir, const std::string& bytes) {
    std::u16string path = dir.write("in.stl", bytes);
    AsciiOutcome bytePath = ReadAscii(path);
    // The scope lasts until the function returns, so only the second read runs under this code
    // page; the first read has to come before it.
    CodePageScope wide(kWidePathCodePage);
    EXPECT_EQ(ReadAscii(path), bytePath) << "the two line paths disagree";
    return bytePath;
}

TEST(StlText, FirstLineDecidesAndNamesTheSolid) {
    struct Case {
        std::string first;
        int32_t result;
        std::u16string name; // "unchanged" when rejected
    };
    // Letter case and leading white space do not matter, but the keyword must be a whole word, so
    // "solidworks" is refused. The name is the next word only, cut to 33 characters: forty n's
    // leave 33.
    const Case cases[] = {
        {"solid cube", 0, u"cube"},
        {"SOLID part", 0, u"part"},
        {"\tSoLiD\tx\t", 0, u"x"},
        {"   solid  my part", 0, u"my"},
        {"solid", 0, u""},
        {"solid  ", 0, u""},
        {"solid " + std::string(40, 'n'), 0, std::u16string(33, u'n')},
        {"solidworks part", 3, u"unchanged"},
        {"sol id", 3, u"unchanged"},
        {"", 3, u"unchanged"},
        {"  \t ", 3, u"unchanged"},
        {"facet normal 0 0 1", 3, u"unchanged"},
        {"\xEF\xBB\xBFsolid bom", 3, u"unchanged"}, // UTF-8 mark read as three characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        ScratchDir dir;
        AsciiOutcome out = ReadBothWays(dir, c.first + "\n" + kF1 + "endsolid\n");
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.name, c.name);
        EXPECT_EQ(out.triangles.size(), c.result == 0 ? 1u : 0u);
    }
}

TEST(StlText, EmptyFileIsNotText) {
    ScratchDir dir;
    EXPECT_EQ(ReadBothWays(dir, "").result, 3);
}

TEST(StlText, FacetsAreGroupsOfSevenLines) {
    struct Case {
        const char* what;
        std::string body; // after "solid s\n"
        std::vector<TriBits> triangles;
    };
    // Lines count by position, not by keyword: the first holds the normal after two words, the
    // third to fifth a vertex after one word each. Without "outer loop" and "endloop", the second
    // vertex lands in place three, the third in place four and "endfacet" in place five, where a
    // vertex is due. That facet fails, and the good kF1 behind it is not reached.
    const Case cases[] = {
        {"two facets", kF1 + kF2 + "endsolid s\n", Bits({kT1, kT2})},
        {"CR LF", Facet("0 0 1", "0 0 0", "1 0 0", "0 1 0", "\r\n") + "endsolid s\r\n",
         Bits({kT1})},
        {"no endsolid, no last break", kF1 + kF2.substr(0, kF2.size() - 1), Bits({kT1, kT2})},
        {"only solid", "", Bits({})},
        {"other keywords, same shape", "f n 0 0 1\nloop\nv 0 0 0\nv 1 0 0\nv 0 1 0\nx\ny\n" + kF2,
         Bits({kT1, kT2})},
        {"numbers after the third ignored",
         Facet("0 0 1 9", "0 0 0 junk", "1 0 0", "0 1 0") + "endsolid\n", Bits({kT1})},
        {"missing outer loop and endloop",
         "facet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n" + kF1,
         Bits({})},
        {"truncated second facet", kF1 + kF2.substr(0, kF2.size() / 2), Bits({kT1})},
        {"damaged facet ends the reading", kF1 + Facet("0 0 1", "0 0", "1 0 0", "0 1 0") + kF2,
         Bits({kT1})},
        {"only the first solid", kF1 + "endsolid s\nsolid t\n" + kF2 + "endsolid t\n", Bits({kT1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        AsciiOutcome out = ReadBothWays(dir, "solid s\n" + c.body);
        // Still 0 for truncated or damaged input, so the result alone does not tell a caller that
        // facets were lost.
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.triangles, c.triangles);
    }
}

TEST(StlText, BlankLinesAreNotFacetLines) {
    const std::string ws5000 = std::string(5000, ' ');
    struct Case {
        const char* what;
        std::string body;
    };
    // A blank line that counted would take one of the seven places and shift the rest. The 5000
    // spaces split into pieces of 4095 and 905, both skipped; after "endfacet" the first piece
    // holds the keyword and only the 915 spaces left over are blank. The zero byte hides "junk"
    // behind it, and its string needs the explicit length 6 to hold that byte at all.
    const Case cases[] = {
        {"blank line after every facet", kF1 + "\n" + kF2 + "\nendsolid s\n\n"},
        {"blank CR LF lines", "\r\n" + kF1 + "\r\n\r\n" + kF2},
        {"white space inside a facet",
         "  facet normal 0 0 1\n \t \n    outer loop\n\n      vertex 0 0 0\n      vertex 1 0 "
         "0\n\f\v\n      vertex 0 1 0\n    endloop\n \r\n  endfacet\n" +
             kF2},
        {"blank lines before the first facet", "\n\n   \n" + kF1 + kF2},
        {"a 5000-byte white-space line is two blank pieces", kF1 + ws5000 + "\n" + kF2},
        {"an over-long endfacet whose second piece is blank",
         kF1.substr(0, kF1.size() - 1) + ws5000 + "\n" + kF2},
        {"a zero byte first makes the line blank", kF1 + std::string("\0junk\n", 6) + kF2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        AsciiOutcome out = ReadBothWays(dir, "solid s\n" + c.body);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.triangles, Bits({kT1, kT2}));
    }
}

TEST(StlText, NonNumbersEndTheFacet) {
    // The bad token is the first number of the second facet's second vertex.
    for (const char* token :
         {"inf", "-inf", "infinity", "nan", "NAN(1)", "0x1p3", "1.#INF", "+", ".", "e5", "--1"}) {
        SCOPED_TRACE(token);
        ScratchDir dir;
        // strtof would accept inf, nan and 0x1p3, so the reader's grammar is narrower. The good
        // kF2 after the bad facet shows that reading does not resume.
        std::string bad = Facet("0 0 -1", "2.5 -3e2 .5", std::string(token) + " 4 5", "6 7 8");
        AsciiOutcome out = ReadBothWays(dir, "solid s\n" + kF1 + bad + kF2);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.triangles, Bits({kT1}));
    }
}

TEST(StlText, NumbersRoundAsStrtof) {
    for (const char* text :
         {"+1", "-0", "1.", ".25", "1E2", "1e+", "1.5e-1x", "0.1", "3.4028235e38", "3.4028236e38",
          "1e-50", "1.4e-45", "16777217", "-7.0000005", "123456789012345678901234567890e-30"}) {
        SCOPED_TRACE(text);
        ScratchDir dir;
        // The number is the last one of the line, so text after it does not matter.
        AsciiOutcome out = ReadBothWays(
            dir, "solid\n" + Facet("0 0 1", "0 0 0", "1 0 0", std::string("0 1 ") + text));
        // strtof stops where the number ends: "1e+" gives 1 and "1.5e-1x" gives 0.15. 16777217
        // lies halfway between two floats and goes to the even one, 16777216; 3.4028236e38 rounds
        // to infinity, while 1e-50 becomes 0 and its facet stays.
        const float want = std::strtof(text, nullptr);
        if (!std::isfinite(want)) {
            // Past float's range: the facet is left out, as no file can hold it.
            EXPECT_TRUE(out.triangles.empty());
            continue;
        }
        ASSERT_EQ(out.triangles.size(), 1u);
        // Index 11 is the last of the twelve floats, the third vertex's z. Comparing bits also
        // checks the sign of "-0".
        EXPECT_EQ(out.triangles[0][11], std::bit_cast<uint32_t>(want));
    }
}

TEST(StlText, LinesArePiecesOf4095Bytes) {
    // The line holding the second vertex ends at byte `length` of its text.
    struct Case {
        size_t length;
        const char* eol;
        bool read; // whether the facet with that line is read
    };
    // The line break does not count towards the 4095 bytes, so a text of exactly that length is
    // still one piece, with either kind of break.
    const Case cases[] = {
        {4094, "\n", true},  {4095, "\n", true},    {4095, "\r\n", true},
        {4096, "\n", false}, {4096, "\r\n", false}, {5000, "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SCOPED_TRACE(c.eol);
        // Padding between the second and third number: the third number is the line's last
        // byte, so it lands in a second piece past 4095 bytes.
        std::string head = "      vertex 1 0";
        // head has 16 bytes, so a length of 4096 takes 4079 spaces and puts the final "0" at byte
        // 4096, alone in the second piece. The first piece then lacks its third number and the
        // facet fails.
        std::string v2 = head + std::string(c.length - head.size() - 1, ' ') + "0";
        std::string f = "  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n" + v2 + c.eol +
                        "      vertex 0 1 0\n    endloop\n  endfacet\n";
        ScratchDir dir;
        AsciiOutcome out = ReadBothWays(dir, "solid s\n" + kF2 + f + kF2);
        EXPECT_EQ(out.result, 0);
        if (c.read)
            EXPECT_EQ(out.triangles, Bits({kT2, kT1, kT2}));
        else
            EXPECT_EQ(out.triangles, Bits({kT2}));
    }

    // A long line that is not blank in both pieces takes two of the seven places.
    ScratchDir dir;
    std::string longLoop = "    outer loop" + std::string(4986, 'x') + "\n";
    // There is no "endfacet" here, so these six lines fill exactly seven places: the long one has
    // 5000 bytes and splits into 4095 and 905. Place three, due to hold the first vertex, gets
    // only x's, and the reading ends before kF2.
    std::string f = "  facet normal 0 0 1\n" + longLoop +
                    "      vertex 0 0 0\n      vertex 1 0 0\n      vertex 0 1 0\n    endloop\n";
    EXPECT_EQ(ReadBothWays(dir, "solid s\n" + f + kF2).triangles, Bits({}));
}

TEST(StlText, ZeroBytesEndTheLinesText) {
    struct Case {
        const char* what;
        std::string v2;
        size_t triangles;
    };
    // The lengths 19 and 24 are needed because a string built from a plain literal would stop at
    // the zero byte. The counts include the kF2 written first, so 1 means that the facet with the
    // zero byte was lost.
    const Case cases[] = {
        {"before the third number", std::string("      vertex 1 0\0 0", 19), 1},
        {"after the third number", std::string("      vertex 1 0 0\0 junk", 24), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string f = "  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n" + c.v2 +
                        "\n      vertex 0 1 0\n    endloop\n  endfacet\n";
        ScratchDir dir;
        AsciiOutcome out = ReadBothWays(dir, "solid s\n" + kF2 + f);
        EXPECT_EQ(out.triangles.size(), c.triangles);
    }
}

TEST(StlText, Utf16WithMarkReadsLikeEightBit) {
    ScratchDir dir;
    std::string text = "solid part\r\n" + kF1 + "\n" + kF2 + "endsolid part\r\n";
    AsciiOutcome eight = ReadAscii(dir.write("a.stl", text));
    AsciiOutcome wide = ReadAscii(dir.write("w.stl", Utf16FromAnsi(text)));
    EXPECT_EQ(eight.triangles, Bits({kT1, kT2}));
    EXPECT_EQ(wide, eight);

    // A name outside every 8-bit code page survives in UTF-16.
    const char omega[] = "\xFF\xFEs\0o\0l\0i\0d\0 \0\xA9\x03\n\0";
    // Each character is two bytes, low byte first, so A9 03 is U+03A9. The size less one drops the
    // literal's own terminator but keeps the written zero that completes the line break.
    AsciiOutcome named = ReadAscii(dir.write("o.stl", std::string(omega, sizeof omega - 1)));
    EXPECT_EQ(named.result, 0);
    EXPECT_EQ(named.name, u"\u03a9");
}

// Rounds to six decimals as the text writer does. The exponent may have fewer digits than the
// three in the file, which does not change the value.
std::string Printed(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%#e", double(v));
    return buf;
}

TEST(StlText, RoundTripRoundsToSixDecimals) {
    const float values[] = {1.0f / 3, -2.0f / 3, 123456.789f, 1e-30f,   -2.5e38f,
                            FLT_MAX,  FLT_MIN,   1e-40f,      0.0f,     -0.0f,
                            0.1f,     7.0f,      16777217.f,  -1.0f / 7};
    CQvStlModel model;
    model.SetName(u"part");
    // There are as many triangles as values, and each starts one value further on, so every value
    // passes through all twelve positions. FLT_MAX is safe to include because it prints rounded
    // down, as 3.402823e+38, and stays finite when read.
    for (size_t i = 0; i < std::size(values); ++i) {
        CQvTriangle t;
        float* f = &t.normal[0];
        for (size_t k = 0; k < 12; ++k)
            f[k] = values[(i + k) % std::size(values)];
        model.Triangles().append(t);
    }
    ScratchDir dir;
    ASSERT_EQ(model.WriteStl(dir.wpath("out.stl"), false), 0);

    CQvStlModel back;
    ASSERT_EQ(back.ReadStl(dir.wpath("out.stl")), 0);
    EXPECT_FALSE(back.LastReadWasBinary());
    EXPECT_EQ(back.Name(), u"part");
    ASSERT_EQ(back.Triangles().count(), model.Triangles().count());
    for (uint32_t i = 0; i < model.Triangles().count(); ++i) {
        const float* w = &model.Triangles().at(i).normal[0];
        const float* r = &back.Triangles().at(i).normal[0];
        for (size_t k = 0; k < 12; ++k) {
            SCOPED_TRACE(Printed(w[k]));
            float expected = std::strtof(Printed(w[k]).c_str(), nullptr);
            EXPECT_EQ(std::bit_cast<uint32_t>(r[k]), std::bit_cast<uint32_t>(expected));
        }
    }
}

TEST(StlText, WritesTheLiteralLines) {
    CQvStlModel model;
    model.SetName(u"p");
    // 1e-40f is too small for a normal float; the nearest value it can hold prints as
    // 9.999946e-041. The minus sign of -0.0f must reach the file too.
    model.Triangles().append(
        Tri({1, -0.25f, 312.5f}, {0, -0.0f, 1e-40f}, {1e10f, 2, 3}, {-1e-10f, 5, 6}));
    ScratchDir dir;
    ASSERT_EQ(model.WriteStl(dir.wpath("out.stl"), false), 0);
    EXPECT_EQ(ReadBytes(dir.path("out.stl")),
              "solid p\r\n"
              "   facet normal 1.000000e+000 -2.500000e-001 3.125000e+002\r\n"
              "      outer loop\r\n"
              "         vertex 0.000000e+000 -0.000000e+000 9.999946e-041\r\n"
              "         vertex 1.000000e+010 2.000000e+000 3.000000e+000\r\n"
              "         vertex -1.000000e-010 5.000000e+000 6.000000e+000\r\n"
              "      endloop\r\n"
              "   endfacet\r\n"
              "endsolid p\r\n");
}

TEST(StlText, EmptyListIsTwoLines) {
    struct Case {
        std::u16string name;
        std::string text;
    };
    // An empty name still leaves the space after the keyword. Names are written whole, spaces
    // included; é becomes the single byte E9, and Ω is replaced by "#".
    const Case cases[] = {
        {u"", "solid \r\nendsolid \r\n"},
        {u"cube", "solid cube\r\nendsolid cube\r\n"},
        {u"caf\u00e9 \u03a9", "solid caf\xE9 #\r\nendsolid caf\xE9 #\r\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        CQvStlModel model;
        model.SetName(c.name);
        ASSERT_EQ(model.WriteStl(dir.wpath("out.stl"), false), 0);
        EXPECT_EQ(ReadBytes(dir.path("out.stl")), c.text);
    }
}

} // namespace
