// The registry functions against a real hive file.
#include "tests/platform/win/hivefixture.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// One value for the round-trip test: setRaw stores data under name and type, queryRaw must give
// the same bytes back, and line must then stand in the hive text. The search is for a substring,
// so line may be just the start of a long entry. Where it ends in a newline, as for the empty
// values, it also shows that nothing follows the colon.
struct RoundTrip {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
    std::string line; // how the value reads in the hive file
};

// Takes ints so that test data can be written as plain literals; BYTE(b) keeps the low eight bits.
// Dwords are listed low byte first, so bytes({8, 0, 0, 0}) is the number 8.
std::vector<BYTE> bytes(std::initializer_list<int> list) {
    std::vector<BYTE> out;
    for (int b : list)
        out.push_back(BYTE(b));
    return out;
}

// Answers the name of the subkey or value at index, or one of two markers no test uses as a name:
// "<end>" when the index is past the last item, "<error>" for another failure. A test can so check
// a name and the end of a list with the same comparison. The length goes in as the room in the
// buffer and comes out without the NUL, which is why the string is built from buf and length.
std::u16string nameAt(HKEY key, DWORD index, bool values) {
    char16_t buf[512];
    DWORD length = 512;
    LONG status = values
                      ? RegEnumValueW(key, index, buf, &length, nullptr, nullptr, nullptr, nullptr)
                      : RegEnumKeyExW(key, index, buf, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS)
        return std::u16string(buf, length);
    return status == ERROR_NO_MORE_ITEMS ? u"<end>" : u"<error>";
}

} // namespace

TEST_F(HiveTest, EveryTypeRoundTripsThroughTheFileInReadableForm) {
    // A hundred bytes do not fit on one line of the hive file, so this value provides the wrapped
    // text that the last check looks for. Its expected line stops at byte 0c, ahead of the first
    // wrap.
    std::vector<BYTE> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back(BYTE(i));
    // A string gets the quoted form only if quotes can give back its exact bytes. "abc" without a
    // terminator is six bytes, but quoted text reads back with a NUL as eight, so it goes out as
    // hex(1). An inner NUL, a line break, a lone surrogate or an odd size leads there too. A dword
    // needs exactly four bytes: 78 56 34 12 becomes dword:12345678, while two or eight bytes
    // become hex(4). Other types carry their number in hex, so REG_QWORD, 11, is hex(b). The
    // unnamed value is a bare @, and one really named "@" is quoted.
    const std::vector<RoundTrip> cases = {
        {u"Plain", REG_SZ, utf16Bytes(u"C:\\Temp \"quoted\""), R"("Plain"="C:\\Temp \"quoted\"")"},
        {u"Unicode", REG_SZ, utf16Bytes(u"Gr\u00f6\u00dfe \u65e5\u672c \U0001F600"),
         "\"Unicode\"=\"Gr\xc3\xb6\xc3\x9f"
         "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
        {u"Tab", REG_SZ, utf16Bytes(u"a\tb"), "\"Tab\"=\"a\tb\""},
        {u"NoTerminator", REG_SZ, utf16Bytes(u"abc", false),
         "\"NoTerminator\"=hex(1):61,00,62,00,63,00"},
        {u"EmbeddedNul", REG_SZ, utf16Bytes(std::u16string(u"a\0b", 3)),
         "\"EmbeddedNul\"=hex(1):61,00,00,00,62,00,00,00"},
        {u"Lines", REG_SZ, utf16Bytes(u"1\r\n2"), "\"Lines\"=hex(1):31,00,0d,00,0a,00,32,00,00,00"},
        {u"LoneSurrogate", REG_SZ, utf16Bytes(u"\xd800x"),
         "\"LoneSurrogate\"=hex(1):00,d8,78,00,00,00"},
        {u"OddSize", REG_SZ, bytes({0x61, 0x00, 0x62}), "\"OddSize\"=hex(1):61,00,62"},
        {u"EmptySz", REG_SZ, {}, "\"EmptySz\"=hex(1):\n"},
        {u"Expand", REG_EXPAND_SZ, utf16Bytes(u"%A%"), "\"Expand\"=hex(2):25,00,41,00,25,00,00,00"},
        {u"Binary", REG_BINARY, hundred, "\"Binary\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c"},
        {u"EmptyBinary", REG_BINARY, {}, "\"EmptyBinary\"=hex:\n"},
        {u"Dword", REG_DWORD, bytes({8, 0, 0, 0}), "\"Dword\"=dword:00000008"},
        {u"BigDword", REG_DWORD, bytes({0x78, 0x56, 0x34, 0x12}), "\"BigDword\"=dword:12345678"},
        {u"ShortDword", REG_DWORD, bytes({1, 2}), "\"ShortDword\"=hex(4):01,02"},
        {u"LongDword", REG_DWORD, bytes({1, 0, 0, 0, 0, 0, 0, 0}),
         "\"LongDword\"=hex(4):01,00,00,00,00,00,00,00"},
        {u"Multi", REG_MULTI_SZ, utf16Bytes(std::u16string(u"a\0bc\0", 5)),
         "\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00"},
        {u"Qword", REG_QWORD, bytes({1, 2, 3, 4, 5, 6, 7, 8}),
         "\"Qword\"=hex(b):01,02,03,04,05,06,07,08"},
        {u"None", REG_NONE, {}, "\"None\"=hex(0):\n"},
        {u"Custom", 0x12345, bytes({0xff}), "\"Custom\"=hex(12345):ff"},
        {u"Name \"with\" \\ marks", REG_SZ, utf16Bytes(u"x"), R"("Name \"with\" \\ marks"="x")"},
        {u"", REG_SZ, utf16Bytes(u"default"), "@=\"default\""},
        {u"@", REG_DWORD, bytes({1, 0, 0, 0}), "\"@\"=dword:00000001"},
        {u"\u00c4rger", REG_BINARY, bytes({1}), "\"\xc3\x84rger\"=hex:01"},
    };

    HKEY key = nullptr;
    ASSERT_EQ(createKey(u"Software\\RoundTrip", key), ERROR_SUCCESS);
    for (const RoundTrip& c : cases)
        ASSERT_EQ(setRaw(key, c.name, c.type, c.data), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // The key is opened afresh with read rights only, so the values are asked for through a
    // different handle from the one that stored them.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\RoundTrip", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(queryRaw(key, c.name, type, data), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        // The comparison covers the size as well as the contents: a string stored without its NUL
        // must come back without one, and an empty value must come back empty.
        EXPECT_EQ(data, c.data);
    }
    RegCloseKey(key);

    std::string text = readFile(hiveFile());
    // rfind with position 0 can match only at the very start, so this fails if anything, even a
    // blank line, precedes the header.
    EXPECT_EQ(text.rfind(kHiveHeader, 0), 0u);
    EXPECT_NE(text.find("\n[HKEY_CURRENT_USER\\Software\\RoundTrip]\n"), std::string::npos);
    // The newline put before each expected line ties it to the start of a line. Without it, text
    // in the middle of another entry could satisfy the search.
    for (const RoundTrip& c : cases)
        EXPECT_NE(text.find("\n" + c.line), std::string::npos) << c.line << "\nin\n" << text;
    // Long data wraps onto indented lines, as registry export files do.
    EXPECT_NE(text.find(",\\\n  "), std::string::npos);
}

TEST_F(HiveTest, QueryReportsSizeTypeAndShortBuffers) {
    HKEY key = nullptr;
    ASSERT_EQ(createKey(u"Software\\Query", key), ERROR_SUCCESS);
    ASSERT_EQ(setRaw(key, u"Text", REG_SZ, utf16Bytes(u"abc")), ERROR_SUCCESS);

    // With no data buffer the call succeeds and only reports the type and size. "abc" is three
    // UTF-16 units plus the NUL, two bytes each, so the size is 8.
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 8u);

    // The 0xAA filling makes a partial copy visible. Four bytes are offered for a value of eight,
    // so the call must fail, raise size to the 8 it needs and write nothing to the buffer.
    BYTE small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(small[0], 0xAA) << "a short buffer is left alone";

    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    // Starts as a non-null value on purpose: the null found after the failed open then proves that
    // the call cleared it, and not that it was merely left as it was.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nowhere", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
}

// SetUp makes only the configuration folder, so the hive's own folder does not exist yet. Neither
// a failed open nor a failed delete may create it, since neither has anything to store.
TEST_F(HiveTest, ReadingAnAbsentHiveCreatesNothing) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(HKEY_CURRENT_USER, u"Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(HiveTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    HKEY key = nullptr;
    ASSERT_EQ(createKey(u"Software\\MixedCase\\Sub", key), ERROR_SUCCESS);
    ASSERT_EQ(setRaw(key, u"ValueName", REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
    RegCloseKey(key);

    // The same path in other letter case must lead to the existing key. The disposition tells the
    // two outcomes apart, because RegCreateKeyExW succeeds either way.
    HKEY other = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(createKey(u"SOFTWARE\\mixedcase\\sUB", other, KEY_ALL_ACCESS, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(setRaw(other, u"VALUENAME", REG_DWORD, bytes({2, 0, 0, 0})), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(queryRaw(other, u"valuename", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, bytes({2, 0, 0, 0}));
    // Setting VALUENAME replaced the data but kept the name given first. A second entry at index 1
    // would mean that the two spellings had become separate values.
    EXPECT_EQ(nameAt(other, 0, true), u"ValueName");
    EXPECT_EQ(nameAt(other, 1, true), u"<end>") << "one value, not two";
    RegCloseKey(other);

    std::string text = readFile(hiveFile());
    EXPECT_NE(
        text.find("[HKEY_CURRENT_USER\\Software\\MixedCase\\Sub]\n\"ValueName\"=dword:00000002"),
        std::string::npos)
        << text;
    // The later spelling of the path must leave no trace in the file, neither as a second section
    // nor as a new name for the first one.
    EXPECT_EQ(text.find("SOFTWARE"), std::string::npos);

    // Letters beyond ASCII fold too.
    const std::pair<std::u16string, std::u16string> pairs[] = {
        {u"\u00c4rger", u"\u00e4RGER"},
        {u"\u041a\u043b\u044e\u0447", u"\u043a\u041b\u042e\u0427"},
        {u"\u03a9mega\u03c2", u"\u03c9MEGA\u03a3"},
        {u"\u0141\u00f3d\u017a", u"\u0142\u00d3D\u0179"},
    };
    // Both the parent and the last part of the path change case here. In the Greek pair, a final
    // sigma (U+03C2) is matched with the capital (U+03A3). Upper-casing brings them together,
    // while lower-casing the capital gives the ordinary small sigma (U+03C3), so a comparison by
    // lower case would miss this pair.
    for (const auto& [created, asked] : pairs) {
        ASSERT_EQ(createKey(u"Software\\" + created, key), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(
            RegOpenKeyExW(HKEY_CURRENT_USER, (u"software\\" + asked).c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

TEST_F(HiveTest, EnumerationOrderShortBuffersAndTheEnd) {
    HKEY key = nullptr;
    ASSERT_EQ(createKey(u"Software\\Enum", key), ERROR_SUCCESS);
    // The names are created out of order and in mixed case so that the sorting rule shows. Sorting
    // by plain character codes would put Delta ahead of beta, because capitals come first there;
    // sorting by upper-cased names gives Alpha, beta, Delta, gamma.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"Delta"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    for (const char16_t* name : {u"z", u"a", u"Middle"})
        ASSERT_EQ(setRaw(key, name, REG_BINARY, bytes({1, 2, 3})), ERROR_SUCCESS);

    // Subkeys by their upper-cased names, values in the order they came.
    EXPECT_EQ(nameAt(key, 0, false), u"Alpha");
    EXPECT_EQ(nameAt(key, 1, false), u"beta");
    EXPECT_EQ(nameAt(key, 2, false), u"Delta");
    EXPECT_EQ(nameAt(key, 3, false), u"gamma");
    EXPECT_EQ(nameAt(key, 0, true), u"z");
    EXPECT_EQ(nameAt(key, 1, true), u"a");
    EXPECT_EQ(nameAt(key, 2, true), u"Middle");

    char16_t name[16];
    DWORD length = 5; // "Alpha" and no room for its NUL
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // The length means two things: going in it counts the room including the NUL, coming out it
    // counts the letters alone. For "Alpha" 5 is too little, 6 is enough, and the call sets it
    // back to 5. It therefore has to be set again before the next call.
    length = 6;
    FILETIME written{};
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::u16string(name), u"Alpha");
    // A FILETIME counts steps of 100 nanoseconds from the year 1601, so a present-day time has a
    // high half well above zero. A zero here would mean that the time was not filled in.
    EXPECT_NE(written.dwHighDateTime, 0u);
    length = 16;
    EXPECT_EQ(RegEnumKeyExW(key, 4, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    length = 6; // "Middle"
    DWORD type = 0;
    EXPECT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, &type, nullptr, nullptr),
              ERROR_MORE_DATA);
    BYTE data[8];
    // Now the name fits and the data does not: two bytes are offered for three. The status is the
    // same as for a short name, but size comes back as 3, which tells the caller how much to
    // provide.
    DWORD size = 2;
    length = 16;
    EXPECT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 3u);
    // Only size is set again. The next call succeeds only if the failed one left length with room
    // for "Middle" and its NUL, seven units.
    size = sizeof data;
    EXPECT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Middle");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::vector<BYTE>(data, data + size), bytes({1, 2, 3}));
    length = 16;
    EXPECT_EQ(RegEnumValueW(key, 3, name, &length, nullptr, &type, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);

    // Alpha has neither subkeys nor values, so both enumerations must end at index 0 with the
    // ordinary end status and not with an error about the key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Enum\\Alpha", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    length = 16;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

// A handle carries the rights it was opened with, and these are checked on each use. The two
// handles lead to the same key, one only for writing and one only for reading, so each refusal
// below comes from the handle and not from the key or the file.
TEST_F(HiveTest, RightsHandlesAndPaths) {
    HKEY writable = nullptr, readable = nullptr;
    ASSERT_EQ(createKey(u"Software\\Rights", writable, KEY_WRITE), ERROR_SUCCESS);
    ASSERT_EQ(setRaw(writable, u"V", REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Rights", 0, KEY_READ, &readable),
              ERROR_SUCCESS);

    char16_t name[16];
    DWORD length = 16, type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(setRaw(readable, u"V", REG_DWORD, bytes({2, 0, 0, 0})), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readable, u"V"), ERROR_ACCESS_DENIED);
    // Write access does not imply read access: the handle that has just stored V may neither query
    // it nor list what the key holds.
    EXPECT_EQ(queryRaw(writable, u"V", type, data), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegEnumKeyExW(writable, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegEnumValueW(writable, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    // Creating a subkey changes the parent, so the right is needed on the parent handle. Asking
    // for KEY_WRITE on the new key does not make up for a parent opened for reading.
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(readable, u"New", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);

    EXPECT_EQ(RegCloseKey(writable), ERROR_SUCCESS);
    // The variable still holds the old handle value, and no key is opened before the next two
    // checks, so that value cannot have been given out again. A closed handle has to be recognised
    // and refused by both calls.
    EXPECT_EQ(RegCloseKey(writable), ERROR_INVALID_HANDLE);
    EXPECT_EQ(queryRaw(writable, u"V", type, data), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(readable), ERROR_SUCCESS);
    // Closing the predefined root reports success but does not end its use: the createKey calls
    // below still go through HKEY_CURRENT_USER.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);

    // The other root is refused as a handle. ERROR_FILE_NOT_FOUND would instead say that the root
    // is served and merely lacks the key.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
    // A leading or doubled backslash leaves an empty name in the path and is refused. A single
    // trailing one is tolerated and leads to the key before it.
    EXPECT_EQ(createKey(u"\\Software\\Rights", key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(createKey(u"Software\\\\Rights", key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(createKey(u"Software\\Rights\\", key), ERROR_SUCCESS);
    RegCloseKey(key);
    // A key's whole path stands on one line of the hive file, so a line feed in a name would cut
    // that line in two and make the file unreadable.
    EXPECT_EQ(createKey(u"Software\\Line\nBreak", key), ERROR_INVALID_PARAMETER);
}

TEST_F(HiveTest, CreateMakesTheWholePathAndEmptyKeysPersist) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(createKey(u"A\\B\\C", key, KEY_WRITE, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // Other letter case and the disposition together show that the path made above is found again
    // and not made a second time.
    ASSERT_EQ(createKey(u"a\\b\\c", key, KEY_WRITE, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);

    // The empty leaf has a section of its own; its parents are implied.
    std::string text = readFile(hiveFile());
    EXPECT_NE(text.find("\n[HKEY_CURRENT_USER\\A\\B\\C]\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("[HKEY_CURRENT_USER\\A]"), std::string::npos) << text;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_SUCCESS);
    // A has no section in the file, so both the key and its child B have to be rebuilt from the
    // path of the section for C.
    EXPECT_EQ(nameAt(key, 0, false), u"B");
    RegCloseKey(key);

    // Values directly below the root live in the root's own section.
    ASSERT_EQ(setRaw(HKEY_CURRENT_USER, u"TopLevel", REG_DWORD, bytes({3, 0, 0, 0})),
              ERROR_SUCCESS);
    EXPECT_NE(readFile(hiveFile()).find("[HKEY_CURRENT_USER]\n\"TopLevel\"=dword:00000003"),
              std::string::npos);
}

TEST_F(HiveTest, DeletedValueIsGoneAndItsKeyStays) {
    HKEY key = nullptr;
    ASSERT_EQ(createKey(u"Software\\Delete", key), ERROR_SUCCESS);
    ASSERT_EQ(setRaw(key, u"Gone", REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
    ASSERT_EQ(setRaw(key, u"Kept", REG_DWORD, bytes({2, 0, 0, 0})), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"GONE"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"Gone"), ERROR_FILE_NOT_FOUND);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(queryRaw(key, u"Gone", type, data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(queryRaw(key, u"Kept", type, data), ERROR_SUCCESS);
    // This removes the last value. The section line has to remain in the file although nothing
    // stands below it, because it is the only record that the key exists.
    EXPECT_EQ(RegDeleteValueW(key, u"Kept"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_NE(readFile(hiveFile()).find("[HKEY_CURRENT_USER\\Software\\Delete]"),
              std::string::npos);
}

// A person may edit the file between two calls; the next call reads it as it
// is now, in the forms registry export files allow.
TEST_F(HiveTest, HandEditedHiveIsReadAtTheNextCall) {
    HKEY key = nullptr;
    ASSERT_EQ(createKey(u"Software\\Edited", key), ERROR_SUCCESS);
    ASSERT_EQ(setRaw(key, u"Before", REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);

    // The text brings together what a hand-edited file may hold: a byte order mark, CRLF line
    // ends, a root and a path in other letter case, spaces after the bracket, capital hex digits,
    // a list continued on an indented line, and two sections for one key. The key handle was
    // opened before this replacement and is used on, so it has to find its key in the new text.
    writeHive("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[hkey_current_user\\SOFTWARE\\edited]  \r\n"
              "\"Count\"=dword:0000002A\r\n"
              "\"Blob\"=hex:01,02,\\\r\n"
              "    03,04\r\n"
              "\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Edited]\r\n"
              "@=\"default\"\r\n"
              "\"Count\"=dword:00000007\r\n");

    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(queryRaw(key, u"Before", type, data), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(queryRaw(key, u"Count", type, data), ERROR_SUCCESS);
    // Count is given as 2A, 42, in the first section and as 7 in the second. The sections are
    // merged, so Blob from the first is still there next to the default value from the second.
    EXPECT_EQ(data, bytes({7, 0, 0, 0})) << "a later line for the same value wins";
    ASSERT_EQ(queryRaw(key, u"Blob", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data, bytes({1, 2, 3, 4}));
    ASSERT_EQ(queryRaw(key, u"", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, utf16Bytes(u"default"));

    // A change keeps everything else the file held, in its first spelling.
    ASSERT_EQ(setRaw(key, u"After", REG_DWORD, bytes({9, 0, 0, 0})), ERROR_SUCCESS);
    RegCloseKey(key);
    // The whole file is compared, so nothing may be lost or added. The two sections have become
    // one under the spelling met first, Count has its new data in its old place, the continued
    // list is joined, and the byte order mark and CRLF ends are gone. The new value comes last.
    EXPECT_EQ(readFile(hiveFile()), kHiveHeader + "\n[HKEY_CURRENT_USER\\SOFTWARE\\edited]\n"
                                                  "\"Count\"=dword:00000007\n"
                                                  "\"Blob\"=hex:01,02,03,04\n"
                                                  "@=\"default\"\n"
                                                  "\"After\"=dword:00000009\n");
    EXPECT_TRUE(damagedCopies().empty());
}

TEST_F(HiveTest, OneProcessSeesWhatAnotherWrote) {
    // The child reports by exit status, since a failed assertion there would not reach this
    // process. It ends without closing the key, and _exit runs no clean-up, so the value must be
    // in the file by the time RegSetValueExW returns.
    int child = inChild([] {
        HKEY key = nullptr;
        BYTE one[4] = {1, 0, 0, 0};
        if (createKey(u"Software\\Shared", key) != ERROR_SUCCESS ||
            RegSetValueExW(key, u"FromChild", 0, REG_DWORD, one, 4) != ERROR_SUCCESS)
            return 1;
        return 0;
    });
    ASSERT_EQ(child, 0);
    HKEY key = nullptr;
    // Full access is needed because this one handle first reads the child's value and then stores
    // another beside it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(queryRaw(key, u"FromChild", type, data), ERROR_SUCCESS);
    ASSERT_EQ(setRaw(key, u"FromParent", REG_DWORD, bytes({2, 0, 0, 0})), ERROR_SUCCESS);
    // The child inherits the open handle: it must find the new value in the
    // file, not in anything it remembered.
    EXPECT_EQ(inChild([key] {
                  DWORD t = 0;
                  std::vector<BYTE> d;
                  return queryRaw(key, u"FromParent", t, d) == ERROR_SUCCESS ? 0 : 1;
              }),
              0);
    RegCloseKey(key);
}

// One unreadable hive: text is the file's whole contents. what becomes part of the test's name, so
// it has to be unique and made of letters, digits or underscores.
struct DamagedCase {
    const char* what;
    std::string text;
};

class DamagedHiveTest : public HiveTest, public ::testing::WithParamInterface<DamagedCase> {};

// A hive that cannot be read as a whole is moved aside unchanged, with one
// warning that names the copy, and the settings start empty.
TEST_P(DamagedHiveTest, IsKeptAsideWithOneWarning) {
    const std::string& original = GetParam().text;
    writeHive(original);

    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    // The first open meets the damaged file and moves it away. The second finds no hive at all,
    // which is an ordinary state, so it must add neither a warning nor another copy.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kept", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kept", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    std::string warning = testing::internal::GetCapturedStderr();

    std::vector<std::string> copies = damagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), original);
    EXPECT_FALSE(std::filesystem::exists(hiveFile()));
    // One newline means one line of warning for the two opens together.
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find("damaged"), std::string::npos) << warning;
    EXPECT_NE(warning.find(copies[0]), std::string::npos) << warning;

    // Settings work again straight away: a new hive is started under the usual name. The checks
    // after it make sure that writing it neither touches the copy nor produces another.
    ASSERT_EQ(createKey(u"Software\\Kept", key), ERROR_SUCCESS);
    EXPECT_EQ(setRaw(key, u"A", REG_DWORD, {5, 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(readFile(copies[0]), original);
    EXPECT_EQ(damagedCopies().size(), 1u);
}

// A good hive that holds the key Software\Kept. The cases that append a bad line to it show that
// nothing read before the damage is used: if it were, the test's open of that key would succeed.
const std::string kKept = kHiveHeader + "\n[HKEY_CURRENT_USER\\Software\\Kept]\n";

// An empty file counts as damaged, unlike an absent one. CutInALine lacks just its final newline:
// hex:01,02 could be the first half of a longer list, so it is not accepted as complete.
// UnknownEscape has a single backslash before the t, where a backslash in a string has to be
// doubled. Utf16File states its length of 10 because it contains NUL bytes, at which a plain
// literal would end.
INSTANTIATE_TEST_SUITE_P(
    Hive, DamagedHiveTest,
    ::testing::Values(
        DamagedCase{"EmptyFile", ""},
        DamagedCase{"NoHeader", "[HKEY_CURRENT_USER\\Software\\Kept]\n\"A\"=dword:00000001\n"},
        DamagedCase{"OtherHeader", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kept]\n"},
        DamagedCase{"GarbledLine", kKept + "\"A\"=dword:00000001\n#!x@@ garbage ~~\n"},
        DamagedCase{"ValueBeforeKey", kHiveHeader + "\"A\"=dword:00000001\n" + kKept},
        DamagedCase{"UnterminatedString", kKept + "\"A\"=\"open\n\"B\"=dword:00000001\n"},
        DamagedCase{"UnterminatedName", kKept + "\"A=dword:00000001\n"},
        DamagedCase{"CutInALine", kKept + "\"A\"=hex:01,02"},
        DamagedCase{"CutInAContinuation", kKept + "\"A\"=hex:01,02,\\\n"},
        DamagedCase{"ShortDword", kKept + "\"A\"=dword:0001\n"},
        DamagedCase{"OddHexDigit", kKept + "\"A\"=hex:01,2\n"},
        DamagedCase{"UnknownForm", kKept + "\"A\"=qword:1\n"},
        DamagedCase{"UnknownEscape", kKept + "\"A\"=\"C:\\temp\"\n"},
        DamagedCase{"KeyWithoutBracket", kKept + "[HKEY_CURRENT_USER\\Software\n"},
        DamagedCase{"KeyOutsideTheUser", kHiveHeader + "\n[HKEY_LOCAL_MACHINE\\Software]\n"},
        DamagedCase{"NotUtf8", kKept + "\"A\"=\"\xff\xfe\"\n"},
        DamagedCase{"Utf16File", std::string("\xff\xfeW\0i\0n\0\n\0", 10)},
        DamagedCase{"KeyThousandsOfLevelsDeep",
                    [] {
                        std::string line = "[HKEY_CURRENT_USER";
                        for (int i = 0; i < 100000; ++i)
                            line += "\\k";
                        return kHiveHeader + line + "]\n";
                    }()}),
    [](const ::testing::TestParamInfo<DamagedCase>& param) { return param.param.what; });

TEST_F(HiveTest, DamagedHiveMetByAWriterIsKeptAsideAndNeverOverwritten) {
    const std::string first = kKept + "garbage one\n";
    const std::string second = kKept + "garbage two\n";
    HKEY key = nullptr;
    testing::internal::CaptureStderr();
    writeHive(first);
    // The write has to succeed although the hive it meets is damaged: the file is moved aside
    // first, and the value goes into a new, empty hive.
    ASSERT_EQ(setRaw(HKEY_CURRENT_USER, u"A", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    // This replaces the new hive that holds A, so A exists nowhere afterwards, which the last
    // check relies on. The second damaged file needs a warning of its own, hence two lines in
    // total.
    writeHive(second);
    ASSERT_EQ(createKey(u"Software\\New", key), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2) << warnings;

    // Both damaged files survive, each under its own name, even within the
    // same second.
    std::vector<std::string> copies = damagedCopies();
    ASSERT_EQ(copies.size(), 2u);
    std::vector<std::string> contents = {readFile(copies[0]), readFile(copies[1])};
    // A folder is listed in no fixed order, so the contents are sorted before they are compared;
    // "garbage one" then comes before "garbage two".
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{first, second}));
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(queryRaw(HKEY_CURRENT_USER, u"A", type, data), ERROR_FILE_NOT_FOUND)
        << "the second damaged file took A with it";
}

namespace {

// Takes away this process's right to write the hive: the folder (or the file)
// becomes read-only for it. Root ignores permissions, so a child run as root
// gives the hive to the nobody user and becomes that user first.
bool dropRoot(const std::string& configRoot) {
    // An ordinary user is already bound by file permissions, so there is nothing to give away.
    if (geteuid() != 0)
        return true;
    constexpr uid_t kNobody = 65534;
    // The files change owner while the process is still root, since it could not do this later,
    // and the new owner needs them to change their modes. The loop covers what lies below
    // configRoot but not that folder itself. lchown acts on a link and not on the file it points
    // to.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(configRoot))
        if (lchown(entry.path().c_str(), kNobody, kNobody) != 0)
            return false;
    // The group has to go first: once the user is changed, the process no longer has the right to
    // change its group.
    return setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

} // namespace

TEST_F(HiveTest, HiveThatCannotBeWrittenMakesChangesFail) {
    struct Setup {
        const char* what;
        bool folderReadOnly;
        bool asRoot; // root may write anything: only the file's mode says read-only
    };
    // The first setup leaves the hive file itself writable, so the refusal has to come from its
    // folder; the other two lock only the file.
    for (Setup setup :
         {Setup{"read-only folder", true, false}, Setup{"read-only hive file", false, false},
          Setup{"read-only hive file, as root", false, true}}) {
        SCOPED_TRACE(setup.what);
        // Each setup works in a configuration folder of its own, because the one before leaves
        // behind a read-only file or folder, perhaps with another owner.
        useConfigFolder(m_root + "/" +
                        (setup.folderReadOnly ? "folder"
                         : setup.asRoot       ? "root"
                                              : "file"));
        HKEY key = nullptr;
        ASSERT_EQ(createKey(u"Software\\Locked", key), ERROR_SUCCESS);
        ASSERT_EQ(setRaw(key, u"Old", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
        RegCloseKey(key);
        const std::string before = readFile(hiveFile());
        // mkdtemp makes a folder that only its owner may enter. The child may become another user
        // and has to pass through both folders to reach the hive.
        chmod(m_root.c_str(), 0755);
        chmod(m_config.c_str(), 0755);

        std::string config = m_config;
        std::string target = setup.folderReadOnly ? folder() : hiveFile();
        // The exit status says how far the child came: 100 and 101 mean that the setup failed, 1
        // to 7 name the step that gave the wrong answer, and 0 means all of them held.
        int failed = inChild([&] {
            if (!setup.asRoot && !dropRoot(config))
                return 100;
            if (chmod(target.c_str(), setup.folderReadOnly ? 0555 : 0444) != 0)
                return 101;
            HKEY k = nullptr;
            DWORD type = 0;
            std::vector<BYTE> data;
            // Opening with full access succeeds even now, because it changes nothing in the file.
            // The refusal comes with the first change.
            if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Locked", 0, KEY_ALL_ACCESS, &k) !=
                ERROR_SUCCESS)
                return 1;
            if (queryRaw(k, u"Old", type, data) != ERROR_SUCCESS)
                return 2;
            if (setRaw(k, u"Old", REG_DWORD, {2, 0, 0, 0}) != ERROR_ACCESS_DENIED)
                return 3;
            if (setRaw(k, u"New", REG_DWORD, {2, 0, 0, 0}) != ERROR_ACCESS_DENIED)
                return 4;
            if (RegDeleteValueW(k, u"Old") != ERROR_ACCESS_DENIED)
                return 5;
            // Here the handle allows creating subkeys, so ERROR_ACCESS_DENIED can only come from
            // the hive. A refused create must not hand out a key either.
            HKEY sub = nullptr;
            if (RegCreateKeyExW(k, u"Sub", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr) !=
                    ERROR_ACCESS_DENIED ||
                sub != nullptr)
                return 6;
            // An existing key still opens through create.
            if (createKey(u"Software\\Locked", sub) != ERROR_SUCCESS)
                return 7;
            return 0;
        });
        EXPECT_EQ(failed, 0);
        // Besides leaving the hive byte for byte as it was, the refused changes must not leave
        // files with the registry.reg.~ prefix in its folder.
        EXPECT_EQ(readFile(hiveFile()), before);
        EXPECT_TRUE(filesStartingWith("registry.reg.~").empty());
    }
}

TEST_F(HiveTest, LinkedHiveKeepsItsLinkAndItsTargetIsReplaced) {
    namespace fs = std::filesystem;
    const std::string elsewhere = m_root + "/dotfiles";
    fs::create_directories(elsewhere);
    fs::create_directories(folder());
    struct Case {
        const char* what;
        std::string content; // of the file the link points to
        bool damaged;
    };
    for (const Case& c :
         {Case{"good hive", kKept, false}, Case{"damaged hive", kKept + "garbage\n", true}}) {
        SCOPED_TRACE(c.what);
        // Removing a link leaves its target alone, so the other folder is emptied separately. On
        // the first pass there is no link yet, and remove then simply reports that it removed
        // nothing.
        fs::remove(hiveFile());
        for (const auto& e : fs::directory_iterator(elsewhere))
            fs::remove(e.path());
        { std::ofstream(elsewhere + "/registry.reg", std::ios::binary) << c.content; }
        // A relative link is resolved from the folder that holds it. The hive's folder lies
        // directly below m_root here, so ../dotfiles leads to the folder made above. The written
        // link must still have this very text.
        fs::create_symlink("../dotfiles/registry.reg", hiveFile());

        // Captured only to keep the damaged case's warning out of the test output; other tests
        // check its wording.
        testing::internal::CaptureStderr();
        ASSERT_EQ(setRaw(HKEY_CURRENT_USER, u"Linked", REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);
        testing::internal::GetCapturedStderr();

        // is_symlink looks at the entry itself. A plain file here would mean that the write had
        // put a new hive in the link's place and left the target out of date.
        ASSERT_TRUE(fs::is_symlink(hiveFile()));
        EXPECT_EQ(fs::read_symlink(hiveFile()), "../dotfiles/registry.reg");
        const std::string text = readFile(elsewhere + "/registry.reg");
        EXPECT_NE(text.find("\"Linked\"=dword:00000007"), std::string::npos) << text;
        EXPECT_EQ(text.find("garbage"), std::string::npos) << text;
        // A damaged file is kept beside itself, not beside the link.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(elsewhere))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // After a good hive only the rewritten target may be there. After a damaged one there are
        // two files, and the sorting puts registry.reg first, as it is the beginning of the other
        // name.
        ASSERT_EQ(names.size(), c.damaged ? 2u : 1u);
        if (c.damaged) {
            EXPECT_EQ(names[0], "registry.reg");
            EXPECT_EQ(names[1].rfind("registry.reg.damaged-", 0), 0u) << names[1];
            EXPECT_EQ(readFile(elsewhere + "/" + names[1]), c.content);
        }
        EXPECT_TRUE(damagedCopies().empty());
        EXPECT_TRUE(filesStartingWith("registry.reg.~").empty());
    }
}

namespace {

// Keys go as deep as the hive file reads back: a deeper one is refused, and what was
// created reads again.
TEST_F(HiveTest, KeysGoNoDeeperThanTheHiveReads) {
    // "Deep" is the first level and the loop adds 511 more, so the path has exactly 512, the
    // deepest that is allowed.
    std::u16string path = u"Deep";
    for (int i = 1; i < 512; ++i)
        path += u"\\k";
    HKEY key = nullptr;
    ASSERT_EQ(createKey(path, key), ERROR_SUCCESS);
    HKEY deeper = nullptr;
    // The name given is a single level, but the depth counts from the root: the parent's 512
    // levels and this one make 513. The same limit is checked below for a full path.
    EXPECT_EQ(RegCreateKeyExW(key, u"one", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(deeper, nullptr);
    RegCloseKey(key);
    EXPECT_EQ(createKey(path + u"\\one", key), ERROR_INVALID_PARAMETER);

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // Had a deeper key reached the file, the next read would have refused the whole hive and moved
    // it aside, and every other setting would have gone with it.
    EXPECT_TRUE(damagedCopies().empty());
}

} // namespace

// A hive that is there but cannot be read leaves the settings at their
// defaults, as a damaged one does, and, as a damaged one does, says so once.
TEST_F(HiveTest, AHiveThatCannotBeReadGivesOneWarning) {
    namespace fs = std::filesystem;
    // The three ways a hive can be present and yet unreadable. Each makes opening it fail with a
    // different system error, whose text is the reason expected in the warning.
    enum Kind { kFolder, kFolderIsAFile, kNoPermission };
    const struct {
        const char* what;
        Kind kind;
        bool asNobody; // root reads any file: permissions need another user
        const char* reason;
    } cases[] = {
        {"the hive is a folder", kFolder, false, "Is a directory"},
        {"its folder is a file", kFolderIsAFile, false, "Not a directory"},
        {"no permission", kNoPermission, true, "Permission denied"},
    };
    chmod(m_root.c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The element's place in the array names its folder, so that each case starts without the
        // files of the one before.
        useConfigFolder(m_root + "/" + std::to_string(&c - cases));
        fs::create_directories(m_config);
        chmod(m_config.c_str(), 0755);
        if (c.kind == kFolder) {
            fs::create_directories(hiveFile());
        } else if (c.kind == kFolderIsAFile) {
            // A plain file stands where the hive's folder should be, so the path to the hive leads
            // through something that is not a folder.
            std::ofstream(folder()) << "not a folder";
        } else {
            writeHive(kKept + "\"A\"=dword:00000001\n");
            chmod(hiveFile().c_str(), 0600);
            chmod(folder().c_str(), 0755);
        }
        const std::string errors = m_root + "/errors-" + std::to_string(&c - cases);
        // Each case runs in a child so that it can give up its user for good, and so that what the
        // process remembers about an earlier warning ends with it.
        const int status = inChild([&] {
            // Standard error goes to a file so that this process can read it after the child has
            // ended. The file is opened before the change of user, because m_root is writable only
            // for its owner.
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0)
                return 100;
            if (c.asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return 101;
            // Every call meets the hive again; the settings are the defaults.
            for (int i = 0; i < 3; ++i) {
                HKEY key = nullptr;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kept", 0, KEY_READ, &key) ==
                    ERROR_SUCCESS)
                    return 1;
            }
            return 0;
        });
        EXPECT_EQ(status, 0);
        // The whole output is compared, so a second warning from the three opens would fail the
        // test as surely as a wrong path or reason.
        EXPECT_EQ(readFile(errors), "cadhost: the registry hive " + hiveFile() +
                                        " cannot be read (" + c.reason +
                                        "); its settings are ignored\n");
    }
}
