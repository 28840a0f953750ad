/*
 * Emulates the Win32 window manager inside one process: windows are records in a map keyed by
 * handle, and SendMessageW calls a record's procedure directly. Top-level windows hold a pixel
 * buffer, which GetWindowSurface hands out with an origin and a clip for a window of the tree.
 * Invalidation just sets flags; RedrawWindow and UpdateWindow walk the tree later and send
 * WM_PAINT. Pointer input is hit-tested or routed to the capture window, then queued until
 * PeekMessageW and DispatchMessageW move it on. A sent message may destroy windows, so a Window
 * pointer can go stale across a send and handles are looked up again with Find.
 */
#include "platform/ui/window.h"

#include "platform/base/casefold.h"
#include "platform/ui/cursor.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// One entry of either combo class. ComboBoxProc fills in just the text; the other fields are set
// and read through COMBOBOXEXITEMW.
struct ComboItem {
    std::u16string text;
    int image = 0;
    int selectedImage = 0;
    int overlay = 0;
    int indent = 0;
    LPARAM data = 0;
};

struct ComboState {
    std::vector<ComboItem> items;
    // An index into items or CB_ERR. Inserting and deleting entries shifts it, so that it stays on
    // the same entry.
    int selection = CB_ERR;
    // Stored and handed back on request, not drawn with or freed here.
    HIMAGELIST images = nullptr;
};

// An area that has a tip, identified by hwnd and id together. With TTF_IDISHWND in flags, id is
// itself a window handle and that window's client area counts instead of rect.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::u16string text;
};

struct TipState {
    std::vector<Tool> tools;
    COLORREF back = GetSysColor(COLOR_INFOBK);
    COLORREF text = GetSysColor(COLOR_INFOTEXT);
    // While false no tip is shown, but tools can still be added, changed and removed.
    bool active = true;
};

// The record behind a handle. The Windows() map owns it through a pointer, so its address stays
// fixed while other windows come and go, until DestroyWindow erases it.
struct Window {
    HWND hwnd = nullptr;
    std::u16string className;
    // Copied from the class at creation and replaceable through GWLP_WNDPROC; SendMessageW reads
    // it anew for each message.
    WNDPROC proc = nullptr;
    DLGPROC dlgProc = nullptr;
    // The answer a dialog procedure leaves through DWLP_MSGRESULT for DefDlgProcW to return.
    LONG_PTR msgResult = 0;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT id = 0;
    HWND parent = nullptr; // parent of a child window, owner of a top-level one
    // In creation order, which is also the stacking order: painting runs from first to last, hit
    // testing from last to first.
    std::vector<HWND> children;
    std::u16string text;
    RECT rect{}; // parent's client coordinates (screen for top-level windows)
    LONG_PTR userData = 0;
    // Applies to the whole window. No update region is kept, which is why InvalidateRect,
    // ValidateRect and RedrawWindow ignore their rectangles.
    bool invalid = false;
    bool erase = false;
    // Set once the teardown has begun, so that a nested DestroyWindow for the same window returns
    // FALSE instead of running it twice.
    bool destroying = false;
    // The pixels that 4 horizontal and 8 vertical dialog units stand for; see MapDialogRect.
    SIZE baseUnits{6, 13};
    // This and tip are made on first use by Combo() and Tip(), so windows of other classes carry
    // null pointers.
    std::unique_ptr<ComboState> combo;
    std::unique_ptr<TipState> tip;
    HFONT font = nullptr;      // WM_SETFONT's, not owned
    HFONT ownedFont = nullptr; // a dialog's font from its template
    // Top-level windows only: the pixels the window and its children paint.
    std::vector<std::uint32_t> pixels;
    // Row length and row count of pixels, which has no padding between rows. Resize does not touch
    // them for child windows.
    int surfaceWidth = 0;
    int surfaceHeight = 0;
};

// Receives the pointer messages wherever the pointer is. DestroyWindow clears it, so that it does
// not outlive its window.
HWND g_capture = nullptr;
// The last position given to Pointer, in screen coordinates. PostMessageW stamps it into each
// message.
POINT g_cursorPos{};
// Messages for a window that dies stay in here; DispatchMessageW drops them when the handle is no
// longer found.
std::deque<MSG> g_queue;
// Called for a top-level window before its teardown starts, and stays installed afterwards.
std::function<void(HWND)> g_destroyHook;

// Windows belong to the host's main thread, as on the original system.
std::map<std::uintptr_t, std::unique_ptr<Window>>& Windows() {
    // Not freed, so windows can still be looked up while static objects are destroyed at exit. The
    // order of the keys matters: handles grow, so later top-level windows come last, and
    // WindowFromPoint takes those as the upper ones.
    static auto* t = new std::map<std::uintptr_t, std::unique_ptr<Window>>;
    return *t;
}
// Handles are numbers from this counter, not addresses. A number is not given out again after its
// window dies, so a stale handle fails in Find instead of reaching a newer window.
std::uintptr_t g_nextWindow = 0x1000;
// Good for one window: CreateWindowExW takes it out and calls it after the window is registered
// but before WM_CREATE.
std::function<void(HWND)> g_createHook;

std::map<std::u16string, WNDPROC>& Classes();

// Null for a null, unknown or destroyed handle, which makes this the test for a live window. The
// pointer lasts until that window is destroyed, which a handler may do during a send.
Window* Find(HWND hwnd) {
    auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == Windows().end() ? nullptr : it->second.get();
}

std::u16string TextOf(LPCWSTR text) {
    return text == nullptr ? std::u16string() : text;
}

// Copies what fits and ends it with a zero: "Hello" with size 4 becomes "Hel" and returns 3. The
// count leaves out the terminator. With no buffer or a size below 1 nothing is written.
int CopyText(const std::u16string& text, LPWSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    const int n = std::min<int>(int(text.size()), size - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

// Precondition: hwnd is a live window. The state appears with the first message that asks for it,
// so the combo procedures need no WM_CREATE handling.
ComboState& Combo(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w->combo)
        w->combo = std::make_unique<ComboState>();
    return *w->combo;
}

// The list part shared by both combo box classes.
bool ComboListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Returning false means the list does not know the message, and the caller passes it to
    // DefWindowProcW.
    ComboState& c = Combo(hwnd);
    const int count = int(c.items.size());
    // An index just for the messages that carry one; WM_GETTEXT has its buffer size in wParam. A
    // wParam of -1 comes out negative here and fails the range checks.
    const int index = int(static_cast<INT_PTR>(wParam));
    switch (message) {
    case CB_GETCOUNT:
        result = count;
        return true;
    case CB_GETCURSEL:
        result = c.selection;
        return true;
    case CB_SETCURSEL:
        // An index such as -1 is the way to clear the selection; the answer is CB_ERR then too.
        if (index < 0 || index >= count) {
            c.selection = CB_ERR;
            result = CB_ERR;
        } else {
            c.selection = index;
            result = index;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return true;
    case CB_GETLBTEXTLEN:
        result =
            index < 0 || index >= count ? CB_ERR : LRESULT(c.items[std::size_t(index)].text.size());
        return true;
    case CB_GETLBTEXT: {
        if (index < 0 || index >= count || lParam == 0) {
            result = CB_ERR;
            return true;
        }
        const std::u16string& t = c.items[std::size_t(index)].text;
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        std::copy(t.begin(), t.end(), out); // the caller sized it with CB_GETLBTEXTLEN
        out[t.size()] = 0;
        result = LRESULT(t.size());
        return true;
    }
    case CB_DELETESTRING:
        if (index < 0 || index >= count) {
            result = CB_ERR;
            return true;
        }
        c.items.erase(c.items.begin() + index);
        // Deleting the selected entry leaves none selected. With entry 3 selected, deleting entry
        // 1 moves the selection to 2, while deleting entry 5 leaves it alone.
        if (c.selection == index)
            c.selection = CB_ERR;
        else if (c.selection > index)
            --c.selection;
        result = LRESULT(c.items.size());
        return true;
    case CB_RESETCONTENT:
        c.items.clear();
        c.selection = CB_ERR;
        result = 0;
        return true;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        // A combo's text is that of its selected entry, not Window::text, and is empty when
        // nothing is selected.
        const std::u16string t =
            c.selection >= 0 ? c.items[std::size_t(c.selection)].text : std::u16string();
        result = message == WM_GETTEXTLENGTH
                     ? LRESULT(t.size())
                     : CopyText(t, reinterpret_cast<LPWSTR>(lParam), int(wParam));
        return true;
    }
    default:
        return false;
    }
}

// Inserts plain strings itself and leaves the rest to the shared list. Nothing is sorted, so
// CB_ADDSTRING appends.
LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if ((message == CB_ADDSTRING || message == CB_INSERTSTRING)) {
        ComboState& c = Combo(hwnd);
        // A negative index in CB_INSERTSTRING also means the end, so both messages meet in the
        // check for at < 0.
        int at = message == CB_ADDSTRING ? -1 : int(static_cast<INT_PTR>(wParam));
        // An index equal to the count is accepted and appends.
        if (at > int(c.items.size()))
            return CB_ERR;
        if (at < 0)
            at = int(c.items.size());
        ComboItem item;
        item.text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
        c.items.insert(c.items.begin() + at, std::move(item));
        // Keeps the same entry selected: with entry 2 selected, inserting at 2 moves it to 3.
        // CB_ERR is negative and so below at, which leaves an empty selection empty.
        if (c.selection >= at)
            ++c.selection;
        return at;
    }
    if (ComboListMessage(hwnd, message, wParam, lParam, result))
        return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The mask in the caller's struct decides which fields are written. Text goes into the caller's
// own buffer, cut to cchTextMax.
void FillItem(const ComboItem& from, COMBOBOXEXITEMW& to) {
    if ((to.mask & CBEIF_TEXT) != 0)
        CopyText(from.text, to.pszText, to.cchTextMax);
    if ((to.mask & CBEIF_IMAGE) != 0)
        to.iImage = from.image;
    if ((to.mask & CBEIF_SELECTEDIMAGE) != 0)
        to.iSelectedImage = from.selectedImage;
    if ((to.mask & CBEIF_OVERLAY) != 0)
        to.iOverlay = from.overlay;
    if ((to.mask & CBEIF_INDENT) != 0)
        to.iIndent = from.indent;
    if ((to.mask & CBEIF_LPARAM) != 0)
        to.lParam = from.data;
}

// The reverse of FillItem. Fields outside the mask keep their value, so CBEM_SETITEMW can change
// one field alone, and a new entry keeps the defaults of ComboItem for the rest.
void TakeItem(const COMBOBOXEXITEMW& from, ComboItem& to) {
    if ((from.mask & CBEIF_TEXT) != 0)
        to.text = TextOf(from.pszText);
    if ((from.mask & CBEIF_IMAGE) != 0)
        to.image = from.iImage;
    if ((from.mask & CBEIF_SELECTEDIMAGE) != 0)
        to.selectedImage = from.iSelectedImage;
    if ((from.mask & CBEIF_OVERLAY) != 0)
        to.overlay = from.iOverlay;
    if ((from.mask & CBEIF_INDENT) != 0)
        to.indent = from.iIndent;
    if ((from.mask & CBEIF_LPARAM) != 0)
        to.data = from.lParam;
}

LRESULT ComboBoxExProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ComboState& c = Combo(hwnd);
    switch (message) {
    case CBEM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
        // iItem runs from -1, which means the end, up to the current count.
        if (item == nullptr || item->iItem > INT_PTR(c.items.size()) || item->iItem < -1)
            return -1;
        const int at = item->iItem < 0 ? int(c.items.size()) : int(item->iItem);
        ComboItem stored;
        TakeItem(*item, stored);
        c.items.insert(c.items.begin() + at, std::move(stored));
        if (c.selection >= at)
            ++c.selection;
        return at;
    }
    case CBEM_SETITEMW:
    case CBEM_GETITEMW: {
        auto* item = reinterpret_cast<COMBOBOXEXITEMW*>(lParam);
        if (item == nullptr)
            return FALSE;
        // A negative iItem addresses the selected entry. Without a selection this becomes CB_ERR,
        // which the next check refuses.
        const INT_PTR at = item->iItem < 0 ? c.selection : item->iItem;
        if (at < 0 || at >= INT_PTR(c.items.size()))
            return FALSE;
        if (message == CBEM_GETITEMW)
            FillItem(c.items[std::size_t(at)], *item);
        else
            TakeItem(*item, c.items[std::size_t(at)]);
        return TRUE;
    }
    case CBEM_SETIMAGELIST: {
        // The previous list goes back to the caller, since it is not freed here.
        HIMAGELIST before = c.images;
        c.images = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(before);
    }
    case CBEM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(c.images);
    default:
        break;
    }
    LRESULT result = 0;
    if (ComboListMessage(hwnd, message, wParam, lParam, result))
        return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Connects the class #32770 to DefDlgProcW, which in turn calls the window's own dlgProc.
LRESULT DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, message, wParam, lParam);
}

// Goes by the style, because parent is also set for a top-level window that has an owner.
bool IsChild(const Window& w) {
    return (w.style & WS_CHILD) != 0;
}

// Climbs to the first window without WS_CHILD, or returns null when a parent on the way is gone.
Window* TopLevel(Window* w) {
    while (w != nullptr && IsChild(*w))
        w = Find(w->parent);
    return w;
}

// Fits the pixel buffer to rect, so it has to run after a change of a top-level window's rect, as
// in CreateWindowExW and MoveWindow.
void Resize(Window& w) {
    if (IsChild(w))
        return;
    // The limit keeps the buffer within 8192 x 8192 pixels of 4 bytes, or 256 MiB. The rect itself
    // is not cut.
    const int width = std::min<int>(std::max<LONG>(0, w.rect.right - w.rect.left), 8192);
    const int height = std::min<int>(std::max<LONG>(0, w.rect.bottom - w.rect.top), 8192);
    if (width == w.surfaceWidth && height == w.surfaceHeight)
        return;
    // What was painted stays where it was; new parts start white.
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height), 0x00FFFFFF);
    // Row by row, because the row length changes: going from 100 to 80 pixels wide, row 2 moves
    // from offset 200 to offset 160.
    for (int y = 0; y < std::min(height, w.surfaceHeight); ++y)
        std::copy_n(w.pixels.begin() + std::ptrdiff_t(y) * w.surfaceWidth,
                    std::min(width, w.surfaceWidth), pixels.begin() + std::ptrdiff_t(y) * width);
    // The old buffer ends here, and with it the pixel pointers that GetWindowSurface gave out
    // before.
    w.pixels = std::move(pixels);
    w.surfaceWidth = width;
    w.surfaceHeight = height;
}

// RDW_ALLCHILDREN wins over RDW_NOCHILDREN. With neither, children follow unless the window clips
// them out of its own painting.
bool ChildrenTakePart(const Window& w, UINT flags) {
    if ((flags & RDW_ALLCHILDREN) != 0)
        return true;
    if ((flags & RDW_NOCHILDREN) != 0)
        return false;
    return (w.style & WS_CLIPCHILDREN) == 0;
}

// Sets or clears flags and sends nothing; the painting comes later through PaintTree.
void MarkTree(HWND hwnd, UINT flags) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return;
    if ((flags & RDW_INVALIDATE) != 0) {
        w->invalid = true;
        if ((flags & RDW_ERASE) != 0)
            w->erase = true;
    }
    // Validating alone leaves a pending erase in place; it takes RDW_NOERASE as well to drop that.
    if ((flags & RDW_VALIDATE) != 0) {
        w->invalid = false;
        if ((flags & RDW_NOERASE) != 0)
            w->erase = false;
    }
    if (ChildrenTakePart(*w, flags)) {
        const std::vector<HWND> children = w->children;
        // The added flag carries the marking through the whole subtree, even below a child with
        // WS_CLIPCHILDREN.
        for (HWND c : children)
            MarkTree(c, flags | RDW_ALLCHILDREN);
    }
}

// Marks a subtree whose pixels an ancestor has just drawn over. A valid window needs its
// background again too, while one already invalid will paint anyway and keeps its erase flag as it
// was.
void PaintedOver(HWND hwnd) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return;
    if (!w->invalid)
        w->invalid = w->erase = true;
    for (HWND c : w->children)
        PaintedOver(c);
}

// The window named by the caller has root set and paints even when hidden; a hidden child is
// skipped with everything below it. Parents go before children, so that the children end up on
// top.
void PaintTree(HWND hwnd, bool root, bool children) {
    Window* w = Find(hwnd);
    if (w == nullptr || (!root && (w->style & WS_VISIBLE) == 0))
        return;
    if (w->invalid) {
        SendMessageW(hwnd, WM_PAINT, 0, 0);
        // A procedure that never begins painting would be asked forever.
        Window* again = Find(hwnd);
        if (again != nullptr)
            again->invalid = again->erase = false;
        // Without WS_CLIPCHILDREN the window painted over its children:
        // those already painted must paint again, from their background.
        if (again != nullptr && (again->style & WS_CLIPCHILDREN) == 0)
            for (HWND c : again->children)
                PaintedOver(c);
    }
    w = Find(hwnd);
    if (w == nullptr || !children)
        return;
    // A copy, because a WM_PAINT handler may create or destroy children during the loop. Find
    // drops the handles that died.
    const std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        PaintTree(c, false, true);
}

void EraseTree(HWND hwnd, bool children) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return;
    if (w->erase) {
        // Cleared before the send, so that a new invalidation made while erasing is kept. The
        // invalid flag stays set, and WM_PAINT can still follow.
        w->erase = false;
        HDC dc = GetDC(hwnd);
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
    }
    w = Find(hwnd);
    if (w == nullptr || !children)
        return;
    const std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        EraseTree(c, true);
}

// Left and top are inside, right and bottom outside, so neighbours that share an edge never both
// match: from 0 to 10, x = 9 is in and x = 10 is not.
bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Plain labels and tips are passed over by hit testing, so the pointer reaches what lies beneath.
// The class name has its creator's spelling, hence the folding.
bool LetsMouseThrough(const Window& w) {
    const std::u16string cls = FoldCase(w.className);
    return (cls == u"STATIC" && (w.style & SS_NOTIFY) == 0) || cls == u"TOOLTIPS_CLASS32";
}

// p in the parent's client coordinates of hwnd's children.
HWND ChildFromPoint(Window& parent, POINT p) {
    // From the topmost child down. A hidden or disabled child does not block the search, which
    // goes on to the siblings under it.
    for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) {
        Window* c = Find(*it);
        if (c == nullptr || (c->style & WS_VISIBLE) == 0 || (c->style & WS_DISABLED) != 0 ||
            !Contains(c->rect, p) || LetsMouseThrough(*c))
            continue;
        // Into the child's own coordinates: (50, 40) in the parent is (20, 30) in a child placed
        // at (30, 10).
        const POINT inner{p.x - c->rect.left, p.y - c->rect.top};
        HWND deeper = ChildFromPoint(*c, inner);
        return deeper != nullptr ? deeper : c->hwnd;
    }
    return nullptr;
}

// Returns the same dc, so that StaticProc can set the colours within an argument list.
HDC PaintDefaultColours(HDC dc) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return dc;
}

// A label that draws itself completely at WM_PAINT: text, style and font come from its record,
// colours and background brush from the parent.
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        w = Find(hwnd);
        if (w == nullptr) { // the background's erasing destroyed it
            EndPaint(hwnd, &ps);
            return 0;
        }
        if (w->font != nullptr)
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(w->font));
        // The parent chooses the colours and the brush of the background.
        HWND parent = IsChild(*w) ? w->parent : nullptr;
        auto brush = reinterpret_cast<HBRUSH>(
            parent != nullptr
                ? SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(hwnd))
                : DefWindowProcW(hwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(hwnd)));
        // Without a brush from the parent, the colours in dc are set back too, so that they match
        // the default brush.
        if (brush == nullptr)
            brush = reinterpret_cast<HBRUSH>(DefWindowProcW(
                hwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(PaintDefaultColours(dc)),
                reinterpret_cast<LPARAM>(hwnd)));
        // With the hollow brush the control is transparent: the parent's
        // background is drawn under it first, so that it shows through at
        // every repaint instead of the text piling up on its old self.
        w = Find(hwnd);
        if (w != nullptr && parent != nullptr &&
            reinterpret_cast<HGDIOBJ>(brush) == GetStockObject(NULL_BRUSH)) {
            HDC under = GetDC(hwnd);
            // Moves the origin by the control's place in the parent, so the parent can erase in
            // its own coordinates: for a control at (30, 10), the parent's point (30, 10) falls on
            // the control's (0, 0).
            SetViewportOrgEx(under, -w->rect.left, -w->rect.top, nullptr);
            SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(under), 0);
            ReleaseDC(hwnd, under);
        }
        FillRect(dc, &client, brush);
        w = Find(hwnd);
        if (w != nullptr) {
            UINT format = DT_LEFT;
            // The low bits of the style hold one type value rather than separate flags, so they
            // are masked and compared as a whole.
            if ((w->style & 0x0F) == SS_CENTER)
                format = DT_CENTER;
            else if ((w->style & 0x0F) == SS_RIGHT)
                format = DT_RIGHT;
            if ((w->style & SS_CENTERIMAGE) != 0)
                format |= DT_VCENTER | DT_SINGLELINE;
            if ((w->style & SS_NOPREFIX) != 0)
                format |= DT_NOPREFIX;
            const std::u16string text = w->text;
            DrawTextW(dc, text.c_str(), int(text.size()), &client, format);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // everything is painted at WM_PAINT, background included
    case WM_SETTEXT: {
        // DefWindowProcW stores the text; a visible label then repaints at once instead of waiting
        // for the next update.
        const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        if (IsWindowVisible(hwnd))
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        return r;
    }
    case WM_LBUTTONDOWN:
        // Hit testing finds a label just when it has SS_NOTIFY, but the message can also be sent
        // directly, so the style counts here as well.
        if ((w->style & SS_NOTIFY) != 0 && IsChild(*w))
            SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(WORD(w->id), STN_CLICKED),
                         reinterpret_cast<LPARAM>(hwnd));
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

TipState& Tip(Window& w) {
    if (!w.tip)
        w.tip = std::make_unique<TipState>();
    return *w.tip;
}

// The pointer goes into the vector and is good until a tool is added or removed.
Tool* FindTool(TipState& t, HWND owner, UINT_PTR id) {
    for (Tool& tool : t.tools)
        if (tool.hwnd == owner && tool.id == id)
            return &tool;
    return nullptr;
}

void HideTip(HWND hwnd) {
    if (IsWindowVisible(hwnd))
        ShowWindow(hwnd, SW_HIDE);
}

// Runs for each mouse move over a tool, so the tip follows the pointer.
void ShowTip(HWND hwnd, const std::u16string& text, POINT screen) {
    HDC dc = GetDC(hwnd);
    Window* w = Find(hwnd);
    SelectObject(dc, w->font != nullptr ? reinterpret_cast<HGDIOBJ>(w->font)
                                        : GetStockObject(DEFAULT_GUI_FONT));
    // DT_CALCRECT grows r to the text without drawing. A text of 60 x 13 pixels gives a window of
    // 68 x 17, which leaves the margins of 4 and 2 pixels that TipProc draws with.
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_NOPREFIX);
    ReleaseDC(hwnd, dc);
    SetWindowTextW(hwnd, text.c_str());
    // Below the pointer, where the cursor does not cover it.
    MoveWindow(hwnd, screen.x, screen.y + 20, r.right + 8, r.bottom + 4, TRUE);
    if (!IsWindowVisible(hwnd))
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// A mouse move shows the tip of the first tool under the pointer, or hides the tip when there is
// none. Other mouse messages, such as a click, hide it, and messages outside the mouse range
// change nothing.
void RelayToTip(HWND hwnd, TipState& t, const MSG& msg) {
    if (msg.message != WM_MOUSEMOVE) {
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST)
            HideTip(hwnd);
        return;
    }
    // The position is packed as two 16-bit halves. Going through short brings negative values
    // back: 0xFFFF is -1, not 65535.
    const POINT p{short(LOWORD(WPARAM(msg.lParam))), short(HIWORD(WPARAM(msg.lParam)))};
    for (const Tool& tool : t.tools) {
        HWND on = (tool.flags & TTF_IDISHWND) != 0 ? reinterpret_cast<HWND>(tool.id) : tool.hwnd;
        RECT area = tool.rect;
        if ((tool.flags & TTF_IDISHWND) != 0)
            GetClientRect(on, &area);
        if (on != msg.hwnd || !Contains(area, p))
            continue;
        // A tool that matches but has nothing to show ends the search, so the tip is hidden rather
        // than a later tool's text shown.
        if (!t.active || tool.text.empty())
            break;
        // A copy, because ShowTip sends messages, and a handler could change the list that tool
        // refers into.
        const std::u16string text = tool.text;
        ShowTip(hwnd, text, msg.pt);
        return;
    }
    HideTip(hwnd);
}

LRESULT TipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    TipState& t = Tip(*w);
    switch (message) {
    case TTM_ADDTOOLW:
    case TTM_UPDATETIPTEXTW:
    case TTM_DELTOOLW: {
        const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (info == nullptr)
            return FALSE;
        Tool* existing = FindTool(t, info->hwnd, info->uId);
        if (message == TTM_DELTOOLW) {
            // The distance from the start of the array is the tool's index. Deleting an unknown
            // tool also answers TRUE.
            if (existing != nullptr)
                t.tools.erase(t.tools.begin() + (existing - t.tools.data()));
            return TRUE;
        }
        if (message == TTM_UPDATETIPTEXTW) {
            if (existing == nullptr)
                return FALSE;
            existing->text = TextOf(info->lpszText);
            if (IsWindowVisible(hwnd)) {
                SetWindowTextW(hwnd, existing->text.c_str());
                RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
            }
            return TRUE;
        }
        // Keeps each pair of hwnd and id unique, since FindTool stops at the first match.
        if (existing != nullptr)
            return FALSE;
        t.tools.push_back(
            Tool{info->uFlags, info->hwnd, info->uId, info->rect, TextOf(info->lpszText)});
        return TRUE;
    }
    case TTM_GETTEXTW: {
        auto* info = reinterpret_cast<TOOLINFOW*>(lParam);
        if (info == nullptr || info->lpszText == nullptr)
            return 0;
        const Tool* tool = FindTool(t, info->hwnd, info->uId);
        // An unknown tool gives an empty string. A wParam of 0 is taken as room for 80 characters,
        // terminator included.
        CopyText(tool != nullptr ? tool->text : std::u16string(), info->lpszText,
                 wParam == 0 ? 80 : int(wParam));
        return 0;
    }
    case TTM_GETTOOLCOUNT:
        return LRESULT(t.tools.size());
    case TTM_RELAYEVENT:
        if (lParam != 0)
            RelayToTip(hwnd, t, *reinterpret_cast<const MSG*>(lParam));
        return 0;
    case TTM_ACTIVATE:
        t.active = wParam != 0;
        // Switching off also takes down a tip that is showing; switching on waits for the next
        // mouse move.
        if (!t.active)
            HideTip(hwnd);
        return 0;
    case TTM_SETTIPBKCOLOR:
        t.back = COLORREF(wParam);
        return 0;
    case TTM_SETTIPTEXTCOLOR:
        t.text = COLORREF(wParam);
        return 0;
    case TTM_GETTIPBKCOLOR:
        return LRESULT(t.back);
    case TTM_GETTIPTEXTCOLOR:
        return LRESULT(t.text);
    case WM_ERASEBKGND:
        // Nothing to erase, as the fills at WM_PAINT cover the whole window.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        w = Find(hwnd);
        HBRUSH border = CreateSolidBrush(t.text);
        HBRUSH back = CreateSolidBrush(t.back);
        // Fills everything in the text colour, then an area one pixel smaller on each side in the
        // background colour, which leaves a frame one pixel wide.
        FillRect(dc, &client, border);
        RECT inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
        FillRect(dc, &inner, back);
        DeleteObject(border);
        DeleteObject(back);
        SelectObject(dc, w->font != nullptr ? reinterpret_cast<HGDIOBJ>(w->font)
                                            : GetStockObject(DEFAULT_GUI_FONT));
        SetTextColor(dc, t.text);
        SetBkMode(dc, TRANSPARENT);
        RECT text{client.left + 4, client.top + 2, client.right, client.bottom};
        const std::u16string shown = w->text;
        DrawTextW(dc, shown.c_str(), int(shown.size()), &text, DT_NOPREFIX);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

std::map<std::u16string, WNDPROC>& Classes() {
    // Keys must have the form FoldCase returns, because lookups fold the name first. BUTTON and
    // EDIT have default handling: they keep their text and font but draw nothing themselves.
    static auto* t = new std::map<std::u16string, WNDPROC>{
        {u"STATIC", &StaticProc},      {u"TOOLTIPS_CLASS32", &TipProc},
        {u"BUTTON", &DefWindowProcW},  {u"EDIT", &DefWindowProcW},
        {u"COMBOBOX", &ComboBoxProc},  {u"COMBOBOXEX32", &ComboBoxExProc},
        {u"#32770", &DialogClassProc},
    };
    return *t;
}

POINT Origin(HWND hwnd) {
    POINT p;
    for (Window* w = Find(hwnd); w != nullptr;) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        // The parent of a top-level window is its owner, whose position must not be added.
        if ((w->style & WS_CHILD) == 0)
            break;
        w = Find(w->parent);
    }
    return p;
}

// Computes v * units / per, rounded to the nearest whole with halves away from zero. Division cuts
// toward zero, so the half is subtracted for negative v: Scale(7, 6, 4) is 44 / 4 = 11, and
// Scale(-7, 6, 4) is -11. per must be positive.
int Scale(int v, int units, int per) {
    return (v * units + (v >= 0 ? per / 2 : -per / 2)) / per;
}

} // namespace

BOOL RegisterClassW(const WNDCLASSW* wc) {
    if (wc == nullptr || wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr ||
        *wc->lpszClassName == 0)
        return FALSE;
    // A known name, built-in ones included, gets the new procedure for windows made from now on.
    // Existing windows keep the pointer they copied at creation.
    Classes()[FoldCase(wc->lpszClassName)] = wc->lpfnWndProc;
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, UINT_PTR idOrMenu,
                     HINSTANCE instance, void* param) {
    if (className == nullptr)
        return nullptr;
    auto cls = Classes().find(FoldCase(className));
    if (cls == Classes().end())
        return nullptr;
    // A child needs a live parent, since its position and its pixels depend on it.
    if ((style & WS_CHILD) != 0 && Find(parent) == nullptr)
        return nullptr;
    auto window = std::make_unique<Window>();
    const std::uintptr_t key = g_nextWindow++;
    window->hwnd = reinterpret_cast<HWND>(key);
    window->className = className;
    window->proc = cls->second;
    window->instance = instance;
    window->style = style;
    window->exStyle = exStyle;
    // For a top-level window the argument is a menu, not an id.
    window->id = (style & WS_CHILD) != 0 ? UINT(idOrMenu) : 0;
    window->parent = parent;
    window->text = TextOf(windowName);
    // A negative size counts as 0, so right and bottom do not fall before left and top.
    window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    HWND hwnd = window->hwnd;
    Resize(*window);
    // Has to come before the hook and the first message, because both reach the window through the
    // map.
    Windows().emplace(key, std::move(window));
    if (Window* p = Find(parent); p != nullptr && (style & WS_CHILD) != 0)
        p->children.push_back(hwnd);

    if (g_createHook) {
        // Taken out before the call, so that windows created by the hook do not run it again.
        auto hook = std::move(g_createHook);
        g_createHook = nullptr;
        hook(hwnd);
    }
    CREATESTRUCTW cs{param, instance,    parent,     height,    width,  y,
                     x,     LONG(style), windowName, className, exStyle};
    // An answer of -1 to WM_CREATE refuses the window, which then goes through the normal
    // teardown.
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A window that starts visible is shown: it needs painting.
    if (Window* made = Find(hwnd); made != nullptr && (made->style & WS_VISIBLE) != 0)
        MarkTree(hwnd, RDW_INVALIDATE | RDW_ERASE);
    // The handlers that ran during creation may have destroyed the window already.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// The order is the hook, WM_DESTROY, the children, WM_NCDESTROY, then the record itself. A window
// therefore gets WM_DESTROY while its children still exist and WM_NCDESTROY after they are gone.
// Top-level windows that it owns are not among its children and stay.
BOOL DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (w == nullptr || w->destroying)
        return FALSE;
    if (!IsChild(*w) && g_destroyHook) {
        auto hook = g_destroyHook; // the hook may destroy windows of its own
        hook(hwnd);
        w = Find(hwnd);
        if (w == nullptr || w->destroying)
            return TRUE;
    }
    w->destroying = true;
    if (g_capture == hwnd)
        ReleaseCapture();
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    // A destroyed child leaves the list by itself; a refused one has to be popped here, or the
    // loop would meet it forever. The list is read anew each round, because handlers may change
    // it.
    for (;;) {
        w = Find(hwnd);
        if (w == nullptr || w->children.empty())
            break;
        HWND child = w->children.back();
        if (!DestroyWindow(child))
            w->children.pop_back(); // already on its way out
    }
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    w = Find(hwnd);
    if (w == nullptr)
        return TRUE;
    if (Window* p = Find(w->parent)) {
        auto& siblings = p->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
    // A font set with WM_SETFONT belongs to its sender and is left alone. The dialog's own font
    // goes after the children, which were given the same one.
    if (w->ownedFont != nullptr)
        DeleteObject(w->ownedFont);
    // A handler may have taken the capture again since it was released above.
    if (g_capture == hwnd)
        g_capture = nullptr;
    Windows().erase(reinterpret_cast<std::uintptr_t>(hwnd));
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return Find(hwnd) != nullptr ? TRUE : FALSE;
}

// In order of creation. The result holds handles, so the caller can destroy windows while going
// through it.
std::vector<HWND> GetTopLevelWindows() {
    std::vector<HWND> out;
    for (const auto& [key, w] : Windows())
        if (!IsChild(*w))
            out.push_back(w->hwnd);
    return out;
}

// Runs the procedure on the caller's stack before returning, so sends nest. A dead or null handle
// is answered with 0.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr || w->proc == nullptr)
        return 0;
    return w->proc(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_SETTEXT:
        w->text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
        // Just marks the window; the new text appears at the next paint.
        w->invalid = true;
        return TRUE;
    case WM_GETTEXT:
        return CopyText(w->text, reinterpret_cast<LPWSTR>(lParam), int(wParam));
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 0; // no class brush: nothing erased
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wParam);
        // The low word of lParam says whether the new font should show by a repaint.
        if (LOWORD(WPARAM(lParam)) != 0)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->font);
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        PaintDefaultColours(dc);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR: {
        // The parent may choose first; otherwise the arrow over the client.
        if (IsChild(*w) && SendMessageW(w->parent, WM_SETCURSOR, wParam, lParam) != 0)
            return TRUE;
        // The low word carries the hit-test code, read as signed because Win32 has negative ones.
        // Pointer passes HTCLIENT.
        if (short(LOWORD(WPARAM(lParam))) == HTCLIENT)
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return FALSE;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    default:
        return 0;
    }
}

// Lets a procedure that replaced another hand a message on to it. Through SendMessageW the message
// would come back to the replacement.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc == nullptr ? 0 : proc(hwnd, message, wParam, lParam);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID:
        return LONG_PTR(w->id);
    case GWL_STYLE:
        return LONG_PTR(w->style);
    case GWLP_USERDATA:
        return w->userData;
    case DWLP_MSGRESULT:
        return w->msgResult;
    default:
        return 0;
    }
}

// Returns the previous value, which a caller that replaces the procedure needs for
// CallWindowProcW. A new style is just stored, with no message or repaint, unlike in ShowWindow.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    LONG_PTR before = GetWindowLongPtrW(hwnd, index);
    switch (index) {
    case GWLP_WNDPROC:
        // A null procedure is ignored and the current one stays.
        if (value != 0)
            w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_ID:
        w->id = UINT(value);
        break;
    case GWL_STYLE:
        w->style = DWORD(value);
        break;
    case GWLP_USERDATA:
        w->userData = value;
        break;
    case DWLP_MSGRESULT:
        w->msgResult = value;
        break;
    default:
        return 0;
    }
    return before;
}

// For a top-level window this is the owner.
HWND GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    return w == nullptr ? nullptr : w->parent;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return nullptr;
    if (relation == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER)
        return (w->style & WS_CHILD) != 0 ? nullptr : w->parent;
    // Siblings are known just among the children of one parent, so a top-level window has no next
    // or previous one here.
    Window* p = (w->style & WS_CHILD) != 0 ? Find(w->parent) : nullptr;
    if (p == nullptr)
        return nullptr;
    auto it = std::find(p->children.begin(), p->children.end(), hwnd);
    if (relation == GW_HWNDNEXT)
        return it + 1 < p->children.end() ? *(it + 1) : nullptr;
    if (relation == GW_HWNDPREV)
        return it != p->children.begin() ? *(it - 1) : nullptr;
    return nullptr;
}

// Looks at direct children alone. If an id occurs twice, the child created first is found.
HWND GetDlgItem(HWND dialog, int id) {
    Window* w = Find(dialog);
    if (w == nullptr)
        return nullptr;
    for (HWND child : w->children)
        if (Window* c = Find(child); c != nullptr && int(c->id) == id)
            return child;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Window* w = Find(hwnd);
    return w == nullptr ? 0 : int(w->id);
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) {
    Window* w = Find(hwnd);
    return w == nullptr ? 0 : CopyText(w->className, buffer, size);
}

std::u16string GetWindowClass(HWND hwnd) {
    Window* w = Find(hwnd);
    return w == nullptr ? std::u16string() : w->className;
}

// Goes through the procedure rather than writing the record, so that a class can react, as
// StaticProc does with an immediate repaint.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    return IsWindow(hwnd) ? BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)))
                          : FALSE;
}

// Asks the procedure, so a combo box answers with its selected entry.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
    return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
    return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

std::u16string GetWindowString(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    if (n <= 0)
        return {};
    // One extra element makes room for the terminator. The resize cuts it off again and also fits
    // the string to a text that turns out shorter than announced.
    std::u16string text(std::size_t(n) + 1, u'\0');
    text.resize(std::size_t(GetWindowTextW(hwnd, text.data(), n + 1)));
    return text;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item == nullptr ? FALSE : SetWindowTextW(item, text);
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Window* w = Find(hwnd);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    const POINT o = Origin(hwnd);
    *rect =
        RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

// Windows have no frame here, so the client area is the whole rect moved to (0, 0). For the same
// reason Origin serves both window and client coordinates.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Window* w = Find(hwnd);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    if (Find(hwnd) == nullptr || point == nullptr)
        return FALSE;
    const POINT o = Origin(hwnd);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    if (Find(hwnd) == nullptr || point == nullptr)
        return FALSE;
    const POINT o = Origin(hwnd);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    const RECT before = w->rect;
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    // Kept as copies, because w may be gone once WM_MOVE has been handled.
    const RECT after = w->rect;
    // Before the messages, so that a handler that paints at WM_SIZE already finds a buffer of the
    // new size.
    Resize(*w);
    if (repaint)
        MarkTree(hwnd, RDW_INVALIDATE | RDW_ERASE);
    if (after.left != before.left || after.top != before.top)
        SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(x), WORD(y)));
    if (after.right - after.left != before.right - before.left ||
        after.bottom - after.top != before.bottom - before.top)
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(WORD(after.right - after.left), WORD(after.bottom - after.top)));
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    if (Find(hwnd) == nullptr)
        return FALSE;
    MarkTree(hwnd, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
    return TRUE;
}

bool IsWindowInvalid(HWND hwnd) {
    Window* w = Find(hwnd);
    return w != nullptr && w->invalid;
}

bool WindowNeedsErase(HWND hwnd) {
    Window* w = Find(hwnd);
    return w != nullptr && w->erase;
}

// Covers this window alone; its children keep their flags.
BOOL ValidateRect(HWND hwnd, const RECT*) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    w->invalid = false;
    w->erase = false;
    return TRUE;
}

// Marks first, then erases for RDW_ERASENOW and paints for RDW_UPDATENOW. With neither flag the
// marks wait for a later update.
BOOL RedrawWindow(HWND hwnd, const RECT*, void*, UINT flags) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    MarkTree(hwnd, flags);
    w = Find(hwnd);
    if (w == nullptr)
        return TRUE;
    // Worked out before erasing and painting, whose handlers may destroy the window or change its
    // style.
    const bool children = ChildrenTakePart(*w, flags);
    if ((flags & RDW_ERASENOW) != 0)
        EraseTree(hwnd, children);
    if ((flags & RDW_UPDATENOW) != 0)
        PaintTree(hwnd, true, children);
    return TRUE;
}

// Paints what is already marked, in this window and below it, without marking anything new.
BOOL UpdateWindow(HWND hwnd) {
    if (Find(hwnd) == nullptr)
        return FALSE;
    PaintTree(hwnd, true, true);
    return TRUE;
}

// Commands other than SW_HIDE all just show the window. The result is whether it was visible
// before, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int command) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    const bool before = (w->style & WS_VISIBLE) != 0;
    const bool show = command != SW_HIDE;
    // Without a change there is no message and no repaint.
    if (before == show)
        return before ? TRUE : FALSE;
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (show)
        MarkTree(hwnd, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    else if (Window* again = Find(hwnd); again != nullptr && IsChild(*again))
        MarkTree(again->parent, RDW_INVALIDATE | RDW_ERASE); // what it covered shows again
    return before ? TRUE : FALSE;
}

// Needs WS_VISIBLE on the window and on each ancestor up to the top-level one; the state of an
// owner does not count. The last line gives FALSE for an unknown handle, for which the loop does
// not run.
BOOL IsWindowVisible(HWND hwnd) {
    for (Window* w = Find(hwnd); w != nullptr; w = IsChild(*w) ? Find(w->parent) : nullptr)
        if ((w->style & WS_VISIBLE) == 0)
            return FALSE;
    return Find(hwnd) != nullptr ? TRUE : FALSE;
}

// Gives out the top-level window's buffer together with where this window's (0, 0) lies in it. The
// pointer is good until that window is resized or destroyed. Fails when the buffer is empty, as
// for a width of 0.
BOOL GetWindowSurface(HWND hwnd, WINDOWSURFACE* surface) {
    Window* w = Find(hwnd);
    Window* top = TopLevel(w);
    if (w == nullptr || top == nullptr || surface == nullptr || top->pixels.empty())
        return FALSE;
    const POINT o = Origin(hwnd);
    const POINT t = Origin(top->hwnd);
    surface->pixels = top->pixels.data();
    surface->width = top->surfaceWidth;
    surface->height = top->surfaceHeight;
    surface->origin = POINT{o.x - t.x, o.y - t.y};
    RECT clip{0, 0, top->surfaceWidth, top->surfaceHeight};
    // Clipped to the window and to each ancestor's client area.
    for (Window* a = w; a != nullptr && a != top; a = Find(a->parent)) {
        const POINT ao = Origin(a->hwnd);
        // In buffer coordinates. A child 100 wide at x = 250 in a window 300 wide is clipped to
        // 250 to 300.
        const RECT r{ao.x - t.x, ao.y - t.y, ao.x - t.x + (a->rect.right - a->rect.left),
                     ao.y - t.y + (a->rect.bottom - a->rect.top)};
        clip = RECT{std::max(clip.left, r.left), std::max(clip.top, r.top),
                    std::min(clip.right, r.right), std::min(clip.bottom, r.bottom)};
    }
    // A window fully outside gives crossed edges: at 350 to 400 in a buffer 300 wide, left is 350
    // and right 300. Raising right to 350 makes the clip plainly empty.
    clip.right = std::max(clip.right, clip.left);
    clip.bottom = std::max(clip.bottom, clip.top);
    surface->clip = clip;
    return TRUE;
}

// An unknown handle changes nothing. Otherwise the new window is stored before the old one is
// told, so a WM_CAPTURECHANGED handler already sees it through GetCapture.
HWND SetCapture(HWND hwnd) {
    HWND before = g_capture;
    if (Find(hwnd) == nullptr)
        return before;
    g_capture = hwnd;
    if (before != nullptr && before != hwnd)
        SendMessageW(before, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return before;
}

BOOL ReleaseCapture() {
    // Cleared before the message, so that a handler which releases again finds no capture and the
    // calls end.
    HWND before = std::exchange(g_capture, nullptr);
    if (before != nullptr)
        SendMessageW(before, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    return g_capture;
}

HWND WindowFromPoint(POINT screen) {
    // Later top-level windows lie above earlier ones.
    for (auto it = Windows().rbegin(); it != Windows().rend(); ++it) {
        Window& w = *it->second;
        if (IsChild(w) || (w.style & WS_VISIBLE) == 0 || (w.style & WS_DISABLED) != 0 ||
            !Contains(w.rect, screen) || LetsMouseThrough(w))
            continue;
        // The rect of a top-level window is in screen coordinates, so subtracting its corner gives
        // client coordinates for the search below it.
        HWND child = ChildFromPoint(w, POINT{screen.x - w.rect.left, screen.y - w.rect.top});
        return child != nullptr ? child : w.hwnd;
    }
    return nullptr;
}

BOOL GetCursorPos(POINT* screen) {
    if (screen == nullptr)
        return FALSE;
    *screen = g_cursorPos;
    return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null hwnd is accepted: the message is queued for PeekMessageW, but DispatchMessageW
    // ignores it.
    if (hwnd != nullptr && Find(hwnd) == nullptr)
        return FALSE;
    g_queue.push_back(MSG{hwnd, message, wParam, lParam, 0, g_cursorPos});
    return TRUE;
}

// Takes the first match in posting order and never waits. With min and max both 0 no message
// number is filtered out, and without PM_REMOVE the message stays queued.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (hwnd != nullptr && it->hwnd != hwnd)
            continue;
        if ((min != 0 || max != 0) && (it->message < min || it->message > max))
            continue;
        if (msg != nullptr)
            *msg = *it;
        if ((remove & PM_REMOVE) != 0)
            g_queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr || msg->hwnd == nullptr || Find(msg->hwnd) == nullptr)
        return 0;
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace {

// WM_SETCURSOR is sent at once, but the pointer message is posted, so the target handles it when
// the queue is next emptied.
void Pointer(UINT message, POINT screen, WPARAM keys) {
    g_cursorPos = screen;
    HWND target = g_capture != nullptr ? g_capture : WindowFromPoint(screen);
    if (target == nullptr)
        return;
    // While a window holds the capture, the cursor is left as that window set it.
    if (g_capture == nullptr)
        SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(WORD(HTCLIENT), WORD(message)));
    // The WM_SETCURSOR handler may have destroyed the target.
    if (Find(target) == nullptr)
        return;
    POINT client = screen;
    ScreenToClient(target, &client);
    // Under capture the pointer can be left of or above the window. WORD keeps the low 16 bits, so
    // -1 travels as 0xFFFF and has to be read back as signed, as RelayToTip does.
    PostMessageW(target, message, keys, MAKELPARAM(WORD(client.x), WORD(client.y)));
}

} // namespace

void MouseMoveTo(POINT screen, WPARAM keys) {
    Pointer(WM_MOUSEMOVE, screen, keys);
}

void MouseButton(UINT message, POINT screen) {
    // A press somewhere new is preceded by a move to that place, so that the window there gets the
    // move first.
    if (screen.x != g_cursorPos.x || screen.y != g_cursorPos.y)
        Pointer(WM_MOUSEMOVE, screen, 0);
    // Names the button that has just gone down; for other messages, such as a release, no button
    // is reported.
    const WPARAM keys = message == WM_LBUTTONDOWN   ? MK_LBUTTON
                        : message == WM_RBUTTONDOWN ? MK_RBUTTON
                                                    : 0;
    Pointer(message, screen, keys);
}

void SetTopLevelDestroyHook(std::function<void(HWND)> hook) {
    g_destroyHook = std::move(hook);
}

void SetWindowCreateHook(std::function<void(HWND)> hook) {
    g_createHook = std::move(hook);
}

// The dialog procedure has the first say. A nonzero return means it handled the message, and the
// result is what it stored in DWLP_MSGRESULT; zero leads on to the defaults.
INT_PTR DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    if (DLGPROC proc = w->dlgProc) {
        // So that the answer to an earlier message is not returned for this one.
        w->msgResult = 0;
        const INT_PTR handled = proc(hwnd, message, wParam, lParam);
        // For this message the return value of the procedure is itself the answer.
        if (message == WM_INITDIALOG)
            return handled;
        if (handled != 0) {
            Window* again = Find(hwnd);
            return again == nullptr ? 0 : again->msgResult;
        }
    }
    if (message == WM_ERASEBKGND) {
        // A dialog's background is the face colour of its buttons.
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Turns dialog units into pixels in place. With base units of 6 x 13, a right edge of 50 becomes
// 75 and a bottom edge of 14 becomes 23.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
    Window* w = Find(dialog);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    rect->left = Scale(rect->left, w->baseUnits.cx, 4);
    rect->right = Scale(rect->right, w->baseUnits.cx, 4);
    rect->top = Scale(rect->top, w->baseUnits.cy, 8);
    rect->bottom = Scale(rect->bottom, w->baseUnits.cy, 8);
    return TRUE;
}

// Makes the dialog window, then the controls in template order, then sends WM_INITDIALOG, so that
// the procedure finds its controls in place. If one control cannot be made, the whole dialog is
// given up.
HWND CreateDialogIndirectParamW(HINSTANCE instance, const CADDIALOGTEMPLATE* t, HWND parent,
                                DLGPROC proc, LPARAM param) {
    if (t == nullptr || (t->itemCount > 0 && t->items == nullptr))
        return nullptr;
    // Base units of the dialog's font: 6 x 13 pixels at 8 points.
    SIZE units{6, 13};
    // Other sizes scale from 8 points: at 12 points the units are 9 x 20, the 20 rounded up from
    // 19.5.
    if ((t->style & DS_SETFONT) != 0 && t->pointSize > 0)
        units = SIZE{LONG(Scale(6, t->pointSize, 8)), LONG(Scale(13, t->pointSize, 8))};
    RECT r{t->x, t->y, t->x + t->cx, t->y + t->cy};
    r.left = Scale(r.left, units.cx, 4);
    r.right = Scale(r.right, units.cx, 4);
    r.top = Scale(r.top, units.cy, 8);
    r.bottom = Scale(r.bottom, units.cy, 8);

    // The dialog procedure must see every message, WM_CREATE included.
    // The dialog's font, from the template; the dialog owns it and hands it
    // to its controls.
    HFONT font = nullptr;
    // A negative height asks CreateFontW for the height of the characters rather than of the cell.
    // 9 points at 96 dpi give -12.
    if ((t->style & DS_SETFONT) != 0 && t->pointSize > 0)
        font = CreateFontW(-MulDiv(t->pointSize, DisplayDpi(), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                           DEFAULT_CHARSET, 0, 0, 0, 0, t->font != nullptr ? t->font : u"");
    // Decides who deletes the font after a failure: once the hook has run, it belongs to the
    // dialog window.
    bool adopted = false;
    // A hook that was already set is kept and called from the new one, after the dialog's fields
    // are filled in.
    auto outer = std::move(g_createHook);
    g_createHook = [&](HWND hwnd) {
        Window* w = Find(hwnd);
        adopted = true;
        w->dlgProc = proc;
        w->baseUnits = units;
        w->ownedFont = font;
        w->font = font;
        if (outer)
            outer(hwnd);
    };
    HWND dlg = CreateWindowExW(t->exStyle, u"#32770", t->caption, t->style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, parent, 0, instance, nullptr);
    // Creation can fail before it reaches the hook, which would then stay set with references to
    // the locals of this function.
    g_createHook = nullptr;
    if (dlg == nullptr) {
        if (!adopted && font != nullptr)
            DeleteObject(font); // a dialog window that was made deleted it with itself
        return nullptr;
    }
    for (WORD i = 0; i < t->itemCount; ++i) {
        const CADDIALOGITEM& item = t->items[i];
        RECT ir{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // Uses the base units that the hook stored in the dialog, so the controls scale with the
        // same font as the dialog's own rect.
        MapDialogRect(dlg, &ir);
        HWND control = CreateWindowExW(item.exStyle, item.className, item.text,
                                       item.style | WS_CHILD, ir.left, ir.top, ir.right - ir.left,
                                       ir.bottom - ir.top, dlg, item.id, instance, nullptr);
        if (control == nullptr) {
            // Takes the controls made so far and the font with it.
            DestroyWindow(dlg);
            return nullptr;
        }
        if (font != nullptr)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    SendMessageW(dlg, WM_INITDIALOG, 0, param);
    // The procedure may destroy its own dialog during WM_INITDIALOG; the caller then gets null.
    return IsWindow(dlg) ? dlg : nullptr;
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param) {
    HRSRC res = FindResourceW(instance, templateName, RT_DIALOG);
    // The resource's bytes are used in place as a CADDIALOGTEMPLATE, so a size other than that of
    // the struct is refused.
    if (res == nullptr || SizeofResource(instance, res) != sizeof(CADDIALOGTEMPLATE))
        return nullptr;
    const auto* t =
        static_cast<const CADDIALOGTEMPLATE*>(LockResource(LoadResource(instance, res)));
    return CreateDialogIndirectParamW(instance, t, parent, proc, param);
}
