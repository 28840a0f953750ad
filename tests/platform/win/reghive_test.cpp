// The hive's text form on its own: hand-edited texts that the parser accepts are written
// back in a form that reads to the same keys and values.
#include "platform/win/reghive.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cadreg::HiveParseError;
using cadreg::parseHive;
using cadreg::RegKeyNode;
using cadreg::writeHive;

const std::string kHeader = "Windows Registry Editor Version 5.00\n";

std::string Nested(int levels) {
    std::string line = "[HKEY_CURRENT_USER";
    for (int i = 0; i < levels; ++i)
        line += "\\k";
    return line + "]\n";
}

TEST(HiveText, HandEditedTextsAreWrittenInAFormThatReadsTheSame) {
    struct Case {
        const char* what;
        std::string text, written;
    };
    const Case cases[] = {
        {"a CR inside a name and a string",
         kHeader + "[HKEY_CURRENT_USER\\a\rb]\n\"x\ry\"=\"1\r2\"\n",
         kHeader + "\n[HKEY_CURRENT_USER\\a\rb]\n\"x\ry\"=hex(1):31,00,0d,00,32,00,00,00\n"},
        {"spaces and brackets inside a key name", kHeader + "[HKEY_CURRENT_USER\\ a]b ]\n",
         kHeader + "\n[HKEY_CURRENT_USER\\ a]b ]\n"},
        {"a string given as hex, a dword given as hex",
         kHeader + "[HKEY_CURRENT_USER]\n\"s\"=hex(1):41,00,00,00\n\"d\"=hex(4):01,00,00,00\n",
         kHeader + "\n[HKEY_CURRENT_USER]\n\"s\"=\"A\"\n\"d\"=dword:00000001\n"},
        {"a list cut onto an empty line", kHeader + "[HKEY_CURRENT_USER]\n\"b\"=hex:\\\n\n",
         kHeader + "\n[HKEY_CURRENT_USER]\n\"b\"=hex:\n"},
        {"512 levels", kHeader + Nested(512), kHeader + "\n" + Nested(512)},
        {"a later line for a value replaces it in place, in its first spelling",
         kHeader +
             "[HKEY_CURRENT_USER\\k]\n\"a\"=dword:00000001\n\"B\"=\"x\"\n[HKEY_CURRENT_USER\\j]\n"
             "\"A\"=\"other key\"\n[HKEY_CURRENT_USER\\K]\n\"b\"=hex:05\n\"A\"=dword:00000002\n",
         kHeader + "\n[HKEY_CURRENT_USER\\j]\n\"A\"=\"other key\"\n\n[HKEY_CURRENT_USER\\k]\n"
                   "\"a\"=dword:00000002\n\"B\"=hex:05\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegKeyNode first, second;
        HiveParseError error;
        ASSERT_TRUE(parseHive(c.text, first, error)) << error.line << ": " << error.reason;
        const std::string written = writeHive(first);
        EXPECT_EQ(written, c.written);
        ASSERT_TRUE(parseHive(written, second, error)) << error.line << ": " << error.reason;
        EXPECT_EQ(writeHive(second), written);
    }
}

// Writing and freeing the tree go once a level down the stack: a hand-made path thousands
// of levels deep is refused as damaged instead of overflowing it.
TEST(HiveText, KeyDeeperThanTheRegistryGoesIsRefused) {
    for (int levels : {513, 100000}) {
        SCOPED_TRACE(levels);
        RegKeyNode root;
        HiveParseError error;
        EXPECT_FALSE(
            parseHive(kHeader + "[HKEY_CURRENT_USER\\top]\n" + Nested(levels), root, error));
        EXPECT_EQ(error.line, 3u);
        EXPECT_EQ(error.reason, "a key path deeper than 512 levels");
    }
}

} // namespace
