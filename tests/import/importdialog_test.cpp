// The import dialog answered on the command line, with its settings in a
// real hive file of a temporary configuration folder.
#include "app/appsoftware.h"
#include "import/importdialog.h"
#include "platform/win/winstr.h"
#include "tests/platform/win/hivefixture.h"

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

const std::u16string kKey =
    u"Software\\QUARVEL\\MESHPORT 2007\\Version 1.x\\Dialogs\\ImportStlFile";

std::u16string W(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Answers from a list, and a look at the dialog each time it asks.
class WatchedAnswers : public CUiAnswerQueue {
public:
    using CUiAnswerQueue::CUiAnswerQueue;
    std::function<void(const CUiPrompt&)> onPrompt;
    bool ReadAnswer(const CUiPrompt& prompt, std::u16string& answer) override {
        if (onPrompt)
            onPrompt(prompt);
        return CUiAnswerQueue::ReadAnswer(prompt, answer);
    }
};

struct DialogRun {
    INT_PTR result = 0;
    DWORD method = 0;
    std::u16string path;
    std::vector<CUiPrompt> prompts;
    std::vector<std::u16string> transcript;
    std::size_t unread = 0;
};

HWND Extension(HWND dialog) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowClass(c) == u"#32770")
            return c;
    return nullptr;
}

RECT RectIn(HWND dialog, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

class ImportDialogTest : public HiveTest {
protected:
    void SetUp() override {
        HiveTest::SetUp();
        m_identity.SetIdentity(u"/opt/cad/MESHPORT.arx", u"QUARVEL", u"MESHPORT 2007", 1);
        m_folder = m_root + "/meshes";
        fs::create_directories(m_folder + "/sub");
        for (const char* name : {"part.stl", "other.stl", "noext", "sub/inner.stl"})
            std::ofstream(m_folder + "/" + name) << "solid x\nendsolid x\n";
    }

    DialogRun run(std::vector<std::u16string> answers, bool interactive = false,
                  std::function<void(const CUiPrompt&)> onPrompt = {}) {
        WatchedAnswers input(std::move(answers), interactive);
        input.onPrompt = std::move(onPrompt);
        CUiPromptInputScope scope(&input);
        CQvStlImportFileDialog dialog;
        DialogRun r;
        r.result = dialog.DoModal();
        r.method = dialog.GetImportMethod();
        r.path = dialog.GetPathName();
        r.prompts = input.Prompts();
        r.transcript = input.Transcript();
        r.unread = input.Remaining();
        return r;
    }

    std::u16string file(const std::string& name) const { return W(m_folder + "/" + name); }

    bool storedString(const std::u16string& name, std::u16string& value) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD type = 0;
        std::vector<BYTE> data;
        const LONG status = queryRaw(key, name, type, data);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ || data.size() < 2)
            return false;
        value.clear();
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            if (char16_t c = char16_t(data[i] | (data[i + 1] << 8)))
                value += c;
        return true;
    }

    bool storedDword(const std::u16string& name, DWORD& value) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD type = 0;
        std::vector<BYTE> data;
        const LONG status = queryRaw(key, name, type, data);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_DWORD || data.size() != 4)
            return false;
        value = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
        return true;
    }

    void store(const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
        HKEY key = nullptr;
        ASSERT_EQ(createKey(kKey, key), ERROR_SUCCESS);
        ASSERT_EQ(setRaw(key, name, type, data), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void storeDword(const std::u16string& name, DWORD v) {
        store(name, REG_DWORD, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)});
    }

    CQvAppSoftware m_identity;
    std::string m_folder;
};

TEST_F(ImportDialogTest, FirstRunWithoutKeyStoresFolderAndMethod) {
    ASSERT_FALSE(fs::exists(hiveFile()));
    const DialogRun r = run({u"Set of points", file("part.stl")});
    ASSERT_EQ(r.result, IDOK);
    EXPECT_EQ(r.path, file("part.stl"));
    EXPECT_EQ(r.method, 8u);

    ASSERT_EQ(r.prompts.size(), 2u);
    EXPECT_EQ(r.prompts[0].kind, CUiPrompt::kChoice);
    EXPECT_EQ(r.prompts[0].text, u"Create [3d Solid/Polyface mesh/Set of faces/Set of points/"
                                 u"Set of lines] <3d Solid>: ");
    EXPECT_EQ(r.prompts[0].defaultAnswer, u"3d Solid");
    // No folder remembered: the system's choice, the current directory.
    EXPECT_EQ(r.prompts[1].kind, CUiPrompt::kFileName);
    EXPECT_EQ(r.prompts[1].folder, W(fs::current_path().string()));

    std::u16string folder;
    DWORD method = 0;
    ASSERT_TRUE(storedString(u"LastFolder", folder));
    ASSERT_TRUE(storedDword(u"ImportMethod", method));
    EXPECT_EQ(folder, W(m_folder));
    EXPECT_EQ(method, 8u);
    // The hive file itself holds them under the full key.
    const std::string hive = readFile(hiveFile());
    EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\QUARVEL\\MESHPORT 2007\\Version "
                        "1.x\\Dialogs\\ImportStlFile]"),
              std::string::npos)
        << hive;
    EXPECT_NE(hive.find("\"ImportMethod\"=dword:00000008"), std::string::npos) << hive;
}

TEST_F(ImportDialogTest, SecondRunStartsInTheRememberedFolderWithTheRememberedMethod) {
    ASSERT_EQ(run({u"points", file("part.stl")}).result, IDOK);

    // An empty answer takes the remembered method; a bare name is looked for
    // in the remembered folder, with the default extension.
    const DialogRun r = run({u"", u"other"});
    ASSERT_EQ(r.result, IDOK);
    ASSERT_EQ(r.prompts.size(), 2u);
    EXPECT_EQ(r.prompts[0].defaultAnswer, u"Set of points");
    EXPECT_EQ(r.prompts[1].folder, W(m_folder));
    EXPECT_EQ(r.prompts[1].text,
              u"Import: file name (Lithography (*.stl)) in " + W(m_folder) + u"/: ");
    EXPECT_EQ(r.path, file("other.stl"));
    EXPECT_EQ(r.method, 8u);
}

TEST_F(ImportDialogTest, StoredValuesThatMatchNoRowOrHaveTheWrongTypeAreIgnored) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::u16string selected;
    };
    const std::vector<Case> cases = {
        {"method 3", [&] { storeDword(u"ImportMethod", 3); }, u"3d Solid"},
        {"method as text", [&] { store(u"ImportMethod", REG_SZ, utf16Bytes(u"8")); }, u"3d Solid"},
        {"method of 8 bytes",
         [&] {
             store(u"ImportMethod", REG_BINARY, {8, 0, 0, 0, 0, 0, 0, 0});
         },
         u"3d Solid"},
        {"method 16", [&] { storeDword(u"ImportMethod", 16); }, u"Set of lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(hiveFile());
        c.setUp();
        const DialogRun r = run({u"", file("part.stl")});
        ASSERT_EQ(r.result, IDOK);
        EXPECT_EQ(r.prompts[0].defaultAnswer, c.selected);
        DWORD method = 0;
        ASSERT_TRUE(storedDword(u"ImportMethod", method));
        EXPECT_EQ(method, c.selected == u"3d Solid" ? 1u : 16u);
    }

    // A folder stored with the wrong type, or one that no longer exists,
    // leaves the choice to the system.
    fs::remove(hiveFile());
    storeDword(u"LastFolder", 7);
    EXPECT_EQ(run({u"", file("part.stl")}).prompts[1].folder, W(fs::current_path().string()));
    fs::remove(hiveFile());
    store(u"LastFolder", REG_SZ, utf16Bytes(W(m_root + "/gone")));
    EXPECT_EQ(run({u"", file("part.stl")}).prompts[1].folder, W(fs::current_path().string()));
}

TEST_F(ImportDialogTest, AnItemIsNamedByItsTextOrAnUnambiguousPart) {
    struct Case {
        std::u16string answer;
        DWORD method;
    };
    const Case cases[] = {
        {u"Set of faces", 4}, {u"faces", 4},      {u"polyface", 2}, {u"SET OF LINES", 16},
        {u"solid", 1},        {u"  points  ", 8}, {u"3D SOLID", 1}, {u"mesh", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer.begin(), c.answer.end()));
        const DialogRun r = run({c.answer, file("part.stl")});
        ASSERT_EQ(r.result, IDOK);
        EXPECT_EQ(r.method, c.method);
    }
}

TEST_F(ImportDialogTest, ARefusedAnswerIsAskedAgainOnATerminalAndCancelsAScript) {
    struct Case {
        const char* what;
        std::vector<std::u16string> answers;
        std::size_t unreadInScript; // the words after the refused one
    };
    const std::vector<Case> cases = {
        {"ambiguous item", {u"set of", u"points", file("part.stl")}, 2},
        {"unknown item", {u"sphere", u"points", file("part.stl")}, 2},
        {"missing file", {u"points", file("missing.stl"), file("part.stl")}, 1},
        {"folder", {u"points", file("sub"), u"inner.stl"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(hiveFile());
        const DialogRun onTerminal = run(c.answers, true);
        ASSERT_EQ(onTerminal.result, IDOK);
        EXPECT_EQ(onTerminal.method, 8u);
        EXPECT_EQ(onTerminal.prompts.size(), 3u);
        EXPECT_EQ(onTerminal.unread, 0u);

        fs::remove(hiveFile());
        const DialogRun inScript = run(c.answers, false);
        EXPECT_EQ(inScript.result, IDCANCEL);
        // The script's next words are left for whatever comes after.
        EXPECT_EQ(inScript.unread, c.unreadInScript);
        EXPECT_EQ(inScript.transcript.back(), u"*Cancel*");
        EXPECT_FALSE(fs::exists(hiveFile()));
    }
    // The refusal tells why.
    const DialogRun r = run({u"points", file("missing.stl"), file("part.stl")}, true);
    bool told = false;
    for (const auto& line : r.transcript)
        told = told || line == file("missing.stl") + u": file not found.";
    EXPECT_TRUE(told);
    // A folder answered on a terminal is opened, as on screen.
    const DialogRun nested = run({u"points", u"sub", u"inner.stl"}, true);
    ASSERT_EQ(nested.result, IDOK);
    EXPECT_EQ(nested.prompts[2].folder, W(m_folder + "/sub"));
    EXPECT_EQ(nested.path, file("sub/inner.stl"));
}

TEST_F(ImportDialogTest, CancellingChangesNothingStored) {
    ASSERT_EQ(run({u"faces", file("part.stl")}).result, IDOK);
    const std::string before = readFile(hiveFile());
    const std::vector<std::vector<std::u16string>> ways = {
        {u"lines", u""},         // empty file name
        {u"lines", u"*Cancel*"}, // the cancel keyword for the file
        {u"*cancel*"},           // ... or for the choice
        {u"lines"},              // the input ends
        {},
    };
    for (const auto& answers : ways) {
        const DialogRun r = run(answers);
        EXPECT_EQ(r.result, IDCANCEL);
        EXPECT_EQ(readFile(hiveFile()), before);
    }
}

TEST_F(ImportDialogTest, NoPromptInputMeansNobodyToAskAndTheDialogIsCancelled) {
    CQvStlImportFileDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(fs::exists(hiveFile()));
}

TEST_F(ImportDialogTest, ControlsShowImportButtonTheFilterAndTheMethodsWithPictures) {
    bool looked = false;
    const DialogRun r = run({u"faces", file("part.stl")}, false, [&](const CUiPrompt& p) {
        if (p.kind != CUiPrompt::kChoice)
            return;
        looked = true;
        EXPECT_EQ(GetWindowString(GetDlgItem(p.dialog, IDOK)), u"Import");
        HWND types = GetDlgItem(p.dialog, cmb1);
        ASSERT_EQ(SendMessageW(types, CB_GETCOUNT, 0, 0), 1);
        EXPECT_EQ(GetWindowString(types), u"Lithography (*.stl)");

        HWND ext = Extension(p.dialog);
        EXPECT_EQ(GetWindowString(GetDlgItem(ext, IDC_CREATE_LABEL)), u"Create:");
        HWND list = GetDlgItem(ext, IDC_METHOD_LIST);
        EXPECT_EQ(GetWindowClass(list), u"ComboBoxEx32");
        ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 5);
        auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, CBEM_GETIMAGELIST, 0, 0));
        ASSERT_EQ(ImageList_GetImageCount(images), 5);
        for (int i = 0; i < 5; ++i) {
            char16_t text[64] = {};
            COMBOBOXEXITEMW item{};
            item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
            item.iItem = i;
            item.pszText = text;
            item.cchTextMax = 64;
            ASSERT_TRUE(SendMessageW(list, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
            EXPECT_EQ(std::u16string(text), kQvImportMethods[i].name);
            EXPECT_EQ(item.iImage, i);
            EXPECT_EQ(item.iSelectedImage, i);

            // Each picture is its row's bitmap, with the mask colour
            // transparent.
            IMAGEINFO info{};
            ASSERT_TRUE(ImageList_GetImageInfo(images, i, &info));
            HBITMAP own =
                LoadBitmapW(ImportResourceHandle(), MAKEINTRESOURCEW(kQvImportMethods[i].bitmap));
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const COLORREF c = GetBitmapPixel(own, x, y);
                    const bool clear = GetBitmapPixel(info.hbmMask, info.rcImage.left + x, y) ==
                                       RGB(255, 255, 255);
                    ASSERT_EQ(clear, c == kMethodPictureMask) << i << " " << x << "," << y;
                    if (!clear) {
                        ASSERT_EQ(GetBitmapPixel(info.hbmImage, info.rcImage.left + x, y), c);
                    }
                }
            }
            DeleteObject(own);
        }
    });
    EXPECT_TRUE(looked);
    EXPECT_EQ(r.result, IDOK);
    CQvStlImportFileDialog dialog;
    ASSERT_EQ(dialog.GetFilterEntries().size(), 1u);
    EXPECT_EQ(dialog.GetFilterEntries()[0].first, u"Lithography (*.stl)");
    EXPECT_EQ(dialog.GetFilterEntries()[0].second, u"*.stl");
    EXPECT_EQ(std::u16string(dialog.m_ofn.lpstrDefExt), u"stl");
    EXPECT_EQ(dialog.m_ofn.Flags & 0x881004u, 0x881004u);
}

TEST_F(ImportDialogTest, TheMethodRowFollowsTheFileTypeRowWhenTheDialogIsResized) {
    bool looked = false;
    run({u"faces", file("part.stl")}, false, [&](const CUiPrompt& p) {
        if (p.kind != CUiPrompt::kChoice)
            return;
        looked = true;
        HWND ext = Extension(p.dialog);
        auto aligned = [&](const char* when) {
            SCOPED_TRACE(when);
            const RECT types = RectIn(p.dialog, GetDlgItem(p.dialog, cmb1));
            const RECT typeLabel = RectIn(p.dialog, GetDlgItem(p.dialog, stc2));
            const RECT list = RectIn(p.dialog, GetDlgItem(ext, IDC_METHOD_LIST));
            const RECT label = RectIn(p.dialog, GetDlgItem(ext, IDC_CREATE_LABEL));
            EXPECT_EQ(list.left, types.left);
            EXPECT_EQ(list.right, types.right);
            EXPECT_EQ(label.left, typeLabel.left);
            EXPECT_EQ(label.right, typeLabel.right);
            // Below the file type row, where the template puts it.
            EXPECT_GT(list.top, types.top);
            return list;
        };
        const RECT before = aligned("as opened");
        RECT frame;
        GetWindowRect(p.dialog, &frame);
        MoveWindow(p.dialog, frame.left, frame.top, frame.right - frame.left + 200,
                   frame.bottom - frame.top + 40, TRUE);
        const RECT after = aligned("wider");
        EXPECT_EQ(after.right - after.left, before.right - before.left + 200);
        EXPECT_EQ(after.top, before.top);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
        EXPECT_TRUE(IsWindowInvalid(GetDlgItem(ext, IDC_METHOD_LIST)));
    });
    EXPECT_TRUE(looked);
}

TEST_F(ImportDialogTest, SettingsThatCannotBeWrittenDoNotStopTheImport) {
    // A file where the hive's folder should be: nothing can be read or written.
    fs::remove_all(folder());
    std::ofstream(folder()) << "not a folder";
    const DialogRun r = run({u"lines", file("part.stl")});
    EXPECT_EQ(r.result, IDOK);
    EXPECT_EQ(r.method, 16u);
    EXPECT_EQ(r.path, file("part.stl"));
}

TEST_F(ImportDialogTest, ANameWithoutExtensionPrefersTheDefaultExtension) {
    struct Case {
        std::u16string answer;
        std::u16string path;
    };
    const Case cases[] = {
        {u"part", file("part.stl")},         // part.stl exists
        {u"noext", file("noext")},           // only the bare name exists
        {u"\"part.stl\"", file("part.stl")}, // quoted
        {u"./sub/../part.stl", file("part.stl")},
    };
    storeDword(u"ImportMethod", 4);
    store(u"LastFolder", REG_SZ, utf16Bytes(W(m_folder)));
    for (const Case& c : cases) {
        const DialogRun r = run({u"", c.answer});
        ASSERT_EQ(r.result, IDOK);
        EXPECT_EQ(r.path, c.path);
    }
}

TEST_F(ImportDialogTest, OneDialogRunTwiceStartsBothTimesInItsInitialFolder) {
    store(u"LastFolder", REG_SZ, utf16Bytes(W(m_folder + "/sub")));
    CQvStlImportFileDialog dialog;
    WatchedAnswers input({u"", file("part.stl"), u"", u"inner.stl"}, false);
    CUiPromptInputScope scope(&input);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetLastFolder(), W(m_folder));
    ASSERT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(input.Prompts().size(), 4u);
    EXPECT_EQ(input.Prompts()[3].folder, W(m_folder + "/sub"));
    EXPECT_EQ(dialog.GetPathName(), file("sub/inner.stl"));
}

TEST_F(ImportDialogTest, AListWithNothingSelectedConfirmsTheFirstMethod) {
    storeDword(u"ImportMethod", 8);
    const DialogRun r = run({u"", file("part.stl")}, false, [&](const CUiPrompt& p) {
        if (p.kind == CUiPrompt::kFileName)
            SendMessageW(GetDlgItem(Extension(p.dialog), IDC_METHOD_LIST), CB_SETCURSEL,
                         WPARAM(INT_PTR(-1)), 0);
    });
    ASSERT_EQ(r.result, IDOK);
    EXPECT_EQ(r.method, 1u);
}

TEST_F(ImportDialogTest, TheSettingsLiveBelowTheIdentitysRoot) {
    EXPECT_EQ(CQvStlImportFileDialog::SettingsKey(), kKey + u"\\");
    m_identity.SetIdentity(u"/opt/cad/MESHPORT.arx", u"ACME", u"Tool", 3);
    EXPECT_EQ(CQvStlImportFileDialog::SettingsKey(),
              u"Software\\ACME\\Tool\\Version 3.x\\Dialogs\\ImportStlFile\\");
    ASSERT_EQ(run({u"faces", file("part.stl")}).result, IDOK);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                            u"Software\\ACME\\Tool\\Version 3.x\\Dialogs\\ImportStlFile", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

namespace {

TEST_F(ImportDialogTest, AScriptOnStreamsShowsEachPromptWithItsAnswer) {
    std::istringstream in("Faces\r\n" + m_folder + "/part.stl\n");
    std::ostringstream out;
    CUiStreamPromptInput input(in, out, false);
    CUiPromptInputScope scope(&input);
    CQvStlImportFileDialog dialog;
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetImportMethod(), 4u);
    EXPECT_EQ(out.str(), "Create [3d Solid/Polyface mesh/Set of faces/Set of points/Set of lines] "
                         "<3d Solid>: Faces\nImport: file name (Lithography (*.stl)) in " +
                             fs::current_path().string() + "/: " + m_folder + "/part.stl\n");

    // The input ends: the dialog is cancelled.
    std::istringstream empty("");
    CUiStreamPromptInput ended(empty, out, true);
    CUiPromptInputScope again(&ended);
    CQvStlImportFileDialog second;
    EXPECT_EQ(second.DoModal(), IDCANCEL);
}

} // namespace

namespace {

// Answers given on a command line, where a relative name starts in the
// user's working folder.
class CommandLineAnswers : public WatchedAnswers {
public:
    CommandLineAnswers(std::vector<std::u16string> answers, bool interactive, std::u16string cwd)
        : WatchedAnswers(std::move(answers), interactive), m_cwd(std::move(cwd)) {}
    std::u16string RelativeFolder() const override { return m_cwd; }

private:
    std::u16string m_cwd;
};

TEST_F(ImportDialogTest, OnACommandLineARelativeNameStartsInTheWorkingFolder) {
    const std::string work = m_root + "/work";
    fs::create_directories(work + "/wsub");
    for (const char* name : {"part.stl", "wsub/inner.stl"})
        std::ofstream(work + "/" + name) << "solid w\nendsolid w\n";
    struct Case {
        const char* what;
        std::vector<std::u16string> answers;
        bool interactive;
        std::u16string path;
    };
    const Case cases[] = {
        {"a bare name", {u"", u"part.stl"}, false, W(work + "/part.stl")},
        {"without its extension", {u"", u"part"}, false, W(work + "/part.stl")},
        {"going up", {u"", u"../meshes/other.stl"}, false, file("other.stl")},
        {"a full path", {u"", file("other.stl")}, false, file("other.stl")},
        {"a folder opened on a terminal",
         {u"", u"wsub", u"inner.stl"},
         true,
         W(work + "/wsub/inner.stl")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder the dialog remembers holds a part.stl of its own.
        store(u"LastFolder", REG_SZ, utf16Bytes(W(m_folder)));
        CommandLineAnswers input(c.answers, c.interactive, W(work));
        CUiPromptInputScope scope(&input);
        CQvStlImportFileDialog dialog;
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetPathName(), c.path);
        ASSERT_GE(input.Prompts().size(), 2u);
        EXPECT_EQ(input.Prompts()[1].folder, W(work));
        EXPECT_EQ(input.Prompts()[1].text,
                  u"Import: file name (Lithography (*.stl)) in " + W(work) + u"/: ");
        std::u16string stored;
        ASSERT_TRUE(storedString(u"LastFolder", stored));
        EXPECT_EQ(stored, c.path.substr(0, c.path.rfind(u'/')));
    }
}

TEST_F(ImportDialogTest, AFolderNameThatIsNotUtf8IsRememberedByteForByte) {
    const std::string folder = m_root + "/f\xe9";
    fs::create_directories(folder);
    std::ofstream(folder + "/part.stl") << "solid x\nendsolid x\n";
    const std::u16string path = Utf8ToWide(folder + "/part.stl");
    ASSERT_EQ(run({u"", path}).result, IDOK);
    // The next run starts there, and a bare name is found there.
    const DialogRun again = run({u"", u"part"});
    ASSERT_EQ(again.result, IDOK);
    EXPECT_EQ(again.prompts[1].folder, Utf8ToWide(folder));
    EXPECT_EQ(WideToUtf8(again.path), folder + "/part.stl");
}

TEST_F(ImportDialogTest, BlanksInAFileNameBelongToIt) {
    for (const char* name : {"trail.stl ", " lead.stl", "trail.stl"})
        std::ofstream(m_folder + "/" + name) << "solid x\nendsolid x\n";
    store(u"LastFolder", REG_SZ, utf16Bytes(W(m_folder)));
    struct Case {
        std::u16string answer;
        std::u16string path;
    };
    const Case cases[] = {
        {u"trail.stl ", file("trail.stl ")},
        {u"trail.stl", file("trail.stl")},
        {u" lead.stl", file(" lead.stl")},
        {file("trail.stl "), file("trail.stl ")},
        {u"\"trail.stl \"", file("trail.stl ")},
        {u"  \"trail.stl\"  ", file("trail.stl")}, // blanks outside the quotes are not the name's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.answer));
        const DialogRun r = run({u"", c.answer});
        ASSERT_EQ(r.result, IDOK);
        EXPECT_EQ(r.path, c.path);
    }
    // Nothing but blanks is no name at all.
    EXPECT_EQ(run({u"", u"   "}).result, IDCANCEL);
}

} // namespace
