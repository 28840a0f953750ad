// Painting into window surfaces: faces found through fontconfig, the state
// of device contexts, when windows paint, and the pointer's way to them.
#include "platform/ui/afxwin.h"
#include "platform/ui/fontconfigleak.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(MulDiv, RoundsHalfAwayFromZeroWithoutOverflow) {
    struct Case {
        int number, numerator, denominator, expected;
    };
    for (const Case& c :
         {Case{10, 96, 72, 13}, Case{10, 120, 72, 17}, Case{-10, 96, 72, -13}, Case{1, 1, 2, 1},
          Case{-1, 1, 2, -1}, Case{1, -1, 2, -1}, Case{3, 1, -2, -2}, Case{5, 7, 0, -1},
          Case{1 << 30, 1 << 30, 1 << 30, 1 << 30}})
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(DisplayDpi, IsTheHostSettingWhenItIsSensible) {
    struct Case {
        const char* setting;
        int dpi;
    };
    for (const Case& c : {Case{nullptr, 96}, Case{"120", 120}, Case{"144", 144}, Case{"abc", 96},
                          Case{"120x", 96}, Case{"3", 96}, Case{"", 96}}) {
        EnvVar dpi("CADHOST_DPI", c.setting);
        HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpi) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpi);
        DeleteDC(dc);
    }
    EXPECT_EQ(CreateDCW(u"PRINTER", nullptr, nullptr, nullptr), nullptr);
}

// A top-level window of the plain class, to paint on.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        hwnd = CreateWindowExW(0, u"Static", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 200, 40, nullptr,
                               0, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        dc = GetDC(hwnd);
    }
    void TearDown() override {
        ReleaseDC(hwnd, dc);
        DestroyWindow(hwnd);
    }
    std::vector<COLORREF> Draw(HFONT font, const std::u16string& text) {
        RECT r{0, 0, 200, 40};
        FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, text.c_str(), -1, &r, 0);
        std::vector<COLORREF> px;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                px.push_back(GetPixel(dc, x, y));
        return px;
    }
    std::u16string Face(HFONT font) {
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
        WCHAR name[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, name);
        return name;
    }
    HWND hwnd = nullptr;
    HDC dc = nullptr;
};

HFONT Font(const char16_t* face, int weight = FW_NORMAL, bool italic = false) {
    return CreateFontW(-14, 0, 0, 0, weight, italic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}

TEST_F(Canvas, AFaceNamePicksARealFaceAndAMissingOneFallsBack) {
    struct Case {
        const char16_t* face;
        int weight;
        bool italic;
        std::u16string family;
        std::string file; // the end of the face's file name
    };
    for (const Case& c :
         {Case{u"DejaVu Serif", FW_NORMAL, false, u"DejaVu Serif", "/DejaVuSerif.ttf"},
          Case{u"DejaVu Sans", FW_BOLD, false, u"DejaVu Sans", "/DejaVuSans-Bold.ttf"},
          Case{u"DejaVu Sans Mono", FW_NORMAL, true, u"DejaVu Sans Mono",
               "/DejaVuSansMono-Oblique.ttf"}}) {
        HFONT f = Font(c.face, c.weight, c.italic);
        EXPECT_EQ(Face(f), c.family);
        const std::string file = GetTextFaceFile(dc);
        EXPECT_TRUE(file.size() >= c.file.size() &&
                    file.compare(file.size() - c.file.size(), c.file.size(), c.file) == 0)
            << file;
        DeleteObject(f);
    }
    // A face the machine lacks draws exactly as fontconfig's default does.
    HFONT missing = Font(u"No Such Face Anywhere");
    HFONT fallback = Font(u"");
    HFONT serif = Font(u"DejaVu Serif");
    EXPECT_EQ(Face(missing), Face(fallback));
    EXPECT_FALSE(Face(missing).empty());
    EXPECT_NE(Face(missing), u"No Such Face Anywhere");
    EXPECT_EQ(Draw(missing, u"Hello"), Draw(fallback, u"Hello"));
    EXPECT_NE(Draw(serif, u"Hello"), Draw(fallback, u"Hello"));
    for (HFONT f : {missing, fallback, serif})
        DeleteObject(f);
}

TEST_F(Canvas, SavedStatesComeBackInOrder) {
    HFONT a = Font(u"DejaVu Sans");
    HFONT b = Font(u"DejaVu Serif");
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(a));
    SetTextColor(dc, RGB(1, 1, 1));
    const int first = SaveDC(dc);
    SetTextColor(dc, RGB(2, 2, 2));
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(b));
    const int second = SaveDC(dc);
    SetTextColor(dc, RGB(3, 3, 3));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetTextColor(dc), RGB(2, 2, 2));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), reinterpret_cast<HGDIOBJ>(b));
    EXPECT_FALSE(RestoreDC(dc, 2)); // gone with the restore
    EXPECT_TRUE(RestoreDC(dc, first));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 1, 1));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), reinterpret_cast<HGDIOBJ>(a));
    EXPECT_FALSE(RestoreDC(dc, -1));
    DeleteObject(a);
    DeleteObject(b);
}

TEST_F(Canvas, OpaqueTextFillsItsBoxTransparentTextLeavesTheBackground) {
    HFONT f =
        CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 1, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(f));
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Wide text", 9, &extent));
    RECT calc{5, 5, 5, 5};
    DrawTextW(dc, u"Wide text", -1, &calc, DT_CALCRECT);
    EXPECT_EQ(calc.right - calc.left, extent.cx);
    EXPECT_EQ(calc.bottom - calc.top, extent.cy);
    EXPECT_GT(extent.cx, 40);

    struct Case {
        int mode;
        bool boxFilled;
    };
    for (const Case& c : {Case{OPAQUE, true}, Case{TRANSPARENT, false}}) {
        RECT all{0, 0, 200, 40};
        FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc, c.mode);
        SetBkColor(dc, RGB(0, 200, 0));
        SetTextColor(dc, RGB(0, 0, 0));
        RECT r{0, 0, 200, 40};
        DrawTextW(dc, u"Wide text", -1, &r, 0);
        int green = 0, black = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x) {
                green += GetPixel(dc, x, y) == RGB(0, 200, 0) ? 1 : 0;
                black += GetPixel(dc, x, y) == RGB(0, 0, 0) ? 1 : 0;
            }
        EXPECT_EQ(green > 0, c.boxFilled);
        EXPECT_GE(black, extent.cx); // the underline alone is that long
        // Nothing beyond the text's box.
        EXPECT_EQ(GetPixel(dc, extent.cx + 2, 2), RGB(255, 255, 255));
        EXPECT_EQ(GetPixel(dc, 2, extent.cy + 2), RGB(255, 255, 255));
    }
    DeleteObject(f);
}

TEST_F(Canvas, DrawingStaysInsideTheWindowAndTheClipRectangle) {
    HWND child = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE, 150, 10, 100, 20,
                                 hwnd, 1, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    RECT all{0, 0, 200, 40};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HDC cdc = GetDC(child);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT huge{-100, -100, 1000, 1000};
    FillRect(cdc, &huge, red);
    // The child covers 150..200 of the parent's width (it is cut at the
    // parent's edge) and 10..30 of its height.
    EXPECT_EQ(GetPixel(dc, 149, 20), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 150, 20), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 199, 29), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 160, 30), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(cdc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(cdc, 60, 0), CLR_INVALID); // outside the parent
    EXPECT_EQ(GetWindowPixel(child, 49, 19), RGB(255, 0, 0));
    EXPECT_EQ(GetWindowPixel(child, 100, 0), CLR_INVALID);

    // A hollow brush paints nothing.
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(GetPixel(dc, 150, 20), RGB(255, 0, 0));
    // A system colour plus one, as a window class names its background.
    RECT corner{0, 0, 10, 10};
    FillRect(dc, &corner, reinterpret_cast<HBRUSH>(std::uintptr_t(COLOR_BTNFACE + 1)));
    EXPECT_EQ(GetPixel(dc, 9, 9), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));
    DeleteObject(red);
    ReleaseDC(child, cdc);
}

// --- when windows paint --------------------------------------------------

struct PaintLog {
    int paints = 0;
    int erases = 0;
};
std::map<HWND, PaintLog>& Log() {
    static std::map<HWND, PaintLog> log;
    return log;
}

LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT)
        ++Log()[hwnd].paints;
    if (message == WM_ERASEBKGND)
        ++Log()[hwnd].erases;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(Painting, RedrawFlagsDecideWhatPaintsAndWhen) {
    static const WNDCLASSW wc{0, &CountingProc, nullptr, u"PaintCounter"};
    ASSERT_TRUE(RegisterClassW(&wc));
    struct Case {
        const char* what;
        DWORD parentStyle;
        std::function<void(HWND)> act;
        PaintLog parent, child;
    };
    const std::vector<Case> cases = {
        {"invalidating paints nothing yet",
         0,
         [](HWND p) { InvalidateRect(p, nullptr, TRUE); },
         {0, 0},
         {0, 0}},
        {"and the next update paints both, erased",
         0,
         [](HWND p) {
             InvalidateRect(p, nullptr, TRUE);
             UpdateWindow(p);
         },
         {1, 1},
         {1, 1}},
        {"update now, no erase",
         0,
         [](HWND p) { RedrawWindow(p, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); },
         {1, 0},
         {1, 0}},
        {"clipped children stay out",
         WS_CLIPCHILDREN,
         [](HWND p) { RedrawWindow(p, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); },
         {1, 0},
         {0, 0}},
        {"unless all children are asked for",
         WS_CLIPCHILDREN,
         [](HWND p) {
             RedrawWindow(p, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
         },
         {1, 0},
         {1, 0}},
        {"erase now erases without painting",
         0,
         [](HWND p) {
             RedrawWindow(p, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW);
         },
         {0, 1},
         {0, 1}},
        {"validated again, nothing to paint",
         0,
         [](HWND p) {
             InvalidateRect(p, nullptr, FALSE);
             RedrawWindow(p, nullptr, nullptr, RDW_VALIDATE | RDW_ALLCHILDREN);
             UpdateWindow(p);
         },
         {0, 0},
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND p = CreateWindowExW(0, u"PaintCounter", nullptr, WS_POPUP | c.parentStyle, 0, 0, 50,
                                 50, nullptr, 0, nullptr, nullptr);
        HWND ch = CreateWindowExW(0, u"PaintCounter", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                  p, 1, nullptr, nullptr);
        ShowWindow(p, SW_SHOW);
        UpdateWindow(p);
        Log().clear();
        c.act(p);
        EXPECT_EQ(Log()[p].paints, c.parent.paints);
        EXPECT_EQ(Log()[p].erases, c.parent.erases);
        EXPECT_EQ(Log()[ch].paints, c.child.paints);
        EXPECT_EQ(Log()[ch].erases, c.child.erases);
        DestroyWindow(p);
    }
    // A hidden child is left alone.
    HWND p = CreateWindowExW(0, u"PaintCounter", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                             nullptr, 0, nullptr, nullptr);
    HWND hidden = CreateWindowExW(0, u"PaintCounter", nullptr, WS_CHILD, 0, 0, 10, 10, p, 1,
                                  nullptr, nullptr);
    Log().clear();
    InvalidateRect(p, nullptr, TRUE);
    UpdateWindow(p);
    EXPECT_EQ(Log()[p].paints, 1);
    EXPECT_EQ(Log()[hidden].paints, 0);
    DestroyWindow(p);
}

// --- the pointer ------------------------------------------------------------

LRESULT MouseLogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
std::vector<std::pair<HWND, MSG>>& MouseLog() {
    static std::vector<std::pair<HWND, MSG>> log;
    return log;
}
LRESULT MouseLogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEMOVE || message == WM_SETCURSOR || message == WM_LBUTTONDOWN)
        MouseLog().push_back({hwnd, MSG{hwnd, message, wParam, lParam, 0, {}}});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(Pointer, ReachesTheWindowUnderItOrTheOneHoldingTheCapture) {
    static const WNDCLASSW wc{0, &MouseLogProc, nullptr, u"MouseLog"};
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND top = CreateWindowExW(0, u"MouseLog", nullptr, WS_POPUP | WS_VISIBLE, 100, 100, 200, 100,
                               nullptr, 0, nullptr, nullptr);
    HWND silent = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, top,
                                  1, nullptr, nullptr);
    HWND notify = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 70, 10,
                                  50, 20, top, 2, nullptr, nullptr);
    HWND hidden = CreateWindowExW(0, u"MouseLog", nullptr, WS_CHILD, 130, 10, 50, 20, top, 3,
                                  nullptr, nullptr);
    struct Case {
        POINT screen;
        HWND expected;
    };
    for (const Case& c : {Case{{115, 115}, top}, Case{{175, 115}, notify}, Case{{135, 115}, top},
                          Case{{235, 115}, top}, Case{{50, 50}, nullptr}})
        EXPECT_EQ(WindowFromPoint(c.screen), c.expected) << c.screen.x << "," << c.screen.y;
    (void)silent;
    (void)hidden;

    // WM_SETCURSOR is sent at once, WM_MOUSEMOVE queued with client coordinates.
    MouseLog().clear();
    MouseMoveTo(POINT{120, 130});
    ASSERT_EQ(MouseLog().size(), 1u);
    EXPECT_EQ(MouseLog()[0].second.message, UINT(WM_SETCURSOR));
    EXPECT_EQ(LOWORD(WPARAM(MouseLog()[0].second.lParam)), HTCLIENT);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    AfxPumpMessages();
    ASSERT_EQ(MouseLog().size(), 2u);
    EXPECT_EQ(MouseLog()[1].second.message, UINT(WM_MOUSEMOVE));
    EXPECT_EQ(MouseLog()[1].second.lParam, MAKELPARAM(20, 30));

    // With the capture, moves far away still come here, as negative points,
    // and nobody is asked for a cursor.
    SetCapture(top);
    MouseLog().clear();
    MouseMoveTo(POINT{90, 95});
    AfxPumpMessages();
    ASSERT_EQ(MouseLog().size(), 1u);
    EXPECT_EQ(MouseLog()[0].first, top);
    EXPECT_EQ(short(LOWORD(WPARAM(MouseLog()[0].second.lParam))), -10);
    EXPECT_EQ(short(HIWORD(WPARAM(MouseLog()[0].second.lParam))), -5);
    DestroyWindow(top);
    EXPECT_EQ(GetCapture(), nullptr); // a destroyed window lets go of it
    MouseMoveTo(POINT{120, 130});
    AfxPumpMessages(); // nothing left to reach
}

// --- reflected notifications ----------------------------------------------

class Child : public CWnd {
public:
    int clicks = 0;
    void OnClicked() { ++clicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Child, CWnd)
ON_CONTROL_REFLECT(STN_CLICKED, OnClicked)
END_MESSAGE_MAP()

class Parent : public CWnd {
public:
    int clicks = 0;
    void OnChildClicked() { ++clicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Parent, CWnd)
ON_CONTROL(STN_CLICKED, 1, OnChildClicked)
ON_CONTROL(STN_CLICKED, 2, OnChildClicked)
END_MESSAGE_MAP()

TEST(Reflection, AControlHandlesWhatItReportsBeforeItsParentDoes) {
    HWND top = CreateWindowExW(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                               nullptr, 0, nullptr, nullptr);
    HWND a = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 50, 20,
                             top, 1, nullptr, nullptr);
    HWND b = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 60, 0, 50,
                             20, top, 2, nullptr, nullptr);
    HWND quiet = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE, 120, 0, 50, 20, top,
                                 1, nullptr, nullptr);
    Parent parent;
    Child child;
    ASSERT_TRUE(parent.SubclassWindow(top));
    ASSERT_TRUE(child.SubclassWindow(a));
    struct Case {
        POINT at;
        int child, parent;
    };
    // The subclassed control takes its own click; the plain one leaves it
    // to the parent; a static without SS_NOTIFY reports nothing.
    for (const Case& c : {Case{{10, 10}, 1, 0}, Case{{70, 10}, 0, 1}, Case{{130, 10}, 0, 0}}) {
        child.clicks = parent.clicks = 0;
        MouseButton(WM_LBUTTONDOWN, c.at);
        AfxPumpMessages();
        EXPECT_EQ(child.clicks, c.child) << c.at.x;
        EXPECT_EQ(parent.clicks, c.parent) << c.at.x;
    }
    (void)b;
    (void)quiet;
    parent.DestroyWindow();
}

} // namespace
