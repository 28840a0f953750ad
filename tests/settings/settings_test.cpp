// The value accessors, the key holder and the iterators against a real hive.
#include "settings/regkey.h"
#include "settings/regvalueaccess.h"
#include "tests/platform/win/hivefixture.h"

#include <sys/stat.h>

namespace {

// The trailing backslash lets the constant serve two ways: given alone to setValuePath() it
// selects the key with an empty value name, and with a name appended it is the full path of one
// value.
const std::u16string kDialogKey =
    u"Software\\QUARVEL\\MESHPORT 2007\\Version 1.x\\Dialogs\\ImportStlFile\\";

// Puts bytes of a chosen type straight into the hive, going round the accessors, so that a test
// can set up data that their save() would not write. A failed ASSERT here returns from this helper
// only; the calling test goes on.
void storeRaw(const std::u16string& keyPath, const std::u16string& name, DWORD type,
              const std::vector<BYTE>& data) {
    HKEY key = nullptr;
    ASSERT_EQ(createKey(keyPath, key), ERROR_SUCCESS);
    ASSERT_EQ(setRaw(key, name, type, data), ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

// The cases fix one rule: the path is cut at its last backslash, unless that is the very first
// character, and then one leading backslash is dropped from the key part. So "\\Setting" with a
// single backslash stays whole as a value name, while with two the cut falls at the second, the
// key part is a lone backslash, and dropping it leaves an empty key path.
TEST(RegValuePath, SplitsIntoKeyPathAndValueName) {
    struct Case {
        std::u16string path, keyPath, valueName;
    };
    const Case cases[] = {
        {u"Setting", u"", u"Setting"},
        {u"", u"", u""},
        {u"\\Setting", u"", u"\\Setting"},
        {u"Software\\Vendor\\Setting", u"Software\\Vendor", u"Setting"},
        {u"Software\\Vendor\\", u"Software\\Vendor", u""},
        {u"Software\\Setting", u"Software", u"Setting"},
        {u"\\Software\\Vendor\\Setting", u"Software\\Vendor", u"Setting"},
        {u"\\Software\\", u"Software", u""},
        {u"\\\\Setting", u"", u"Setting"},
    };
    DWORD variable = 0;
    for (const Case& c : cases) {
        CQvLibRegDwordAccess access(&variable);
        // Both parts start out filled, so a case that expects an empty part also shows that
        // setValuePath() overwrites what was there before.
        access.setKeyPath(u"stale");
        access.setValueName(u"stale");
        access.setValuePath(c.path);
        // The path is narrowed unit by unit for the failure message only, which works because the
        // cases are plain ASCII.
        EXPECT_EQ(access.keyPath(), c.keyPath) << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(access.valueName(), c.valueName) << std::string(c.path.begin(), c.path.end());
    }
}

TEST_F(HiveTest, DialogSettingsSurviveToTheNextRun) {
    DWORD method = 2;
    std::u16string lastFolder = u"/home/user";
    CQvLibRegDwordAccess methodAccess(&method);
    CQvLibRegStringAccess folderAccess(&lastFolder);
    EXPECT_EQ(methodAccess.rootKey(), HKEY_CURRENT_USER);
    EXPECT_FALSE(methodAccess.lastSucceeded());
    // The element type is spelled out because the two pointers have different types and a bare
    // braced list could not be deduced. Going through the base class shows that both accessors are
    // set up by the same calls.
    for (CQvLibRegValueAccess* access :
         std::initializer_list<CQvLibRegValueAccess*>{&methodAccess, &folderAccess}) {
        access->setRootKey(HKEY_CURRENT_USER);
        access->setValuePath(kDialogKey);
    }
    // The names have to come after setValuePath(): the dialog path ends in a backslash, so that
    // call leaves the value name empty and would wipe out a name set earlier.
    methodAccess.setValueName(u"ImportMethod");
    folderAccess.setValueName(u"LastFolder");

    // The first run finds nothing and keeps its defaults.
    EXPECT_FALSE(methodAccess.load());
    EXPECT_FALSE(folderAccess.load());
    EXPECT_EQ(method, 2u);
    EXPECT_EQ(lastFolder, u"/home/user");

    // Sixteen is written in hex because the hive text is checked below: it must read 00000010
    // there, where a decimal writer would give 00000016.
    method = 0x10;
    // The accented letters and the quotes test the encoding of the hive file: each é must come out
    // as the two bytes c3 a9, and each quote with a backslash before it.
    lastFolder = u"/data/\u00e9t\u00e9 \"meshes\"";
    EXPECT_TRUE(methodAccess.save());
    EXPECT_TRUE(methodAccess.lastSucceeded());
    EXPECT_TRUE(folderAccess.save());

    // New accessors on new variables play the next run. Their starting values differ from the
    // stored ones, so a load that changed nothing would be noticed. No root key is set here; they
    // rely on the constructor's HKEY_CURRENT_USER.
    DWORD nextMethod = 1;
    std::u16string nextFolder;
    CQvLibRegDwordAccess nextMethodAccess(&nextMethod);
    CQvLibRegStringAccess nextFolderAccess(&nextFolder);
    nextMethodAccess.setValuePath(kDialogKey + u"ImportMethod");
    nextFolderAccess.setValuePath(kDialogKey + u"LastFolder");
    EXPECT_TRUE(nextMethodAccess.load());
    EXPECT_TRUE(nextMethodAccess.lastSucceeded());
    EXPECT_TRUE(nextFolderAccess.load());
    EXPECT_EQ(nextMethod, 0x10u);
    EXPECT_EQ(nextFolder, lastFolder);

    std::string text = readFile(hiveFile());
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\QUARVEL\\MESHPORT 2007\\Version "
                        "1.x\\Dialogs\\ImportStlFile]\n\"ImportMethod\"=dword:00000010\n"
                        "\"LastFolder\"=\"/data/\xc3\xa9t\xc3\xa9 \\\"meshes\\\"\"\n"),
              std::string::npos)
        << text;
}

TEST_F(HiveTest, LoadRefusesOtherTypesAndSizesAndKeepsTheVariable) {
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
        // Picks the accessor under test: true loads the data into the number, false into the
        // string.
        bool intoDword;
    };
    const Case cases[] = {
        {"string into a number", REG_SZ, utf16Bytes(u"8"), true},
        {"number into a string", REG_DWORD, {8, 0, 0, 0}, false},
        {"expandable string into a string", REG_EXPAND_SZ, utf16Bytes(u"%A%"), false},
        {"four binary bytes into a number", REG_BINARY, {8, 0, 0, 0}, true},
        {"eight-byte number", REG_DWORD, {8, 0, 0, 0, 0, 0, 0, 0}, true},
        {"two-byte number", REG_DWORD, {8, 0}, true},
        {"empty number", REG_DWORD, {}, true},
        {"empty string", REG_SZ, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeRaw(u"Software\\Types", u"V", c.type, c.data);
        DWORD number = 77;
        std::u16string text = u"kept";
        CQvLibRegDwordAccess numberAccess(&number);
        CQvLibRegStringAccess textAccess(&text);
        // The cast gives both arms the base type; without it the conditional would have two
        // unrelated derived classes and not compile.
        CQvLibRegValueAccess& access =
            c.intoDword ? static_cast<CQvLibRegValueAccess&>(numberAccess) : textAccess;
        access.setValuePath(u"Software\\Types\\V");
        // This save replaces the raw data just stored with the variable's own value. It is there
        // to turn the flag on, so that the false seen after load() is load()'s own doing, and it
        // is why the raw data must be stored a second time before loading.
        ASSERT_TRUE(access.save()) << "the flag starts out true";
        storeRaw(u"Software\\Types", u"V", c.type, c.data);
        EXPECT_FALSE(access.load());
        EXPECT_FALSE(access.lastSucceeded());
        EXPECT_EQ(number, 77u);
        EXPECT_EQ(text, u"kept");
    }

    DWORD number = 5;
    CQvLibRegDwordAccess access(&number);
    // Two ways of being absent: here the key exists from the loop above and only the value is
    // missing, while the next path has no key at all. Both must leave the variable alone.
    access.setValuePath(u"Software\\Types\\Missing");
    EXPECT_FALSE(access.load());
    access.setValuePath(u"Software\\NoSuchKey\\V");
    EXPECT_FALSE(access.load());
    EXPECT_EQ(number, 5u);
}

// Only whole two-byte units count. The five bytes of the odd case hold two units and a half, so
// the half is dropped and "ab" remains; a single byte holds no unit and loads as an empty string.
// That still succeeds, unlike data of zero bytes, which the previous test expects to be refused.
TEST_F(HiveTest, StringLoadStopsAtTheFirstNulOrTheEndOfTheData) {
    struct Case {
        const char* what;
        std::vector<BYTE> data;
        std::u16string expected;
    };
    const Case cases[] = {
        {"no terminator", utf16Bytes(u"abc", false), u"abc"},
        {"embedded NUL", utf16Bytes(std::u16string(u"ab\0cd", 5)), u"ab"},
        {"odd last byte", {'a', 0, 'b', 0, 'c'}, u"ab"},
        {"only the NUL", {0, 0}, u""},
        {"one byte", {'a'}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeRaw(u"Software\\Strings", u"S", REG_SZ, c.data);
        std::u16string text = u"before";
        CQvLibRegStringAccess access(&text);
        access.setValuePath(u"Software\\Strings\\S");
        EXPECT_TRUE(access.load());
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(HiveTest, SaveCreatesTheWholePathAndStoresAnEmptyStringAsOneNul) {
    std::u16string empty;
    CQvLibRegStringAccess access(&empty);
    // One save has to create each key on the way down to Still, since nothing in this test makes
    // them beforehand.
    access.setValuePath(u"Software\\Deep\\Er\\Still\\Value");
    ASSERT_TRUE(access.save());
    EXPECT_EQ(empty, u"");

    // The stored bytes are read without the accessor, because a loaded empty string could not tell
    // a lone NUL from other short data. The NUL matters: a REG_SZ value with no bytes at all would
    // be refused by load().
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Deep\\Er\\Still", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(queryRaw(key, u"Value", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, (std::vector<BYTE>{0, 0}));
    RegCloseKey(key);

    std::u16string loaded = u"x";
    CQvLibRegStringAccess reader(&loaded);
    reader.setValuePath(u"Software\\Deep\\Er\\Still\\Value");
    EXPECT_TRUE(reader.load());
    EXPECT_EQ(loaded, u"");
}

TEST_F(HiveTest, PathsAddressTheDefaultValueOrTheRootKey) {
    DWORD number = 3;
    CQvLibRegDwordAccess access(&number);
    access.setValuePath(u"Software\\Vendor\\");
    ASSERT_TRUE(access.save());
    // A path ending in a backslash has an empty value name, which addresses the key's default
    // value; the hive text writes that as @.
    EXPECT_NE(readFile(hiveFile()).find("[HKEY_CURRENT_USER\\Software\\Vendor]\n@=dword:00000003"),
              std::string::npos);
    // Only the name changes; the key path from the earlier setValuePath() stays, so the second
    // value lands beside the default one.
    access.setValueName(u"Named");
    number = 4;
    ASSERT_TRUE(access.save());
    DWORD type = 0;
    std::vector<BYTE> data;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vendor", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(queryRaw(key, u"", type, data), ERROR_SUCCESS);
    // Still 3 after the save of 4, so the named value did not overwrite the default. The bytes are
    // little-endian, lowest first.
    EXPECT_EQ(data, (std::vector<BYTE>{3, 0, 0, 0}));
    EXPECT_EQ(queryRaw(key, u"Named", type, data), ERROR_SUCCESS);
    EXPECT_EQ(data, (std::vector<BYTE>{4, 0, 0, 0}));
    RegCloseKey(key);

    // Without a backslash the key path is empty, and the value goes directly onto the root key,
    // which is why the predefined handle can be queried for it.
    access.setValuePath(u"TopLevel");
    ASSERT_TRUE(access.save());
    EXPECT_EQ(queryRaw(HKEY_CURRENT_USER, u"TopLevel", type, data), ERROR_SUCCESS);
    // Cleared first, so that the 4 expected below can only come from the load.
    number = 0;
    EXPECT_TRUE(access.load());
    EXPECT_EQ(number, 4u);
}

TEST_F(HiveTest, RemoveDeletesTheValueButNotTheKey) {
    DWORD number = 1;
    CQvLibRegDwordAccess access(&number);
    access.setValuePath(u"Software\\Removal\\Value");
    ASSERT_TRUE(access.save());
    EXPECT_TRUE(access.remove());
    EXPECT_TRUE(access.lastSucceeded());
    EXPECT_FALSE(access.load());
    // A second removal finds no value and counts as a failure, so remove() is not a call that can
    // be repeated with the same result. The flag follows the latest call: true after the first
    // removal, false after this one.
    EXPECT_FALSE(access.remove());
    EXPECT_FALSE(access.lastSucceeded());
    CQvLibRegKey key;
    // The key must outlive its last value; opening it is the check.
    EXPECT_TRUE(key.openForRead(HKEY_CURRENT_USER, u"Software\\Removal"));
    access.setValuePath(u"Software\\NoSuchKey\\Value");
    EXPECT_FALSE(access.remove());
}

TEST_F(HiveTest, SaveFailsAndSaysSoWhenTheHiveCannotBeWritten) {
    DWORD number = 1;
    CQvLibRegDwordAccess access(&number);
    access.setValuePath(u"Software\\Locked\\Value");
    ASSERT_TRUE(access.save());
    // Opens the test's root folder to other users, so that the child can still reach the hive
    // after giving up root.
    chmod(m_root.c_str(), 0755);
    const std::string config = m_config;
    const std::string hiveFolder = folder();
    // The result tells which step went wrong: 100 to 102 mean the setup failed, 1 that the save
    // was not reported as failed, 2 that the old value could not be read back.
    int failed = inChild([&] {
        if (geteuid() == 0) {
            // Root writes anywhere; become nobody, with the hive nobody's own.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(config))
                if (lchown(entry.path().c_str(), 65534, 65534) != 0)
                    return 100;
            // The group has to change first: once the user id is given up, the process no longer
            // has the right to change its group. The ownership change above needs root too and so
            // comes before both.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return 101;
        }
        // Read and search permission without write: files in the folder can still be opened, but
        // none can be created, renamed or removed there.
        if (chmod(hiveFolder.c_str(), 0555) != 0)
            return 102;
        number = 2;
        if (access.save() || access.lastSucceeded())
            return 1;
        // Cleared so that the load has to supply the value. It must be the 1 saved before the
        // folder was locked; a 2 would mean the failed save had still left its mark.
        number = 0;
        if (!access.load() || number != 1)
            return 2;
        return 0;
    });
    EXPECT_EQ(failed, 0);
}

// Many hosts saving at the same moment: each value must be in the hive
// afterwards, whichever order the saves took.
TEST_F(HiveTest, ProcessesSavingAtOnceLoseNoValue) {
    // The index also becomes a letter, so 24 processes use A to X; more than 26 would run past Z.
    constexpr int kProcesses = 24;
    // The pipe is a starting gate. Nothing is ever written to it: each child blocks in read()
    // until the last write end is closed, and then gets 0 for end of file.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A child inherits the write end as well. If it kept its copy, end of file would never
            // arrive and the children would wait for ever.
            close(gate[1]);
            char byte;
            // Released all together when the parent closes its end.
            if (read(gate[0], &byte, 1) != 0)
                _exit(10);
            DWORD value = DWORD(1000 + i);
            std::u16string text = u"child " + std::u16string(1, char16_t(u'A' + i));
            CQvLibRegDwordAccess number(&value);
            // The numbers all go into one shared key, while each text goes into a subkey of the
            // child's own, so the saves compete both over values in the same key and over adding
            // new keys.
            number.setValuePath(u"Software\\Parallel\\Number" +
                                std::u16string(1, char16_t(u'A' + i)));
            CQvLibRegStringAccess own(&text);
            own.setValuePath(u"Software\\Parallel\\Child" + std::u16string(1, char16_t(u'A' + i)) +
                             u"\\Text");
            // _exit() ends the child without running destructors or exit handlers, so it does not
            // tear down the fixture that the parent is still using.
            _exit(number.save() && own.save() ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // The parent works out what each child wrote and loads it again: for index 2 that is NumberC
    // with 1002 and the text "child C".
    for (int i = 0; i < kProcesses; ++i) {
        std::u16string letter(1, char16_t(u'A' + i));
        DWORD value = 0;
        std::u16string text;
        CQvLibRegDwordAccess number(&value);
        number.setValuePath(u"Software\\Parallel\\Number" + letter);
        CQvLibRegStringAccess own(&text);
        own.setValuePath(u"Software\\Parallel\\Child" + letter + u"\\Text");
        EXPECT_TRUE(number.load()) << i;
        EXPECT_EQ(value, DWORD(1000 + i));
        EXPECT_TRUE(own.load()) << i;
        EXPECT_EQ(text, u"child " + letter);
    }
    // Losing no value is not enough: the contest must also leave no copy set aside as damaged and
    // no file with the name prefix of a temporary.
    EXPECT_TRUE(damagedCopies().empty());
    EXPECT_TRUE(filesStartingWith("registry.reg.~").empty());
}

TEST_F(HiveTest, KeyHolderReplacesAndClosesItsHandle) {
    CQvLibRegKey key;
    EXPECT_EQ(key.close(), ERROR_SUCCESS) << "nothing open";
    EXPECT_FALSE(key.openForRead(HKEY_CURRENT_USER, u"Software\\Holder"));
    EXPECT_EQ(key.handle(), nullptr);

    ASSERT_TRUE(key.create(HKEY_CURRENT_USER, u"Software\\Holder\\First"));
    // A bare copy of the handle, owning nothing. It is kept so that the test can try to close it
    // later: ERROR_INVALID_HANDLE then proves that the holder had already done so.
    HKEY first = key.handle();
    ASSERT_TRUE(key.create(HKEY_CURRENT_USER, u"Software\\Holder\\Second"));
    EXPECT_NE(key.handle(), first);
    EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE) << "the first handle was closed";

    HKEY second = key.handle();
    // A failed open still gives up the old handle. The holder ends up empty and does not stay on
    // the key it held before.
    EXPECT_FALSE(key.openForWrite(HKEY_CURRENT_USER, u"Software\\Holder\\Missing"));
    EXPECT_EQ(key.handle(), nullptr);
    EXPECT_EQ(RegCloseKey(second), ERROR_INVALID_HANDLE);

    ASSERT_TRUE(key.openForRead(HKEY_CURRENT_USER, u"Software\\Holder"));
    // A subkey of the held key opens while the held key is still open.
    ASSERT_TRUE(key.openForRead(key.handle(), u"First"));
    HKEY held = key.handle();
    EXPECT_EQ(key.close(), ERROR_SUCCESS);
    EXPECT_EQ(key.handle(), nullptr);
    EXPECT_EQ(RegCloseKey(held), ERROR_INVALID_HANDLE);
    {
        // Leaving the block without close() puts the destructor to the test; the handle value is
        // copied out because the holder is gone by the time it is checked.
        CQvLibRegKey scoped;
        ASSERT_TRUE(scoped.openForRead(HKEY_CURRENT_USER, u"Software"));
        held = scoped.handle();
    }
    EXPECT_EQ(RegCloseKey(held), ERROR_INVALID_HANDLE) << "closed by the destructor";
}

TEST_F(HiveTest, IteratorsWalkSubkeysAndValuesToTheEnd) {
    // Key b is made before A, yet A is expected first, so subkeys are not listed in the order they
    // were made. The values of b are expected just as they were stored: Number, Text, Blob, which
    // is not alphabetical.
    storeRaw(u"Software\\Iter\\b", u"Number", REG_DWORD, {1, 0, 0, 0});
    storeRaw(u"Software\\Iter\\b", u"Text", REG_SZ, utf16Bytes(u"t"));
    storeRaw(u"Software\\Iter\\b", u"Blob", REG_BINARY, {});
    HKEY created = nullptr;
    ASSERT_EQ(createKey(u"Software\\Iter\\A", created), ERROR_SUCCESS);
    RegCloseKey(created);

    CQvLibRegKey key;
    ASSERT_TRUE(key.openForRead(HKEY_CURRENT_USER, u"Software\\Iter"));
    std::vector<std::u16string> keys;
    for (CQvLibRegKeyIterator it = key.beginKeys(); it != key.endKeys(); ++it)
        keys.push_back(it->name);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"A", u"b"}));
    EXPECT_TRUE(key.beginValues() == key.endValues()) << "Iter holds no values";

    ASSERT_TRUE(key.openForRead(HKEY_CURRENT_USER, u"Software\\Iter\\b"));
    std::vector<std::pair<std::u16string, DWORD>> values;
    // Declared outside the loop because the iterator is examined again after it has reached the
    // end.
    CQvLibRegValueIterator it = key.beginValues();
    for (; it != key.endValues(); ++it)
        values.emplace_back(it->name, (*it).type);
    EXPECT_EQ(values, (std::vector<std::pair<std::u16string, DWORD>>{
                          {u"Number", REG_DWORD}, {u"Text", REG_SZ}, {u"Blob", REG_BINARY}}));
    // Past the end the entry is cleared and further steps change nothing.
    EXPECT_EQ(it->name, u"");
    EXPECT_EQ(it->type, 0u);
    ++it;
    EXPECT_TRUE(it == key.endValues());
    EXPECT_TRUE(key.beginKeys() == key.endKeys()) << "b has no subkeys";

    // Enumerating needs read access; a key held for writing lists nothing.
    ASSERT_TRUE(key.create(HKEY_CURRENT_USER, u"Software\\Iter"));
    EXPECT_TRUE(key.beginKeys() == key.endKeys());
    key.close();
    EXPECT_TRUE(key.beginKeys() == key.endKeys());
}

TEST_F(HiveTest, IteratorsGrowTheirBufferForLongNames) {
    const std::u16string longKey(600, u'k');
    storeRaw(u"Software\\Long\\" + longKey, u"x", REG_DWORD, {1, 0, 0, 0});
    // The lengths lie around 256 units counted with the closing NUL: 255 letters fill that
    // exactly, 256 are one too many, and 300 and 1500 go well beyond it. A different letter for
    // each name keeps them apart.
    const std::u16string names[] = {std::u16string(255, u'a'), std::u16string(256, u'b'),
                                    std::u16string(300, u'c'), std::u16string(1500, u'd')};
    for (const std::u16string& name : names)
        storeRaw(u"Software\\Long", name, REG_DWORD, {2, 0, 0, 0});

    CQvLibRegKey key;
    ASSERT_TRUE(key.openForRead(HKEY_CURRENT_USER, u"Software\\Long"));
    CQvLibRegKeyIterator keys = key.beginKeys();
    // Has to be an ASSERT: the next line reads the entry, which means nothing if the iterator is
    // already at the end.
    ASSERT_TRUE(keys != key.endKeys());
    EXPECT_EQ(keys->name, longKey);
    std::vector<std::u16string> found;
    for (CQvLibRegValueIterator it = key.beginValues(); it != key.endValues(); ++it)
        found.push_back(it->name);
    // Whole names are compared, so one cut off at the size of a buffer fails here just as a
    // skipped one does.
    EXPECT_EQ(found, std::vector<std::u16string>(std::begin(names), std::end(names)));
}
