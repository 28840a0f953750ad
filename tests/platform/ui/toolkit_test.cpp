// The window toolkit under the dialog: messages reach member handlers
// through message maps, data exchange binds controls, combo boxes keep their
// items and image lists keep masks.
#include "platform/ui/afxwin.h"

#include <gtest/gtest.h>

namespace {

class Base : public CDialog {
public:
    std::vector<std::string> heard;

protected:
    void OnSize(UINT, int cx, int cy) {
        heard.push_back("base " + std::to_string(cx) + "x" + std::to_string(cy));
        CDialog::OnSize(0, cx, cy);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Base, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

class Derived : public Base {
public:
    CComboBox list;
    CStatic missing;
    bool bindMissing = false;

protected:
    void OnSize(UINT type, int cx, int cy) {
        heard.push_back("derived");
        Base::OnSize(type, cx, cy);
    }
    void OnPick() { heard.push_back("pick " + std::to_string(list.GetCurSel())); }
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, 10, list);
        if (bindMissing)
            DDX_Control(dx, 99, missing);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Derived, Base)
ON_WM_SIZE()
ON_CBN_SELCHANGE(10, OnPick)
END_MESSAGE_MAP()

const CADDIALOGITEM kItems[] = {
    {WS_VISIBLE | CBS_DROPDOWNLIST, 0, 4, 4, 80, 60, 10, u"ComboBox", nullptr},
    {WS_VISIBLE, 0, 4, 20, 40, 8, 11, u"Static", u"&Label:"},
};
const CADDIALOGTEMPLATE kTemplate = {WS_POPUP | DS_SETFONT, 0, 0,       0,      100, 40,
                                     u"MS Shell Dlg",       8, u"Test", kItems, 2};
const CADRESOURCE kEntries[] = {{RT_DIALOG_ID, 300, nullptr, &kTemplate, sizeof kTemplate}};
const CADRESOURCETABLE kTable = {kEntries, 1};
const CModuleResources kRegistration(kTable);

TEST(Toolkit, MessagesReachTheMostDerivedHandlerFirst) {
    Derived dlg;
    ASSERT_TRUE(dlg.CreateFromTemplate(kRegistration.module(), MAKEINTRESOURCEW(300), nullptr));
    ASSERT_NE(dlg.m_hWnd, nullptr);
    ASSERT_NE(dlg.list.m_hWnd, nullptr) << "bound by the exchange in OnInitDialog";
    RECT r;
    dlg.GetClientRect(&r);
    EXPECT_EQ(r.right, 150); // 100 dialog units at 6 pixels per 4
    EXPECT_EQ(r.bottom, 65); // 40 at 13 per 8

    dlg.MoveWindow(0, 0, 200, 100);
    EXPECT_EQ(dlg.heard, (std::vector<std::string>{"derived", "base 200x100"}));
    dlg.heard.clear();
    dlg.MoveWindow(5, 5, 200, 100); // moved, not resized
    EXPECT_TRUE(dlg.heard.empty());

    dlg.list.AddString(u"one");
    dlg.list.AddString(u"two");
    dlg.list.SetCurSel(1);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(10, CBN_SELCHANGE), LPARAM(0));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(11, CBN_SELCHANGE), LPARAM(0));
    EXPECT_EQ(dlg.heard, (std::vector<std::string>{"pick 1"}));
    std::u16string text;
    dlg.list.GetWindowText(text);
    EXPECT_EQ(text, u"two");

    // The exchange fails on a control that is not there.
    dlg.bindMissing = true;
    EXPECT_FALSE(dlg.UpdateData(TRUE));

    HWND hwnd = dlg.m_hWnd, item = dlg.list.m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(item), &dlg.list);
    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindow(item));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.list.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(item), nullptr);
}

TEST(Toolkit, AMissingTemplateMakesNoWindow) {
    Derived dlg;
    EXPECT_FALSE(dlg.CreateFromTemplate(kRegistration.module(), MAKEINTRESOURCEW(301), nullptr));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    // ... and leaves nothing behind for the next window made.
    HWND other =
        CreateWindowExW(0, u"Static", u"x", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(other), nullptr);
    DestroyWindow(other);
}

TEST(Toolkit, ComboBoxesKeepItemsAndSelection) {
    HWND owner = CreateWindowExW(0, u"#32770", nullptr, WS_POPUP, 0, 0, 100, 100, nullptr, 0,
                                 nullptr, nullptr);
    HWND ex = CreateWindowExW(0, u"ComboBoxEx32", nullptr, WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 50,
                              50, owner, 7, nullptr, nullptr);
    ASSERT_NE(ex, nullptr);
    std::u16string a = u"alpha", b = u"beta";
    COMBOBOXEXITEMW item{CBEIF_TEXT | CBEIF_IMAGE, 0, a.data(), 0, 3, 0, 0, 0, 0};
    EXPECT_EQ(SendMessageW(ex, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    item.iItem = 0;
    item.pszText = b.data();
    item.iImage = 4;
    EXPECT_EQ(SendMessageW(ex, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    item.iItem = 5;
    EXPECT_EQ(SendMessageW(ex, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), -1);
    EXPECT_EQ(SendMessageW(ex, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(ex, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(ex, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(GetWindowString(ex), u"alpha");
    EXPECT_EQ(SendMessageW(ex, CB_SETCURSEL, 2, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(ex, CB_GETCURSEL, 0, 0), CB_ERR);

    char16_t text[3] = {};
    COMBOBOXEXITEMW got{CBEIF_TEXT | CBEIF_IMAGE, 1, text, 3, 0, 0, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(ex, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&got)));
    EXPECT_EQ(std::u16string(text), u"al"); // cut to the buffer
    EXPECT_EQ(got.iImage, 3);
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(ex));
}

TEST(Toolkit, ImageListsSplitBitmapsAndMaskOneColour) {
    CImageList list;
    ASSERT_TRUE(list.Create(4, 4, ILC_COLOR24 | ILC_MASK, 0, 10));
    const COLORREF mask = RGB(0xC6, 0xC3, 0xC6);
    CBitmap strip;
    ASSERT_TRUE(strip.Attach(CreateSolidBitmap(8, 4, mask)));
    SetBitmapPixel(strip, 1, 2, RGB(10, 20, 30));
    SetBitmapPixel(strip, 6, 0, RGB(200, 0, 0));
    EXPECT_EQ(list.Add(&strip, mask), 0);
    EXPECT_EQ(list.GetImageCount(), 2);
    CBitmap narrow;
    narrow.Attach(CreateSolidBitmap(3, 4, mask));
    EXPECT_EQ(list.Add(&narrow, mask), -1);
    EXPECT_EQ(list.Add(nullptr, mask), -1);

    IMAGEINFO info{};
    ASSERT_TRUE(ImageList_GetImageInfo(list, 1, &info));
    EXPECT_EQ(info.rcImage.left, 4);
    EXPECT_EQ(GetBitmapPixel(info.hbmImage, 6, 0), RGB(200, 0, 0));
    EXPECT_EQ(GetBitmapPixel(info.hbmMask, 6, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetBitmapPixel(info.hbmImage, 7, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetBitmapPixel(info.hbmMask, 7, 3), RGB(255, 255, 255));
    ASSERT_TRUE(ImageList_GetImageInfo(list, 0, &info));
    EXPECT_EQ(GetBitmapPixel(info.hbmImage, 1, 2), RGB(10, 20, 30));
    EXPECT_FALSE(ImageList_GetImageInfo(list, 2, &info));

    HIMAGELIST handle = list;
    EXPECT_TRUE(list.DeleteImageList());
    EXPECT_EQ(ImageList_GetImageCount(handle), 0);
    EXPECT_EQ(GetBitmapPixel(info.hbmImage, 0, 0), CLR_INVALID) << "the strips go with the list";
}

} // namespace
