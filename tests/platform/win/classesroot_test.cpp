// HKEY_CLASSES_ROOT: the class registrations, a hive file of its own beside
// the per-user one, in the same text form and kept apart from it.
#include "tests/platform/win/hivefixture.h"

#include <algorithm>

namespace {

// Shows that keys made under HKEY_CLASSES_ROOT land in classes.reg while the same path under the
// current user lands in the per-user hive. One test goes from registry calls to file text and back
// to a lookup. The other starts from a hand-written file and lets the open call read it. Folder,
// per-user hive and helper calls come from the HiveTest base.
class ClassesRoot : public HiveTest {
protected:
    std::string classes() const { return folder() + "/classes.reg"; }
};

TEST_F(ClassesRoot, EachRootKeyHasItsOwnHive) {
    HKEY cls = nullptr, user = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &cls, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(setRaw(cls, u"", REG_SZ, utf16Bytes(u"/lib/x.so")), ERROR_SUCCESS);
    ASSERT_EQ(createKey(u"CLSID\\{X}\\InprocServer32", user), ERROR_SUCCESS);
    ASSERT_EQ(setRaw(user, u"", REG_SZ, utf16Bytes(u"/home/y.so")), ERROR_SUCCESS);
    RegCloseKey(cls);
    RegCloseKey(user);

    // The two roots got the same subkey but different strings, so a mix-up would show in either
    // file. The unnamed value is written as "@".
    EXPECT_EQ(readFile(classes()), kHiveHeader +
                                       "\n[HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32]\n"
                                       "@=\"/lib/x.so\"\n");
    EXPECT_EQ(readFile(hiveFile()), kHiveHeader +
                                        "\n[HKEY_CURRENT_USER\\CLSID\\{X}\\InprocServer32]\n"
                                        "@=\"/home/y.so\"\n");
    HKEY key = nullptr;
    // The path is all lower case here, so the lookup must ignore case.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"clsid\\{x}\\inprocserver32", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(queryRaw(key, u"", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, utf16Bytes(u"/lib/x.so"));
    EXPECT_EQ(RegDeleteValueW(key, u""), ERROR_ACCESS_DENIED); // opened for reading
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
}

TEST_F(ClassesRoot, AHandEditedClassesHiveIsReadAndADamagedOneSetAside) {
    // An ofstream creates a file but not its folder.
    std::filesystem::create_directories(folder());
    std::ofstream(classes(), std::ios::binary)
        << kHiveHeader << "\n[HKEY_CLASSES_ROOT\\CLSID\\{A}]\n\"V\"=dword:00000007\n";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{A}", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    // Keys of the other root do not belong in this file: it is damaged.
    std::ofstream(classes(), std::ios::binary)
        << kHiveHeader << "\n[HKEY_CURRENT_USER\\CLSID\\{A}]\n\"V\"=dword:00000007\n";
    testing::internal::CaptureStderr();
    // This very path opened a moment ago; once the new text is rejected, nothing of it may be
    // found.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{A}", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("a key outside HKEY_CLASSES_ROOT"), std::string::npos) << warning;
    EXPECT_EQ(filesStartingWith("classes.reg.damaged-").size(), 1u);
    EXPECT_TRUE(damagedCopies().empty()); // the per-user hive is not touched
}

} // namespace
