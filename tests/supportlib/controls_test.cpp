// The hyperlink and the coloured text control in a dialog of the window
// toolkit, checked on the pixels they paint.
#include "supportlib/staticlink.h"
#include "supportlib/statictext.h"

#include "platform/ui/fontconfigleak.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Real dialogs are opened from a template in memory, their static items are subclassed with the
// controls under test, and the results are read back as window pixels, styles and messages. The
// fixture owns the parent window and the template, while the controls are locals of the test
// bodies. Tests that loop over cases call TearDown themselves, so that each case starts from a
// fresh dialog. Mouse helpers pump the message queue before they return, so a check that follows
// sees the finished effect. The click tests put a small shell script in the opener's place and
// read the file it writes.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kVisited = RGB(5, 34, 143);
constexpr COLORREF kFace = RGB(240, 240, 240);

// Sets an environment variable for the length of a scope and puts the earlier state back at its
// end. The name is kept as a bare pointer, so it has to outlive the object; the callers pass
// string literals.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvVar() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    // Empty when the variable did not exist, which is not the same as existing with an empty
    // value: the destructor unsets it in the first case and restores it in the second.
    std::optional<std::string> m_old;
};

// A file that does not exist gives an empty string. The click test relies on this when the opener
// is expected not to run.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The dialog that holds the controls; it records what its children tell it.
class ParentWnd : public CWnd {
public:
    std::vector<WPARAM> events;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The message is consumed here, and its wParam is kept because it carries the id of the
        // clicked control. With any other lParam it goes on to the base class and is not recorded.
        if (message == CQvMfcStaticLink::HYPERLINK_EVENT && lParam == 0) {
            events.push_back(wParam);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

constexpr DWORD kItem = WS_CHILD | WS_VISIBLE | SS_LEFT;
// The twin is a blank static with the same template size as the text control, so a reference
// drawing on it can be compared with that control pixel by pixel.
constexpr WORD kLink = 100, kLink2 = 101, kText = 102, kTwin = 103;

// Ten points of DejaVu Sans, so that the pictures are easy to read.
class DialogFixture : public ::testing::Test {
protected:
    // The positions and sizes are dialog units, which scale with the dialog's font, so the tests
    // ask for pixel sizes at run time instead of computing them.
    void Open(const char16_t* linkTemplateText = u"") {
        items_ = {
            {kItem, 0, 8, 8, 110, 12, kLink, u"Static", linkTemplateText},
            {kItem, 0, 8, 24, 110, 12, kLink2, u"Static", u"Second link"},
            {kItem, 0, 8, 40, 110, 14, kText, u"Static", u"Coloured text"},
            {kItem, 0, 8, 58, 110, 14, kTwin, u"Static", u""},
        };
        // The template holds a plain pointer into items_, so the items have to be filled in first
        // and must not be reallocated before the dialog is created.
        dialogTemplate_ = CADDIALOGTEMPLATE{WS_POPUP | WS_VISIBLE | DS_SETFONT,
                                            0,
                                            20,
                                            20,
                                            130,
                                            80,
                                            u"DejaVu Sans",
                                            10,
                                            u"Controls",
                                            items_.data(),
                                            WORD(items_.size())};
        HWND dlg = CreateDialogIndirectParamW(nullptr, &dialogTemplate_, nullptr, nullptr, 0);
        ASSERT_NE(dlg, nullptr);
        // The dialog is created without a procedure of its own; from here on the parent object
        // receives its messages, among them the link's notification.
        ASSERT_TRUE(parent.SubclassWindow(dlg));
    }

    // Also between the cases of one test.
    void TearDown() override {
        // A hovering link holds the mouse capture. It is let go, and the queue emptied, before the
        // windows disappear, so nothing is carried into the next case.
        ReleaseCapture();
        AfxPumpMessages();
        // The framework calls TearDown once more after a loop that has already called it, and also
        // when Open failed, so a parent without a window is accepted.
        if (parent.m_hWnd != nullptr)
            parent.DestroyWindow();
    }

    HWND Item(int id) const { return ::GetDlgItem(parent.m_hWnd, id); }

    // Screen coordinates, as GetWindowRect gives them and the mouse helpers take them.
    POINT Centre(HWND hwnd) const {
        RECT r{};
        ::GetWindowRect(hwnd, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    POINT Outside(HWND hwnd) const {
        RECT r{};
        ::GetWindowRect(hwnd, &r);
        // All items share one left edge and width, so five pixels past the right edge is clear of
        // each of them. The dialog is 130 units wide and the items end at 8 + 110 = 118, which
        // leaves room for the point.
        return POINT{r.right + 5, r.bottom + 40}; // still on the dialog, off the links
    }

    void Move(POINT p) {
        MouseMoveTo(p);
        AfxPumpMessages();
    }

    // Sends the button messages only; it does not move the pointer first, so a test that needs a
    // hover calls Move before it.
    void Click(POINT p) {
        MouseButton(WM_LBUTTONDOWN, p);
        MouseButton(WM_LBUTTONUP, p);
        AfxPumpMessages();
    }

    // Counts exact matches only. Smoothed glyph edges have blended colours and are left out, which
    // is why the tests compare against lower bounds instead of exact numbers.
    static int Count(HWND hwnd, COLORREF colour) {
        RECT r{};
        ::GetClientRect(hwnd, &r);
        int n = 0;
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x)
                n += GetWindowPixel(hwnd, x, y) == colour ? 1 : 0;
        return n;
    }

    // The pixels come row by row without the size, so two results are comparable only for windows
    // with equal client areas.
    static std::vector<COLORREF> Pixels(HWND hwnd) {
        RECT r{};
        ::GetClientRect(hwnd, &r);
        std::vector<COLORREF> out;
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x)
                out.push_back(GetWindowPixel(hwnd, x, y));
        return out;
    }

    // What the text drawn on the twin control's blank area looks like with
    // the font (null: the context's own).
    std::vector<COLORREF> Reference(const std::u16string& text, HFONT font, COLORREF textColour,
                                    COLORREF back) {
        HWND twin = Item(kTwin);
        HDC dc = GetDC(twin);
        RECT r{};
        ::GetClientRect(twin, &r);
        // The whole area is filled first, which also wipes what an earlier call drew on the twin.
        HBRUSH b = CreateSolidBrush(back);
        FillRect(dc, &r, b);
        DeleteObject(b);
        SetTextColor(dc, textColour);
        SetBkMode(dc, TRANSPARENT);
        if (font != nullptr)
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
        // Format 0 means left and top aligned, with line breaks only at newline characters. A
        // control has to draw with the same layout to match this picture.
        DrawTextW(dc, text.c_str(), int(text.size()), &r, 0);
        ReleaseDC(twin, dc);
        return Pixels(twin);
    }

    ParentWnd parent;
    std::vector<CADDIALOGITEM> items_;
    CADDIALOGTEMPLATE dialogTemplate_{};
};

// --- the link's text ------------------------------------------------------

TEST_F(DialogFixture, LinkShowsItsTextOnlyWhenTheTemplateGivesNone) {
    struct Case {
        const char16_t* templateText;
        const char16_t* shown;
    };
    // A null second member means that the template's own text is expected to stay.
    for (const Case& c : {Case{u"", u"Example site"}, Case{u"From the template", nullptr}}) {
        SCOPED_TRACE(WideToUtf8(c.templateText));
        Open(c.templateText);
        CQvMfcStaticLink link;
        // The text is set before there is a window; the choice between it and the template's text
        // shows only after subclassing. GetLinkText returns the set text in both cases.
        link.SetLinkText(u"Example site");
        ASSERT_TRUE(link.SubclassDlgItem(kLink, &parent));
        std::u16string text;
        link.GetWindowText(text);
        EXPECT_EQ(text, c.shown != nullptr ? c.shown : c.templateText);
        EXPECT_EQ(link.GetLinkText(), u"Example site");
        // The template style lacks SS_NOTIFY, so the control must have added it. Without it a
        // static does not report clicks to its parent and lets the mouse through.
        EXPECT_NE(link.GetStyle() & SS_NOTIFY, 0u);

        // Underlined in the link colour on the dialog's face colour: the
        // underline alone is a solid run of blue pixels.
        ::UpdateWindow(parent.m_hWnd);
        SIZE extent{};
        HDC dc = GetDC(link.m_hWnd);
        // Measured with the control's own font, since a fresh context would use another one and
        // give a different width.
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(link.SendMessage(WM_GETFONT)));
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
        ReleaseDC(link.m_hWnd, dc);
        // The underline is as wide as the text, so it alone supplies at least extent.cx blue
        // pixels.
        EXPECT_GE(Count(link.m_hWnd, kBlue), extent.cx);
        EXPECT_EQ(Count(link.m_hWnd, kRed), 0);
        EXPECT_GT(Count(link.m_hWnd, kFace), 0);
        TearDown();
    }
}

TEST_F(DialogFixture, LinkFontIsTheDialogFontUnderlined) {
    Open(u"Link");
    CQvMfcStaticLink link;
    // Read before subclassing, because afterwards the same message returns the link's underlined
    // font.
    const auto dialogFont = reinterpret_cast<HFONT>(::SendMessageW(Item(kLink), WM_GETFONT, 0, 0));
    ASSERT_NE(dialogFont, nullptr);
    ASSERT_TRUE(link.SubclassDlgItem(kLink, &parent));
    LOGFONTW before{}, after{};
    GetFontObject(dialogFont, sizeof before, &before);
    GetFontObject(reinterpret_cast<HFONT>(link.SendMessage(WM_GETFONT)), sizeof after, &after);
    EXPECT_NE(reinterpret_cast<HFONT>(link.SendMessage(WM_GETFONT)), dialogFont);
    EXPECT_EQ(before.lfUnderline, 0);
    EXPECT_EQ(after.lfUnderline, 1);
    EXPECT_EQ(after.lfHeight, before.lfHeight);
    EXPECT_EQ(std::u16string(after.lfFaceName), u"DejaVu Sans");
}

// --- hover, capture, cursor and the visited colour --------------------------

TEST_F(DialogFixture, HoverPaintsRedAtOnceAndLeavingRestoresTheLinkOrVisitedColour) {
    struct Case {
        bool clickFirst;
        COLORREF afterLeaving;
    };
    for (const Case& c : {Case{false, kBlue}, Case{true, kVisited}}) {
        SCOPED_TRACE(c.clickFirst ? "clicked" : "not clicked");
        Open(u"Hover over me");
        CQvMfcStaticLink link;
        link.SetFireChild(TRUE); // nothing is opened
        ASSERT_TRUE(link.SubclassDlgItem(kLink, &parent));
        ::UpdateWindow(parent.m_hWnd);
        const int blue = Count(link.m_hWnd, kBlue);
        // Guards the later comparisons: with a count of zero, "at least as many red pixels" would
        // hold for a blank control too.
        ASSERT_GT(blue, 20);

        // Clears the cursor, so the hand found below can only have been set by the move.
        SetCursor(nullptr);
        Move(Centre(link.m_hWnd));
        // Painted during the move itself: no repaint was asked for since.
        EXPECT_FALSE(IsWindowInvalid(link.m_hWnd));
        // The same glyphs are drawn in another colour, so the solid red pixels number at least as
        // many as the blue ones did.
        EXPECT_GE(Count(link.m_hWnd, kRed), blue);
        EXPECT_EQ(Count(link.m_hWnd, kBlue), 0);
        // Through the capture the link still gets mouse messages once the pointer is outside, and
        // so can notice that it left.
        EXPECT_EQ(GetCapture(), link.m_hWnd);
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

        // Moving inside keeps the hover.
        POINT inside = Centre(link.m_hWnd);
        inside.x += 3;
        Move(inside);
        EXPECT_EQ(GetCapture(), link.m_hWnd);

        if (c.clickFirst) {
            Click(inside);
            EXPECT_TRUE(IsWindowInvalid(link.m_hWnd)); // invalidated, painted later
            EXPECT_GE(Count(link.m_hWnd, kRed), blue); // still hovering
        }

        // This move is delivered to the link because of the capture; the link then releases it and
        // repaints in its resting colour.
        Move(Outside(link.m_hWnd));
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(Count(link.m_hWnd, kRed), 0);
        EXPECT_GE(Count(link.m_hWnd, c.afterLeaving), blue);
        TearDown();
    }
}

TEST_F(DialogFixture, TheDialogShowsThroughTheLinkAtEveryRepaint) {
    Open(u"A longer text than the next one");
    CQvMfcStaticLink link;
    link.SetFireChild(TRUE);
    ASSERT_TRUE(link.SubclassDlgItem(kLink, &parent));
    ::UpdateWindow(parent.m_hWnd);
    const auto before = Pixels(link.m_hWnd);
    // Hovering in and out again and again leaves the very same pixels: the
    // text is drawn on the dialog's background, not on its own last self.
    for (int i = 0; i < 5; ++i) {
        Move(Centre(link.m_hWnd));
        Move(Outside(link.m_hWnd));
    }
    EXPECT_EQ(Pixels(link.m_hWnd), before);
    // A shorter text leaves nothing of the longer one behind.
    link.SetLinkText(u"Short");
    ::UpdateWindow(parent.m_hWnd);
    RECT r{};
    link.GetClientRect(&r);
    // Ends as the rightmost column holding a pixel that is not the dialog's face colour, or 0 if
    // there is none.
    int right = 0;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x)
            if (GetWindowPixel(link.m_hWnd, x, y) != kFace)
                right = std::max(right, x);
    SIZE extent{};
    HDC dc = GetDC(link.m_hWnd);
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(link.SendMessage(WM_GETFONT)));
    GetTextExtentPoint32W(dc, u"Short", 5, &extent);
    ReleaseDC(link.m_hWnd, dc);
    // A column index starts at 0, so ink within the measured width ends at extent.cx - 1. The
    // bound allows two columns more.
    EXPECT_LE(right, extent.cx + 1);
}

TEST_F(DialogFixture, ColoursSetBeforeARepaintAreUsedByIt) {
    Open(u"Colours");
    CQvMfcStaticLink link;
    // Both colours are set before the control has a window and must survive the subclassing.
    link.SetLinkColor(RGB(0, 128, 0));
    link.SetHoverColor(RGB(128, 0, 128));
    ASSERT_TRUE(link.SubclassDlgItem(kLink, &parent));
    ::UpdateWindow(parent.m_hWnd);
    EXPECT_GT(Count(link.m_hWnd, RGB(0, 128, 0)), 20);
    Move(Centre(link.m_hWnd));
    EXPECT_GT(Count(link.m_hWnd, RGB(128, 0, 128)), 20);
    EXPECT_EQ(Count(link.m_hWnd, RGB(0, 128, 0)), 0);
}

// --- clicks ----------------------------------------------------------------

class ClickFixture : public DialogFixture {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a modifiable
        // array.
        char pattern[] = "/tmp/qvlinkXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        record_ = dir_ / "record";
        opener_ = dir_ / "opener";
        // The script appends one line with its argument count, its first argument and
        // CADHOST_SHOW, then exits with OPENER_STATUS or 0. The stream is a temporary, closed at
        // the end of the statement; a script still open for writing could not be executed.
        std::ofstream(opener_)
            << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$CADHOST_SHOW\" >> '"
            << record_.string() << "'\nexit ${OPENER_STATUS:-0}\n";
        fs::permissions(opener_, fs::perms::owner_all);
    }
    void TearDown() override {
        // The dialog goes first, then the directory with the script and its record.
        DialogFixture::TearDown();
        fs::remove_all(dir_);
    }
    fs::path dir_, record_, opener_;
};

TEST_F(ClickFixture, AClickOpensTheUrlMinimisedOrTellsTheParent) {
    // The space, the ampersand and the $(id) would be split or expanded if a shell interpreted the
    // address. The record must show one argument with the text unchanged.
    const std::u16string url = u"https://example.com/a b?x=1&y=$(id)";
    struct Case {
        bool fireToParent;
        std::vector<WPARAM> events;
        std::string opened;
    };
    // The leading 1 in the expected line is the argument count and the closing 2 is the value of
    // SW_SHOWMINIMIZED. In the parent case no record file exists, which reads as an empty string.
    for (const Case& c :
         {Case{true, {kLink}, ""}, Case{false, {}, "1|" + WideToUtf8(url) + "|2\n"}}) {
        SCOPED_TRACE(c.fireToParent ? "fire to parent" : "open");
        EnvVar opener("CADHOST_OPENER", opener_.string());
        Open(u"Click me");
        CQvMfcStaticLink link;
        link.SetLinkUrl(url);
        // 5 is neither 0 nor TRUE, so the control has to treat any nonzero value as set.
        link.SetFireChild(c.fireToParent ? 5 : 0);
        ASSERT_TRUE(link.SubclassDlgItem(kLink, &parent));
        ::UpdateWindow(parent.m_hWnd);
        Click(Centre(link.m_hWnd));
        Move(Outside(link.m_hWnd));
        ::UpdateWindow(parent.m_hWnd);
        EXPECT_EQ(parent.events, c.events);
        EXPECT_EQ(ReadAll(record_), c.opened);
        EXPECT_GT(Count(link.m_hWnd, kVisited), 20); // visited either way
        EXPECT_EQ(Count(link.m_hWnd, kBlue), 0);
        fs::remove(record_);
        // The base version is called by name, since this fixture's own would also delete the
        // opener script that the next case needs.
        DialogFixture::TearDown();
        // The parent object lives through all cases of the test, so its record is emptied by hand.
        parent.events.clear();
    }
}

TEST_F(ClickFixture, GoToLinkUrlAnswersTheShellsVerdictAndLeavesTheLinkUnvisited) {
    EnvVar opener("CADHOST_OPENER", opener_.string());
    Open(u"Go");
    CQvMfcStaticLink link;
    // Differs from the address passed below, so the record proves that the argument is opened and
    // not the stored one.
    link.SetLinkUrl(u"https://stored.example");
    ASSERT_TRUE(link.SubclassDlgItem(kLink, &parent));
    struct Case {
        const char* status;
        bool result;
    };
    for (const Case& c : {Case{"0", true}, Case{"3", false}}) {
        EnvVar status("OPENER_STATUS", c.status);
        EXPECT_EQ(link.GoToLinkUrl(u"mailto:someone@example.com"), c.result);
    }
    // Two lines, because the opener runs in the failing case as well; only its exit status
    // differs.
    EXPECT_EQ(ReadAll(record_), "1|mailto:someone@example.com|2\n1|mailto:someone@example.com|2\n");
    ::UpdateWindow(parent.m_hWnd);
    // Calling the method directly does not count as a visit; the click test shows the visited
    // colour after a click.
    EXPECT_EQ(Count(link.m_hWnd, kVisited), 0);
    EXPECT_GT(Count(link.m_hWnd, kBlue), 20);
}

// --- the tool tip ------------------------------------------------------------

HWND TipOf(HWND owner) {
    // The tip is a popup owned by the control.
    for (HWND h : GetTopLevelWindows())
        if (GetWindowClass(h) == u"tooltips_class32" && GetWindow(h, GW_OWNER) == owner)
            return h;
    return nullptr;
}

TEST_F(DialogFixture, ToolTipTextNeedsTheTipActivatedFirst) {
    struct Case {
        bool activate;
        std::u16string text;
    };
    // Text given while the tip is inactive is not kept, so the first case expects an empty string
    // although SetTootTipText is called in both.
    for (const Case& c : {Case{false, u""}, Case{true, u"Opens the site"}}) {
        SCOPED_TRACE(c.activate ? "active" : "inactive");
        Open(u"Tip");
        CQvMfcStaticLink link;
        link.SetFireChild(TRUE);
        ASSERT_TRUE(link.SubclassDlgItem(kLink, &parent));
        HWND tip = TipOf(link.m_hWnd);
        ASSERT_NE(tip, nullptr);
        EXPECT_FALSE(IsWindowVisible(tip));
        // The tool is registered during subclassing, before any activation.
        EXPECT_EQ(::SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
        if (c.activate)
            link.ActiveToolTip(TRUE);
        link.SetTootTipText(u"Opens the site");
        link.SetToolTipBgColor(RGB(10, 200, 30));
        link.SetToolTipTextColor(RGB(90, 0, 0));
        // Unlike the text, the colours are taken over in both cases.
        EXPECT_EQ(COLORREF(::SendMessageW(tip, TTM_GETTIPBKCOLOR, 0, 0)), RGB(10, 200, 30));
        EXPECT_EQ(COLORREF(::SendMessageW(tip, TTM_GETTIPTEXTCOLOR, 0, 0)), RGB(90, 0, 0));

        WCHAR buffer[80] = {};
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        // The tip finds its tool by window and id together, so both must equal what the control
        // registered. The 80 in the message below is the buffer's length in characters.
        info.hwnd = link.m_hWnd;
        info.uId = 1001;
        info.lpszText = buffer;
        ::SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(std::u16string(buffer), c.text);

        // The link relays the pointer's messages to its tip on their way.
        Move(Centre(link.m_hWnd));
        EXPECT_EQ(IsWindowVisible(tip) != FALSE, c.activate);
        if (c.activate) {
            EXPECT_GT(Count(tip, RGB(10, 200, 30)), 50);
            EXPECT_GT(Count(tip, RGB(90, 0, 0)), 10);
        }
        Move(Outside(link.m_hWnd));
        EXPECT_FALSE(IsWindowVisible(tip));
        TearDown();
    }
}

// --- the text control ------------------------------------------------------

TEST_F(DialogFixture, SetFontMakesACharacterHeightFromTheDisplayResolution) {
    struct Case {
        const char* dpi;
        int points;
        int height; // character height in pixels
    };
    // A point is 1/72 inch, so the height is points * dpi / 72, rounded to nearest: 10 * 96 / 72 =
    // 13.3 gives 13, 10 * 120 / 72 = 16.7 gives 17, and 9 * 144 / 72 is exactly 18. The middle
    // case would give 16 if the fraction were cut off.
    for (const Case& c : {Case{"96", 10, 13}, Case{"120", 10, 17}, Case{"144", 9, 18}}) {
        SCOPED_TRACE(c.dpi);
        // Set before the dialog opens and restored at the end of each pass.
        EnvVar dpi("CADHOST_DPI", c.dpi);
        Open();
        CQvMfcStaticText text;
        ASSERT_TRUE(text.SubclassDlgItem(kText, &parent));
        EXPECT_NE(text.GetStyle() & SS_NOTIFY, 0u);
        text.SetTextColor(RGB(0, 100, 0));
        text.SetBgColor(RGB(255, 255, 200));
        EXPECT_EQ(text.GetTextColor(), RGB(0, 100, 0));
        EXPECT_EQ(text.GetBgColor(), RGB(255, 255, 200));
        ::UpdateWindow(parent.m_hWnd);
        text.SetFont(c.points, FW_BOLD, 0, 0, 0, u"DejaVu Serif");
        // The UpdateWindow above has already painted what was pending, so an invalid area here
        // could only come from SetFont.
        EXPECT_FALSE(IsWindowInvalid(text.m_hWnd)); // no repaint of its own
        text.RedrawWindow();

        // Pixel for pixel what that font draws, and not its neighbours.
        const auto painted = Pixels(text.m_hWnd);
        // The neighbouring heights must not match; otherwise an error of one pixel would go
        // unnoticed.
        for (int h : {c.height - 1, c.height, c.height + 1}) {
            // A negative height asks for the character height; a positive one would mean the cell
            // height, which includes internal leading.
            HFONT f = CreateFontW(-h, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                  u"DejaVu Serif");
            EXPECT_EQ(painted == Reference(u"Coloured text", f, RGB(0, 100, 0), RGB(255, 255, 200)),
                      h == c.height)
                << "height " << h;
            DeleteObject(f);
        }
        TearDown();
    }
}

TEST_F(DialogFixture, TextWithoutItsOwnFontPaintsWithTheContextsFont) {
    Open();
    CQvMfcStaticText text;
    ASSERT_TRUE(text.SubclassDlgItem(kText, &parent));
    text.SetTextColor(RGB(200, 0, 0));
    text.SetBgColor(RGB(220, 220, 255));
    text.RedrawWindow();
    const auto painted = Pixels(text.m_hWnd);
    // The null font leaves the context's default selected in the reference drawing.
    EXPECT_EQ(painted, Reference(u"Coloured text", nullptr, RGB(200, 0, 0), RGB(220, 220, 255)));
    // Not the control's own (the dialog's) font, which the plain static uses.
    const auto dialogFont = reinterpret_cast<HFONT>(text.SendMessage(WM_GETFONT));
    ASSERT_NE(dialogFont, nullptr);
    EXPECT_NE(painted, Reference(u"Coloured text", dialogFont, RGB(200, 0, 0), RGB(220, 220, 255)));
}

TEST_F(DialogFixture, TextBreaksLinesAndFillsTheWholeClientArea) {
    Open();
    CQvMfcStaticText text;
    ASSERT_TRUE(text.SubclassDlgItem(kText, &parent));
    text.SetWindowText(u"one\ntwo");
    text.SetBgColor(RGB(1, 2, 3));
    text.SetTextColor(RGB(250, 250, 250));
    // A small size, so that both lines fit into the height of the control.
    text.SetFont(6, FW_NORMAL, 0, 0, 0, u"DejaVu Sans");
    text.RedrawWindow();
    RECT r{};
    text.GetClientRect(&r);
    // The background reaches every corner; text rows appear in both halves.
    for (POINT p : {POINT{0, 0}, POINT{r.right - 1, 0}, POINT{0, r.bottom - 1},
                    POINT{r.right - 1, r.bottom - 1}})
        EXPECT_EQ(GetWindowPixel(text.m_hWnd, p.x, p.y), RGB(1, 2, 3));
    // Counts the rows in [from, to) with at least one pixel off the background colour; the break
    // stops at the first, so a row counts once.
    auto inkRows = [&](int from, int to) {
        int n = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < r.right; ++x)
                if (GetWindowPixel(text.m_hWnd, x, y) != RGB(1, 2, 3)) {
                    ++n;
                    break;
                }
        return n;
    };
    EXPECT_GT(inkRows(0, r.bottom / 2), 0);
    EXPECT_GT(inkRows(r.bottom / 2, r.bottom), 0);
}

// A picture of the controls in each state, for a person to look at.
TEST_F(DialogFixture, PictureOfTheDialogInEachState) {
    // Names the directory for the pictures. When it is unset they go to the temporary directory
    // and are deleted at the end, so the test still checks that they can be written.
    const char* out = std::getenv("QVUILIB_PICTURES");
    Open(u"");
    CQvMfcStaticLink link, visited;
    CQvMfcStaticText text;
    link.SetLinkText(u"www.example.com (hover)");
    // The click below then notifies the parent and opens nothing.
    visited.SetFireChild(TRUE);
    ASSERT_TRUE(link.SubclassDlgItem(kLink, &parent));
    ASSERT_TRUE(visited.SubclassDlgItem(kLink2, &parent));
    ASSERT_TRUE(text.SubclassDlgItem(kText, &parent));
    link.ActiveToolTip(TRUE);
    link.SetTootTipText(u"Opens the example site");
    text.SetTextColor(RGB(255, 255, 255));
    text.SetBgColor(RGB(0, 90, 160));
    text.SetFont(10, FW_BOLD, 1, 0, 0, u"DejaVu Serif");
    ::SetWindowTextW(Item(kTwin), u"Plain static, dialog font");
    ::UpdateWindow(parent.m_hWnd);
    const fs::path dir = out != nullptr ? fs::path(out) : fs::temp_directory_path();
    const fs::path normal = dir / "qvuilib-normal.png";
    ASSERT_TRUE(SaveWindowImage(parent.m_hWnd, Utf8ToWide(normal.string()).c_str()));
    Click(Centre(visited.m_hWnd));
    Move(Centre(link.m_hWnd)); // the visited link lets go of the capture
    Move(Centre(link.m_hWnd)); // and the link takes it
    const fs::path states = dir / "qvuilib-states.png";
    ASSERT_TRUE(SaveWindowImage(parent.m_hWnd, Utf8ToWide(states.string()).c_str()));
    HWND tip = TipOf(link.m_hWnd);
    ASSERT_TRUE(IsWindowVisible(tip));
    const fs::path tipPicture = dir / "qvuilib-tip.png";
    ASSERT_TRUE(SaveWindowImage(tip, Utf8ToWide(tipPicture.string()).c_str()));
    // A PNG signature and the dialog's size in its header.
    const std::string png = ReadAll(states);
    // Eight bytes of signature, four of chunk length and four of chunk type come before the width
    // at 16 and the height at 20, so the header is read up to byte 24.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    RECT r{};
    parent.GetClientRect(&r);
    // Reads a big-endian number, as PNG stores them: bytes 0, 0, 1, 4 give 260. The cast to an
    // unsigned byte comes first, because a signed char above 127 would spread its sign over the
    // higher bits.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) |
               (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint8_t(png[at + 3]);
    };
    EXPECT_EQ(be32(16), std::uint32_t(r.right));
    EXPECT_EQ(be32(20), std::uint32_t(r.bottom));
    if (out == nullptr) {
        fs::remove(normal);
        fs::remove(states);
        fs::remove(tipPicture);
    }
}

} // namespace
