// The module's resources, found through the handle of the module that
// carries them: this program, and a library loaded at run time.
#include "import/importdialog.h"
#include "import/resources.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The check for five distinct pictures further down has to follow the length of this list.
const WORD kBitmaps[] = {IDB_METHOD_FACES, IDB_METHOD_LINES, IDB_METHOD_POINTS, IDB_METHOD_POLYFACE,
                         IDB_METHOD_SOLID};

// Reads row by row, so pixel (x, y) lands at index y * 16 + x; front() is the top left corner and
// back() is (15, 15). The size is fixed at 16 by 16 whatever the bitmap measures.
std::vector<COLORREF> Pixels(HBITMAP b) {
    std::vector<COLORREF> out;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            out.push_back(GetBitmapPixel(b, x, y));
    return out;
}

// Holds every check that must come out the same for any module carrying the resources. A failed
// ASSERT returns from this function only, so the calling test goes on after it.
void ExpectModuleResources(HINSTANCE module) {
    std::set<std::vector<COLORREF>> pictures;
    for (WORD id : kBitmaps) {
        SCOPED_TRACE(id);
        HBITMAP b = LoadBitmapW(module, MAKEINTRESOURCEW(id));
        ASSERT_NE(b, nullptr);
        BITMAP info{};
        ASSERT_EQ(GetObjectW(b, int(sizeof info), &info), int(sizeof info));
        EXPECT_EQ(info.bmWidth, 16);
        EXPECT_EQ(info.bmHeight, 16);
        EXPECT_EQ(info.bmBitsPixel, 24);
        // The border is the mask colour; the picture is more than that.
        const std::vector<COLORREF> px = Pixels(b);
        EXPECT_EQ(px.front(), kMethodPictureMask);
        EXPECT_EQ(px.back(), kMethodPictureMask);
        EXPECT_GT(
            std::count_if(px.begin(), px.end(), [](COLORREF c) { return c != kMethodPictureMask; }),
            20);
        pictures.insert(px);
        EXPECT_TRUE(DeleteObject(b));
    }
    // The set keeps equal pictures once, so two methods sharing a picture would leave fewer than
    // five entries.
    EXPECT_EQ(pictures.size(), 5u) << "the pictures tell the methods apart";

    // Rows come out top first: the solid's box starts at the top right.
    HBITMAP solid = LoadBitmapW(module, MAKEINTRESOURCEW(IDB_METHOD_SOLID));
    EXPECT_EQ(GetBitmapPixel(solid, 1, 1), kMethodPictureMask);
    EXPECT_EQ(GetBitmapPixel(solid, 5, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetBitmapPixel(solid, 1, 13), RGB(0, 0, 0));
    DeleteObject(solid);
    HBITMAP faces = LoadBitmapW(module, MAKEINTRESOURCEW(IDB_METHOD_FACES));
    EXPECT_NE(GetBitmapPixel(faces, 1, 1), GetBitmapPixel(faces, 1, 14));
    DeleteObject(faces);

    // Win32 takes a name of "#" and decimal digits as an integer id, so the second pass looks up
    // dialog 200 through a string and must find the same template.
    for (LPCWSTR name : {MAKEINTRESOURCEW(IDD_IMPORT_STL_FILE), LPCWSTR(u"#200")}) {
        HRSRC res = FindResourceW(module, name, RT_DIALOG);
        ASSERT_NE(res, nullptr);
        // The size has to match before the bytes are read through the struct pointer below.
        ASSERT_EQ(SizeofResource(module, res), sizeof(CADDIALOGTEMPLATE));
        const auto* t =
            static_cast<const CADDIALOGTEMPLATE*>(LockResource(LoadResource(module, res)));
        EXPECT_EQ(t->cx, 405);
        EXPECT_EQ(t->cy, 26);
        EXPECT_EQ(std::u16string(t->font), u"MS Shell Dlg");
        EXPECT_EQ(t->pointSize, 8);
        EXPECT_NE(t->style & DS_CONTROL, 0u);
        ASSERT_EQ(t->itemCount, 2);
        const CADDIALOGITEM& label = t->items[0];
        EXPECT_EQ(label.id, 206);
        EXPECT_EQ(std::u16string(label.className), u"Static");
        EXPECT_EQ(std::u16string(label.text), u"Create:");
        EXPECT_NE(label.style & SS_CENTERIMAGE, 0u);
        EXPECT_EQ((std::vector<int>{label.x, label.y, label.cx, label.cy}),
                  (std::vector<int>{6, 7, 37, 12}));
        const CADDIALOGITEM& list = t->items[1];
        EXPECT_EQ(list.id, 205);
        EXPECT_EQ(std::u16string(list.className), u"ComboBoxEx32");
        // CBS_DROPDOWNLIST is 3, both low bits together, while the other two combo box kinds are 1
        // and 2. The masked value is therefore compared whole; a test for non-zero would accept
        // any kind.
        EXPECT_EQ(list.style & 3u, CBS_DROPDOWNLIST);
        EXPECT_NE(list.style & WS_VSCROLL, 0u);
        EXPECT_NE(list.style & WS_TABSTOP, 0u);
        EXPECT_EQ((std::vector<int>{list.x, list.y, list.cx, list.cy}),
                  (std::vector<int>{47, 7, 351, 98}));
    }
    // A lookup goes by type as well as id: the dialog's id finds no bitmap, and 206 is the id of a
    // control inside the dialog, not of a resource.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(IDD_IMPORT_STL_FILE), RT_BITMAP), nullptr);
    EXPECT_EQ(LoadBitmapW(module, MAKEINTRESOURCEW(206)), nullptr);
}

TEST(ModuleResources, TheProgramThatHoldsTheDialogCarriesItsResources) {
    ASSERT_NE(ImportResourceHandle(), nullptr);
    ExpectModuleResources(ImportResourceHandle());
}

TEST(ModuleResources, ALoadedModuleIsAskedThroughItsHandleUntilItIsFreed) {
    // The empty u"" literal joins with the macro's string literal and gives the whole path its
    // char16_t type.
    HMODULE module = LoadLibraryW(u"" RESOURCE_MODULE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(module, ImportResourceHandle());
    ExpectModuleResources(module);

    // Another module's handle does not find them, and a freed module has none.
    static int here = 0;
    // The variable is static so that its address lies in this program's image; a local would be on
    // the stack, which belongs to no module.
    HMODULE program = GetModuleHandleFromAddress(&here);
    HMODULE platform = GetModuleHandleFromAddress(reinterpret_cast<const void*>(&LoadBitmapW));
    EXPECT_NE(platform, program);
    EXPECT_EQ(LoadBitmapW(platform, MAKEINTRESOURCEW(IDB_METHOD_FACES)), nullptr);
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_METHOD_FACES)), nullptr);
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(IDD_IMPORT_STL_FILE), RT_DIALOG), nullptr);
}

TEST(ModuleResources, TheClassLibrarysResourceHandleIsWhereBitmapsAreLoadedFrom) {
    // The handle is global state. This test needs it to start out null and puts it back to null at
    // the end, so that the order of tests does not matter.
    EXPECT_EQ(AfxGetResourceHandle(), nullptr);
    CBitmap none;
    EXPECT_FALSE(none.LoadBitmap(IDB_METHOD_POINTS));
    AfxSetResourceHandle(ImportResourceHandle());
    CBitmap points;
    EXPECT_TRUE(points.LoadBitmap(IDB_METHOD_POINTS));
    AfxSetResourceHandle(nullptr);
}

} // namespace
