// The support library as its clients meet it: loaded as a plain library or
// as an application, attached to the class library's chain of resource
// sources at every load, its cursors loaded once each, and its dynamic
// symbols exactly the interface its clients link against.
#include "platform/rx/rxappmodule.h"
#include "platform/ui/acui.h"
#include "platform/ui/afxext.h"
#include "platform/ui/cursor.h"
#include "platform/win/winstr.h"
#include "supportlib/uilibresources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Asks for the chain at each call, so the answer follows the loads and unloads made up to that
// moment.
bool OnChain(HINSTANCE module) {
    const auto chain = AfxResourceChain();
    return std::find(chain.begin(), chain.end(), module) != chain.end();
}

// Compares canonical paths, so a symbolic link on the way to the file does not hide it. canonical
// throws when the file does not exist, so ask only while the file is still on disk, even after it
// has been unloaded.
bool Loaded(const std::u16string& file) {
    const std::u16string real = Utf8ToWide(fs::canonical(WideToUtf8(file)).string());
    for (const std::u16string& app : acrxLoadedApps())
        if (app == real)
            return true;
    return false;
}

// A copy of the library under another path is a second image with its own
// statics, mapped afresh at every load; the library this test links stays
// mapped between loads and keeps its statics.
class LibraryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's unique name over the six X's, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/qvaclib-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        copy = folder / "QvAcLib17.dll";
        fs::copy_file(QVACLIB_PATH, copy);
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string path(bool linked) const {
        return linked ? std::string(QVACLIB_PATH) : copy.string();
    }
    fs::path folder, copy;
};

// A load and the unload that undoes it. Both unloads take the same arguments so that one loop can
// drive them: the plain one needs only the module, the application one only the path. A load
// answers null when it fails.
struct LoadWay {
    const char* name;
    HMODULE (*load)(const std::u16string& path);
    bool (*unload)(const std::u16string& path, HMODULE module);
};

HMODULE PlainLoad(const std::u16string& path) {
    return LoadLibraryW(path.c_str());
}
bool PlainUnload(const std::u16string&, HMODULE module) {
    return FreeLibrary(module) != FALSE;
}
HMODULE AppLoad(const std::u16string& path) {
    if (!acrxLoadApp(path, true))
        return nullptr;
    // The application's own handle, as its code sees it.
    HMODULE module = LoadLibraryW(path.c_str());
    // Gives back the reference taken just to learn the handle. The handle stays good because the
    // application load still holds the module, and acrxUnloadApp can then drop the last reference.
    FreeLibrary(module);
    return module;
}
bool AppUnload(const std::u16string& path, HMODULE) {
    return acrxUnloadApp(path);
}

// The names are read on by the trace text, as in "as an application, a copy".
const LoadWay kLoadWays[] = {
    {"as a plain library", &PlainLoad, &PlainUnload},
    {"as an application", &AppLoad, &AppUnload},
};

TEST_F(LibraryFiles, EveryLoadAttachesToTheResourceChainAndEveryUnloadDetaches) {
    // The image this test is linked against is mapped before the first load here, so the address
    // of one of its functions identifies it without loading anything.
    const HMODULE linkedImage =
        GetModuleHandleFromAddress(reinterpret_cast<const void*>(&CQvUiLibResources::GetInstance));
    for (const LoadWay& way : kLoadWays) {
        for (bool linked : {true, false}) {
            SCOPED_TRACE(std::string(way.name) + (linked ? ", the linked image" : ", a copy"));
            const std::u16string file = Utf8ToWide(path(linked));
            // The second round catches an attachment that is made only once in the life of the
            // statics: in the linked image these survive the first unload, in the copy they start
            // anew.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round == 0 ? "first load" : "load again");
                HMODULE module = way.load(file);
                ASSERT_NE(module, nullptr);
                // The copy must be an image of its own. If the loader answered the linked image
                // for it, half of the cases would repeat the other half.
                EXPECT_EQ(module == linkedImage, linked);
                EXPECT_TRUE(OnChain(module));
                EXPECT_TRUE(OnChain(AcUiResourceHandle()));
                // 224 is the orbit cursor's group. Finding it in this module shows that a resource
                // search really reaches the library through the chain, beyond its being listed
                // there.
                EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCEW(224), RT_GROUP_CURSOR), module);
                // Stops the test on failure, since a module left attached would make the rounds
                // after it meaningless.
                ASSERT_TRUE(way.unload(file, module));
                EXPECT_FALSE(OnChain(module));
                // Null also means that no other image offers the group. While the copy is being
                // tested the linked image is still mapped, and being mapped must not be enough to
                // put it on the chain.
                EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCEW(224), RT_GROUP_CURSOR), nullptr);
            }
        }
    }
}

TEST_F(LibraryFiles, AsAnApplicationItMayBeUnloadedAndWorksWithSeveralDrawings) {
    const std::u16string file = Utf8ToWide(copy.string());
    ASSERT_TRUE(acrxLoadApp(file, true));
    EXPECT_FALSE(acrxIsApplicationLocked(file));
    EXPECT_TRUE(acrxIsAppMDIAware(file));
    // A second reference, held while the entry point is called directly. It is given back before
    // acrxUnloadApp, so that it cannot keep the library mapped past the unload.
    HMODULE module = LoadLibraryW(file.c_str());
    // Looked up by its plain exported name, as a host would find it, which fails if the name is
    // mangled or not exported.
    auto entry = reinterpret_cast<AcRxEntryPointProc>(GetProcAddress(module, "acrxEntryPoint"));
    ASSERT_NE(entry, nullptr);
    // Messages it has no handler for, and numbers no message has, succeed.
    for (int message :
         {int(AcRx::kLoadDwgMsg), int(AcRx::kSaveMsg), int(AcRx::kSuspendMsg), 17, 999})
        EXPECT_EQ(entry(message, nullptr), AcRx::kRetOK) << message;
    FreeLibrary(module);
    EXPECT_TRUE(acrxUnloadApp(file));
    // The copy is still on disk here, which Loaded needs to resolve its path.
    EXPECT_FALSE(Loaded(file));
}

// What one cursor must be: the getter that answers it, the resource group it is loaded from, and
// its hot spot in pixels from the top left corner. The load hook counts by the same group number.
struct CursorCase {
    const char* name;
    HCURSOR (CQvUiLibResources::*get)();
    WORD group;
    DWORD hotX, hotY;
};
const CursorCase kCursors[] = {
    {"orbit", &CQvUiLibResources::getOrbitCursor, 224, 15, 14},
    {"pan", &CQvUiLibResources::getPanCursor, 225, 8, 7},
    {"zoom", &CQvUiLibResources::getZoomCursor, 226, 6, 6},
};

// The size and hot spot of a cursor, with its pixels counted by how they show on the screen. It
// stays all zero when the cursor cannot be read, so the size checks then fail.
struct Masks {
    int width = 0, height = 0, transparent = 0, black = 0, white = 0;
    DWORD hotX = 0, hotY = 0;
};
// Reads a monochrome cursor, whose single mask bitmap holds the AND mask above the XOR mask. A
// bitmap of 32 by 64 is therefore a cursor of 32 by 32, and the XOR bit for row 0 is found in row
// 32.
Masks Read(HCURSOR cursor) {
    Masks m;
    ICONINFO info{};
    if (!GetIconInfo(cursor, &info))
        return m;
    BITMAP bm{};
    GetObjectW(info.hbmMask, int(sizeof bm), &bm);
    m.width = bm.bmWidth;
    m.height = bm.bmHeight / 2;
    m.hotX = info.xHotspot;
    m.hotY = info.yHotspot;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            // A set AND bit keeps the screen and counts as transparent whatever the XOR bit says.
            // With the AND bit clear, the XOR bit chooses white or black.
            const bool andBit = GetBitmapPixel(info.hbmMask, x, y) != 0;
            const bool xorBit = GetBitmapPixel(info.hbmMask, x, m.height + y) != 0;
            (andBit ? m.transparent : xorBit ? m.white : m.black) += 1;
        }
    // GetIconInfo makes a new bitmap for the caller, who has to delete it.
    DeleteObject(info.hbmMask);
    return m;
}

// Loaded with the host's library loader only: no application message ever
// reaches the library.
TEST_F(LibraryFiles, ItsCursorsLoadWhenItIsOnlyAPlainLibrary) {
    HMODULE module = LoadLibraryW(Utf8ToWide(QVACLIB_PATH).c_str());
    ASSERT_NE(module, nullptr);
    // Confirms the premise: the host does not list the library as an application, so the cursors
    // below cannot depend on an application's start.
    EXPECT_FALSE(Loaded(Utf8ToWide(QVACLIB_PATH)));
    CQvUiLibResources* resources = CQvUiLibResources::GetInstance();
    ASSERT_NE(resources, nullptr);
    for (const CursorCase& c : kCursors) {
        SCOPED_TRACE(c.name);
        const HCURSOR cursor = (resources->*c.get)();
        ASSERT_NE(cursor, nullptr);
        const Masks m = Read(cursor);
        EXPECT_EQ(m.width, 32);
        EXPECT_EQ(m.height, 32);
        EXPECT_EQ(m.hotX, c.hotX);
        EXPECT_EQ(m.hotY, c.hotY);
        // A drawn picture: black outlines round white shapes, the rest clear.
        EXPECT_GT(m.black, 40);
        EXPECT_GT(m.white, 40);
        // More than 512 of the 1024 pixels must be clear, which a solid block or swapped masks
        // would not give.
        EXPECT_GT(m.transparent, 32 * 32 / 2);
    }
    FreeLibrary(module);
}

// The instance and its cached cursors live until the process ends, so the
// first loads are watched in a process of their own.
std::string WatchFirstLoads() {
    // Gathers faults as lines of text instead of using test assertions, because it runs in a child
    // process that reports only through its error output and exit code. An empty answer means
    // success.
    std::string failures;
    auto fail = [&](const std::string& what) { failures += what + "\n"; };
    HMODULE module = LoadLibraryW(Utf8ToWide(QVACLIB_PATH).c_str());
    if (module == nullptr)
        return "the library does not load\n";
    // Load attempts by cursor group, failed ones included. The hook refers to this local map, so
    // it must be removed before the function returns.
    std::map<WORD, int> loads;
    SetCursorLoadHookForTesting([&](HINSTANCE from, LPCWSTR name) {
        // Loads from other modules, and loads by a string name, go through uncounted. Only an
        // integer resource name may be turned into a group number, as the other kind is a real
        // pointer.
        if (from != module || !IS_INTRESOURCE(name))
            return true;
        // The first load of each cursor fails.
        return ++loads[WORD(reinterpret_cast<std::uintptr_t>(name))] > 1;
    });
    // Asked for only after the hook is in place, so a load made while the instance is created
    // would be counted too.
    CQvUiLibResources* first = CQvUiLibResources::GetInstance();
    if (first == nullptr || CQvUiLibResources::GetInstance() != first)
        fail("two GetInstance calls answer different objects");
    for (const CursorCase& c : kCursors) {
        const std::string name = c.name;
        // The first call raises the count to 1 and the hook refuses it. The second raises it to 2
        // and goes through. The three calls after that must be served from the kept handle and
        // leave the count at 2.
        if ((first->*c.get)() != nullptr)
            fail(name + ": the failed load answers a cursor");
        const HCURSOR loaded = (first->*c.get)();
        if (loaded == nullptr)
            fail(name + ": the failed load is not tried again");
        for (int i = 0; i < 3; ++i)
            if ((first->*c.get)() != loaded)
                fail(name + ": a later call answers another cursor");
        // A count of 1 would mean the failure itself was remembered, and one above 2 that the
        // loaded cursor was not kept.
        if (loads[c.group] != 2)
            fail(name + ": " + std::to_string(loads[c.group]) + " loads instead of 2");
    }
    // Takes out the hook before the map and the module handle it refers to go out of scope.
    SetCursorLoadHookForTesting({});
    return failures;
}

TEST(CursorResourcesDeathTest, OneInstanceAndOneLoadPerCursorAfterAFailedLoadIsRetried) {
    // This style starts the test program again for the child instead of only forking it, so the
    // child does not inherit an instance or cursors that earlier tests have already made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child without running static destructors or flushing streams, which is why
    // the text is flushed first. The exit code alone decides the outcome.
    EXPECT_EXIT(
        {
            const std::string failures = WatchFirstLoads();
            std::fputs(failures.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The exported interface, class by class. A class is checked once the
// library exports anything of it, so the classes still being written join
// the check as they land; nothing outside this table may be exported.
struct ExportedClass {
    const char* name;
    bool polymorphic; // has a virtual table (and type information for the run time)
    // Names without class or arguments. Overloads, and the several symbols a compiler emits for
    // one constructor, share one entry.
    std::vector<std::string> members;
};
const std::vector<ExportedClass> kExportedClasses = {
    {"CQvUiLibResources",
     false,
     {"CQvUiLibResources", "GetInstance", "getPanCursor", "getZoomCursor", "getOrbitCursor"}},
    {"CQvMfcStaticLink",
     true,
     {"CQvMfcStaticLink",    "~CQvMfcStaticLink", "ActiveToolTip",  "CtlColor",
      "GetLinkText",         "GetLinkUrl",        "GetMessageMap",  "GetThisMessageMap",
      "GoToLinkUrl",         "HYPERLINK_EVENT",   "m_iToolTipCtrl", "OnClicked",
      "OnMouseMove",         "OnNotify",          "OnSetCursor",    "PreSubclassWindow",
      "PreTranslateMessage", "SetFireChild",      "SetHoverColor",  "SetLinkColor",
      "SetLinkText",         "SetLinkUrl",        "SetTootTipText", "SetToolTipBgColor",
      "SetToolTipTextColor", "SetVisitedColor"}},
    {"CQvMfcStaticText",
     true,
     {"CQvMfcStaticText", "~CQvMfcStaticText", "GetBgColor", "GetTextColor", "GetMessageMap",
      "GetThisMessageMap", "OnPaint", "PreSubclassWindow", "SetBgColor", "SetFont",
      "SetTextColor"}},
    {"CQvUiDwgModelViewWnd",
     true,
     {"CQvUiDwgModelViewWnd",
      "~CQvUiDwgModelViewWnd",
      "AddEntity",
      "CleanDwgModelView",
      "EnableUserInterface",
      "GetMessageMap",
      "GetThisMessageMap",
      "InitDwgModelView",
      "OnEraseBkgnd",
      "OnLButtonDown",
      "OnLButtonUp",
      "OnModeOrbit",
      "OnModePan",
      "OnModeZoom",
      "OnMouseMove",
      "OnMouseWheel",
      "OnPaint",
      "OnRButtonDown",
      "OnShadeFlat",
      "OnShadeFlatWithEdges",
      "OnShadeGouraud",
      "OnShadeGouraudWithEdges",
      "OnShadeHidden",
      "OnShadeWireframe",
      "OnSize",
      "OnViewFront",
      "OnViewLeft",
      "OnViewTop",
      "PostNcDestroy",
      "PreSubclassWindow",
      "RemoveEntities",
      "RemoveEntity",
      "SetFrontView",
      "SetLeftView",
      "SetShading",
      "SetTopView",
      "UpdateEntityView",
      "UpdateModelView"}},
};
// The host's entry points, and DllMain, through which the platform's loader
// attaches and detaches the library.
const std::set<std::string> kModuleExports = {"acrxEntryPoint", "acrxGetApiVersion", "DllMain"};

// "0000000000001480 T CQvUiLibResources::GetInstance()" becomes
// "CQvUiLibResources::GetInstance": no address, kind, arguments or ABI tags.
std::string SymbolName(const std::string& line) {
    std::string name = line;
    // Removes the address and then the kind letter, each up to its space. This relies on every
    // line having an address, as the lines for defined symbols do.
    for (int field = 0; field < 2; ++field) {
        const size_t space = name.find(' ');
        if (space == std::string::npos)
            return {};
        name.erase(0, space + 1);
    }
    // Finding the prefix at position 0 means the name starts with it. These names carry no
    // argument list and are kept whole; the others are cut at the first parenthesis.
    if (name.rfind("vtable for ", 0) != 0 && name.rfind("typeinfo", 0) != 0)
        name = name.substr(0, name.find('('));
    // Erases from the bracket up to and including its closing one, as often as a tag is found. In
    // "Name[abi:cxx11]" the tag starts at 4 and ends at 14, so 11 characters go and "Name"
    // remains.
    for (size_t tag; (tag = name.find("[abi:")) != std::string::npos;)
        name.erase(tag, name.find(']', tag) + 1 - tag);
    return name;
}

// Lists the dynamic symbol table with names demangled and imports left out. The set folds symbols
// that differ only in their arguments into one name.
std::set<std::string> DynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = std::string(NM_TOOL) + " -DC --defined-only '" + library + "'";
    FILE* nm = ::popen(command.c_str(), "r");
    if (nm == nullptr)
        return names;
    char line[4096];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (!text.empty())
            names.insert(SymbolName(text));
    }
    // A listing tool that failed is reported here and does not pass for a library with few
    // exports. EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(::pclose(nm), 0) << command;
    return names;
}

TEST(Exports, TheDynamicSymbolsAreTheInterfaceOfItsClassesAndItsEntryPoints) {
    // Worked down as the test goes: each check erases the names it accounts for, and whatever
    // remains at the end is an export nobody asked for.
    std::set<std::string> left = DynamicSymbols(QVACLIB_PATH);
    ASSERT_FALSE(left.empty());
    for (const std::string& name : kModuleExports)
        EXPECT_EQ(left.erase(name), 1u) << name;
    int classesPresent = 0;
    for (const ExportedClass& c : kExportedClasses) {
        SCOPED_TRACE(c.name);
        std::set<std::string> wanted;
        for (const std::string& m : c.members)
            wanted.insert(std::string(c.name) + "::" + m);
        if (c.polymorphic)
            wanted.insert(std::string("vtable for ") + c.name);
        // Type information is the run time's: allowed, not required.
        left.erase(std::string("typeinfo for ") + c.name);
        // Erased before presence is judged, so type information on its own does not make a class
        // count as present.
        left.erase(std::string("typeinfo name for ") + c.name);
        std::vector<std::string> missing;
        bool present = false;
        // One wanted name is enough to make the class present, and then each name not found is a
        // fault. With none found, the class is passed over and its missing names are not reported.
        for (const std::string& w : wanted) {
            if (left.erase(w) == 1)
                present = true;
            else
                missing.push_back(w);
        }
        if (!present)
            continue;
        ++classesPresent;
        EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    }
    // Without this, a library exporting only its entry points would pass, since absent classes are
    // skipped.
    EXPECT_GE(classesPresent, 1) << "CQvUiLibResources is not exported";
    EXPECT_TRUE(left.empty()) << "exported beyond the interface: "
                              << ::testing::PrintToString(left);
}

} // namespace
