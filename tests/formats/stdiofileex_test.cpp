/*
 * Checks CStdioFileEx on real files in a scratch directory: known bytes are read back as lines, or
 * texts are written and the resulting bytes compared. Both directions run from tables, each case
 * in a directory of its own, so none sees another's file. A missing file is tried on both routes,
 * the throwing constructor and OpenFile, which returns false and fills in the exception it is
 * given.
 */
#include "formats/stdiofileex.h"

#include "tests/formats/formatfiles.h"

#include <gtest/gtest.h>

namespace {

std::string Bytes(const char* s, size_t n) {
    return std::string(s, n);
}
// Needs a literal: sizeof counts its inner zero bytes and the closing one, which is taken off.
// Literals are split after \xFE where a hex digit follows, or the escape would swallow it.
#define BYTES(literal) Bytes(literal, sizeof(literal) - 1)

std::vector<std::u16string> AllLines(CStdioFileEx& file) {
    std::vector<std::u16string> lines;
    std::u16string line;
    while (file.ReadLine(line))
        lines.push_back(line);
    return lines;
}

TEST(StdioFileEx, LinesByEncoding) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf16;
        std::vector<std::u16string> lines;
    };
    // A line comes in pieces of at most 4095 characters, CR LF taking one place: 5000 bytes give
    // 4095 and 905, and 4094 with CR LF fit whole, but after 4095 the break is left over and reads
    // as an empty line. In 8-bit input a zero byte hides the rest of its line.
    const Case cases[] = {
        {"UTF-16 LE with mark",
         BYTES("\xFF\xFE"
               "a\0b\0c\0\r\0\n\0\xA9\x03\n\0"
               "d\0"),
         true,
         {u"abc", u"\u03a9", u"d"}},
        {"UTF-16 lone CR and a cut last unit", BYTES("\xFF\xFEx\0\r\0y\0\n\0z"), true, {u"x\ry"}},
        {"UTF-8 mark read as ANSI characters",
         BYTES("\xEF\xBB\xBFsolid\n"),
         false,
         {u"\u00ef\u00bb\u00bfsolid"}},
        {"big-endian mark read as 8-bit, cut at the zero byte",
         BYTES("\xFE\xFF\0a\0\n\0b\n"),
         false,
         {u"\u00fe\u00ff", u""}},
        {"UTF-16 without mark, cut at each zero byte", BYTES("a\0b\0\n\0c\0"), false, {u"a", u""}},
        {"one byte FF", BYTES("\xFF"), false, {u"\u00ff"}},
        {"empty file", "", false, {}},
        {"last line without a break", "a\r\nb", false, {u"a", u"b"}},
        {"lone CR stays in the line", "x\ry\r\n\r\n", false, {u"x\ry", u""}},
        {"CR before the end of the file", "x\r", false, {u"x"}},
        {"5000-byte line",
         std::string(5000, 'q') + "\nz",
         false,
         {std::u16string(4095, u'q'), std::u16string(905, u'q'), u"z"}},
        {"4095 bytes and CR LF",
         std::string(4095, 'q') + "\r\nz",
         false,
         {std::u16string(4095, u'q'), u"", u"z"}},
        {"4094 bytes and CR LF",
         std::string(4094, 'q') + "\r\nz",
         false,
         {std::u16string(4094, u'q'), u"z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        CStdioFileEx file(dir.write("t.txt", c.bytes), CStdioFileEx::kReadText);
        // Asked before the first ReadLine, so opening alone must settle the encoding.
        EXPECT_EQ(file.IsUtf16Input(), c.utf16);
        EXPECT_EQ(AllLines(file), c.lines);
    }
}

TEST(StdioFileEx, EndOfFileLeavesTheLine) {
    ScratchDir dir;
    CStdioFileEx file(dir.write("t.txt", "only"), CStdioFileEx::kReadText);
    std::u16string line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, u"only");
    // The string still holds the previous line here, so a loop must go by the result, as AllLines
    // does.
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_EQ(line, u"only");
}

TEST(StdioFileEx, WriteTextConvertsWithoutLineTranslation) {
    struct Case {
        const char* what;
        unsigned flags;
        std::vector<std::u16string> texts;
        std::string bytes;
    };
    // The UTF-16 mark comes once per file, not per WriteText: the two texts give FF FE, 61 00 A9
    // 03, 0D 00 0A 00.
    const Case cases[] = {
        {"CR LF as written", CStdioFileEx::kWriteText, {u"a\r\n"}, "a\r\n"},
        {"lone LF stays", CStdioFileEx::kWriteText, {u"a\nb"}, "a\nb"},
        {"ANSI characters", CStdioFileEx::kWriteText, {u"\u00e9\u20ac"}, "\xE9\x80"},
        {"character the code page lacks", CStdioFileEx::kWriteText, {u"x\u03a9y"}, "x#y"},
        {"nothing for an empty text", CStdioFileEx::kWriteText, {u"", u"a"}, "a"},
        {"UTF-16 on request, one mark",
         CStdioFileEx::kWriteText | CStdioFileEx::modeWriteUtf16,
         {u"a\u03a9", u"\r\n"},
         BYTES("\xFF\xFE"
               "a\0\xA9\x03\r\0\n\0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        {
            // Destroyed at the end of this block, so nothing is left in a buffer when the bytes
            // are read back.
            CStdioFileEx file(dir.wpath("out.txt"), c.flags);
            for (const std::u16string& t : c.texts)
                file.WriteText(t);
        }
        EXPECT_EQ(ReadBytes(dir.path("out.txt")), c.bytes);
    }
}

TEST(StdioFileEx, OpenFailures) {
    ScratchDir dir;
    try {
        CStdioFileEx file(dir.wpath("missing.txt"), CStdioFileEx::kReadText);
        ADD_FAILURE() << "opened a missing file";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
    CStdioFileEx file;
    CFileException error;
    EXPECT_FALSE(file.OpenFile(dir.wpath("missing.txt"), CStdioFileEx::kReadText, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
}

} // namespace
