// Solid names in double-byte ANSI code pages, where the second byte of a
// character may look like an ASCII letter.
#include "tests/formats/formatfiles.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    UINT codePage;
    std::u16string name;
    std::string bytes; // the name in that code page
};

// Each name has second bytes in 0x40-0x7E.
const Case kCases[] = {
    {932, u"\u30c6\u30b9\u30c8\u90e8\u54c1", "\x83\x65\x83\x58\x83\x67\x95\x94\x95\x69"},
    {936, u"\u4e02\u4e04\u4e05", "\x81\x40\x81\x41\x81\x42"},
    {949, u"\uac02\uac03\uac05", "\x81\x41\x81\x42\x81\x43"},
    {950, u"\u4e00\u4e59\u4e01", "\xa4\x40\xa4\x41\xa4\x42"},
};

TEST(SolidNames, DoubleByteNamesReadBackWhole) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.codePage);
        CodePageScope cp(c.codePage);
        ScratchDir dir;
        std::string header = c.bytes;
        header.resize(80, '\0');
        CQvStlModel binary;
        ASSERT_EQ(binary.ReadStl(dir.write("b.stl", header + std::string(4, '\0'))), 0);
        EXPECT_TRUE(binary.LastReadWasBinary());
        EXPECT_EQ(binary.Name(), c.name);

        CQvStlModel ascii;
        ASSERT_EQ(ascii.ReadStl(dir.write("a.stl", "solid " + c.bytes + "\nendsolid\n")), 0);
        EXPECT_FALSE(ascii.LastReadWasBinary());
        EXPECT_EQ(ascii.Name(), c.name);

        // And the writers put the same bytes back.
        ascii.WriteStl(dir.wpath("out.stl"), true);
        EXPECT_EQ(ReadBytes(dir.path("out.stl")).substr(0, c.bytes.size()), c.bytes);
    }
}

} // namespace
