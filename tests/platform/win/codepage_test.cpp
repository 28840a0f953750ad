// Code-page conversions and the UTF-8/UTF-16 pair used at the system's
// edges.
#include "platform/win/codepage.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::u16string toWide(UINT cp, const std::string& bytes) {
    int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), out.data(), n), n);
    }
    return out;
}

std::string toBytes(UINT cp, const std::u16string& s, const char* dflt = nullptr,
                    BOOL* used = nullptr) {
    int n = WideCharToMultiByte(cp, 0, s.data(), int(s.size()), nullptr, 0, dflt, used);
    std::string out(size_t(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideCharToMultiByte(cp, 0, s.data(), int(s.size()), out.data(), n, dflt, used),
                  n);
    }
    return out;
}

// Restores the ANSI code page and its environment setting after a test.
class AnsiCodePage : public testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("CADHOST_ANSI_CODEPAGE"))
            savedEnv_ = v;
        saved_ = GetACP();
    }
    void TearDown() override {
        if (savedEnv_)
            setenv("CADHOST_ANSI_CODEPAGE", savedEnv_->c_str(), 1);
        else
            unsetenv("CADHOST_ANSI_CODEPAGE");
        SetAnsiCodePage(saved_);
    }

private:
    std::optional<std::string> savedEnv_;
    UINT saved_ = 0;
};

} // namespace

TEST(CodePage, Windows1252RoundTrip) {
    const std::u16string text = u"caf\u00e9 \u00fc \u20ac \u2030 \u0178 \u00ff";
    const std::string bytes = "caf\xe9 \xfc \x80 \x89 \x9f \xff";
    BOOL used = 7;
    EXPECT_EQ(toBytes(1252, text, nullptr, &used), bytes);
    EXPECT_FALSE(used);
    EXPECT_EQ(toWide(1252, bytes), text);
}

TEST(CodePage, CharactersTheCodePageLacksBecomeTheDefault) {
    struct Case {
        std::u16string text;
        const char* dflt;
        std::string bytes;
    };
    const Case cases[] = {
        {u"a\u4e2db", nullptr, "a?b"}, {u"a\u4e2db", "#", "a#b"}, {u"\u03a9\u00e9", "_", "_\xe9"},
        {u"x\U0001F600y", "_", "x_y"}, // a surrogate pair is one character
        {u"\xd800z", "_", "_z"},       // so is an unpaired surrogate
    };
    for (const Case& c : cases) {
        BOOL used = 0;
        EXPECT_EQ(toBytes(1252, c.text, c.dflt, &used), c.bytes);
        EXPECT_TRUE(used);
    }
}

TEST(CodePage, UndefinedBytesDoNotFail) {
    // 0x81, 0x8d, 0x8f, 0x90 and 0x9d have no character in 1252; they come
    // through as the control character of the same number.
    EXPECT_EQ(toWide(1252, "a\x81"
                           "b\x8d\x8f\x90\x9d"),
              u"a\u0081b\u008d\u008f\u0090\u009d");
}

TEST(CodePage, Utf8) {
    const std::u16string text = u"Gr\u00fc\u00dfe \u20ac \U0001F600";
    const std::string bytes = "Gr\xc3\xbc\xc3\x9f"
                              "e \xe2\x82\xac \xf0\x9f\x98\x80";
    EXPECT_EQ(toBytes(CP_UTF8, text), bytes);
    EXPECT_EQ(toWide(CP_UTF8, bytes), text);
    // A bad byte becomes U+FFFD and the rest converts.
    EXPECT_EQ(toWide(CP_UTF8, "a\xff"
                              "b"),
              u"a\ufffdb");
    // As on Windows, UTF-8 takes no default character.
    BOOL used = 0;
    char out[16];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 16, "?", nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 16, nullptr, &used), 0);
}

TEST(CodePage, LengthsAndTerminators) {
    char16_t wide[8];
    // -1: the terminator is converted and counted.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab\xe9", -1, nullptr, 0), 4);
    ASSERT_EQ(MultiByteToWideChar(1252, 0, "ab\xe9", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"ab\u00e9\0", 4));
    // A buffer that is too small gets nothing.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, wide, 2), 0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 0, wide, 8), 0);
    char narrow[8];
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u00e9t\u00e9", -1, nullptr, 0, nullptr, nullptr), 4);
    ASSERT_EQ(WideCharToMultiByte(1252, 0, u"\u00e9t\u00e9", -1, narrow, 8, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(narrow, 4), std::string("\xe9t\xe9\0", 4));
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", 3, narrow, 2, nullptr, nullptr), 0);
}

TEST_F(AnsiCodePage, FollowsTheSettingAndTheEnvironment) {
    SetAnsiCodePage(1251);
    EXPECT_EQ(GetACP(), 1251u);
    EXPECT_EQ(toWide(CP_ACP, "\xc0"), u"\u0410"); // Cyrillic A
    SetAnsiCodePage(1252);
    EXPECT_EQ(toWide(CP_ACP, "\xc0"), u"\u00c0");

    setenv("CADHOST_ANSI_CODEPAGE", "1253", 1);
    SetAnsiCodePage(CP_ACP); // back to what the environment says
    EXPECT_EQ(GetACP(), 1253u);
    EXPECT_EQ(toBytes(CP_ACP, u"\u03a9"), "\xd9"); // Greek Omega
    unsetenv("CADHOST_ANSI_CODEPAGE");
    SetAnsiCodePage(CP_ACP);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_TRUE(IsAsciiCompatibleCodePage(CP_ACP));
}

TEST(WideStrings, Utf8AndBack) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const Case valid[] = {
        {"plain", u"plain"},
        {"\xc3\xa9\xe2\x82\xac", u"\u00e9\u20ac"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"", u""},
    };
    for (const Case& c : valid) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
    // Bytes that are not UTF-8 (file names on Linux may hold any) are
    // carried as the lone surrogates U+DC80-U+DCFF and come back unchanged.
    const Case invalid[] = {
        {"a\x80"
         "b",
         u"a\xdc80"
         u"b"},                                            // stray continuation byte
        {"\xc0\xaf", u"\xdcc0\xdcaf"},                     // overlong form
        {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},           // encoded surrogate
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"}, // past U+10FFFF
        {"\xe2\x82", u"\xdce2\xdc82"},                     // cut short
        {"o\xe9.stl", u"o\xdce9.stl"},                     // a Latin-1 file name
        {"\xff\xc3\xa9", u"\xdcff\u00e9"},                 // a bad byte, then a good one
    };
    for (const Case& c : invalid) {
        std::u16string wide;
        std::string back;
        EXPECT_FALSE(TryUtf8ToWide(c.utf8, wide)) << c.utf8;
        EXPECT_EQ(wide, c.wide) << c.utf8;
        EXPECT_EQ(WideToUtf8(wide), c.utf8);
        EXPECT_FALSE(TryWideToUtf8(wide, back)) << c.utf8;
        EXPECT_EQ(back, c.utf8);
    }
    // Surrogates that carry no byte have no UTF-8 form.
    EXPECT_EQ(WideToUtf8(u"a\xd800"
                         "b\xdc00"
                         "c\xdd00"),
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd"
              "c\xef\xbf\xbd");
}

TEST(CodePage, DoubleByteTextConvertsWhole) {
    // Second bytes in 0x40-0x7E are not ASCII characters here.
    const struct {
        UINT codePage;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {932, u"a\u30c6\u30b9\u30c8\u90e8\u54c1 z", "a\x83\x65\x83\x58\x83\x67\x95\x94\x95\x69 z"},
        {936, u"\u4e02x\u4e04", "\x81\x40x\x81\x41"},
        {949, u"\uac02\uac03", "\x81\x41\x81\x42"},
        {950, u"(\u4e00\u4e59)", "(\xa4\x40\xa4\x41)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(toWide(c.codePage, c.bytes), c.text);
        EXPECT_EQ(toBytes(c.codePage, c.text), c.bytes);
    }
    // A lead byte at the very end is no character; what comes before stays.
    EXPECT_EQ(toWide(932, "ab\x83"), u"ab\ufffd");
}

TEST_F(AnsiCodePage, AnUnusableSettingFallsBackTo1252WithOneWarning) {
    const struct {
        const char* value;
        UINT used;
        bool warned;
    } cases[] = {
        {"99999", 1252, true},                         // iconv knows no such code page
        {"1200", 1252, true},                          // UTF-16: ASCII is not kept as it is
        {"1201", 1252, true},   {"12000", 1252, true}, // UTF-32
        {"cp1251", 1252, true}, {"1251", 1251, false}, {"65001", 65001, false}, {"932", 932, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("CADHOST_ANSI_CODEPAGE", c.value, 1);
        testing::internal::CaptureStderr();
        SetAnsiCodePage(CP_ACP);
        EXPECT_EQ(GetACP(), c.used);
        SetAnsiCodePage(CP_ACP); // the same value again: no second warning
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.warned) {
            EXPECT_TRUE(
                err.starts_with("cadhost: CADHOST_ANSI_CODEPAGE=" + std::string(c.value) + " "))
                << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        // What was chosen reads ASCII text as it is.
        EXPECT_TRUE(IsAsciiCompatibleCodePage(CP_ACP));
        EXPECT_EQ(toWide(CP_ACP, "solid part"), u"solid part");
    }
}
