#include "platform/ui/window.h"

#include "platform/ui/gdi.h"
#include "platform/win/casefold.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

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
    int selection = CB_ERR;
    HIMAGELIST images = nullptr;
};

struct Window {
    HWND hwnd = nullptr;
    std::u16string className;
    WNDPROC proc = nullptr;
    DLGPROC dlgProc = nullptr;
    LONG_PTR msgResult = 0;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT id = 0;
    HWND parent = nullptr; // parent of a child window, owner of a top-level one
    std::vector<HWND> children;
    std::u16string text;
    RECT rect{}; // parent's client coordinates (screen for top-level windows)
    LONG_PTR userData = 0;
    bool invalid = false;
    bool destroying = false;
    SIZE baseUnits{6, 13};
    std::unique_ptr<ComboState> combo;
};

// Windows belong to the host's main thread, as on the original system.
std::map<std::uintptr_t, std::unique_ptr<Window>>& Windows() {
    static auto* t = new std::map<std::uintptr_t, std::unique_ptr<Window>>;
    return *t;
}
std::uintptr_t g_nextWindow = 0x1000;
std::function<void(HWND)> g_createHook;

std::map<std::u16string, WNDPROC>& Classes();

Window* Find(HWND hwnd) {
    auto it = Windows().find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == Windows().end() ? nullptr : it->second.get();
}

std::u16string TextOf(LPCWSTR text) {
    return text == nullptr ? std::u16string() : text;
}

int CopyText(const std::u16string& text, LPWSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    const int n = std::min<int>(int(text.size()), size - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

ComboState& Combo(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w->combo)
        w->combo = std::make_unique<ComboState>();
    return *w->combo;
}

// The list part shared by both combo box classes.
bool ComboListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    ComboState& c = Combo(hwnd);
    const int count = int(c.items.size());
    const int index = int(static_cast<INT_PTR>(wParam));
    switch (message) {
    case CB_GETCOUNT:
        result = count;
        return true;
    case CB_GETCURSEL:
        result = c.selection;
        return true;
    case CB_SETCURSEL:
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

LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if ((message == CB_ADDSTRING || message == CB_INSERTSTRING)) {
        ComboState& c = Combo(hwnd);
        int at = message == CB_ADDSTRING ? -1 : int(static_cast<INT_PTR>(wParam));
        if (at > int(c.items.size()))
            return CB_ERR;
        if (at < 0)
            at = int(c.items.size());
        ComboItem item;
        item.text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
        c.items.insert(c.items.begin() + at, std::move(item));
        if (c.selection >= at)
            ++c.selection;
        return at;
    }
    if (ComboListMessage(hwnd, message, wParam, lParam, result))
        return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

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

LRESULT DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, message, wParam, lParam);
}

std::map<std::u16string, WNDPROC>& Classes() {
    static auto* t = new std::map<std::u16string, WNDPROC>{
        {u"STATIC", &DefWindowProcW},       {u"BUTTON", &DefWindowProcW},
        {u"EDIT", &DefWindowProcW},         {u"COMBOBOX", &ComboBoxProc},
        {u"COMBOBOXEX32", &ComboBoxExProc}, {u"#32770", &DialogClassProc},
    };
    return *t;
}

POINT Origin(HWND hwnd) {
    POINT p;
    for (Window* w = Find(hwnd); w != nullptr;) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        if ((w->style & WS_CHILD) == 0)
            break;
        w = Find(w->parent);
    }
    return p;
}

int Scale(int v, int units, int per) {
    return (v * units + (v >= 0 ? per / 2 : -per / 2)) / per;
}

} // namespace

BOOL RegisterClassW(const WNDCLASSW* wc) {
    if (wc == nullptr || wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr ||
        *wc->lpszClassName == 0)
        return FALSE;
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
    window->id = (style & WS_CHILD) != 0 ? UINT(idOrMenu) : 0;
    window->parent = parent;
    window->text = TextOf(windowName);
    window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    HWND hwnd = window->hwnd;
    Windows().emplace(key, std::move(window));
    if (Window* p = Find(parent); p != nullptr && (style & WS_CHILD) != 0)
        p->children.push_back(hwnd);

    if (g_createHook) {
        auto hook = std::move(g_createHook);
        g_createHook = nullptr;
        hook(hwnd);
    }
    CREATESTRUCTW cs{param, instance,    parent,     height,    width,  y,
                     x,     LONG(style), windowName, className, exStyle};
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (w == nullptr || w->destroying)
        return FALSE;
    w->destroying = true;
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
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
    Windows().erase(reinterpret_cast<std::uintptr_t>(hwnd));
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return Find(hwnd) != nullptr ? TRUE : FALSE;
}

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
        w->invalid = true;
        return TRUE;
    case WM_GETTEXT:
        return CopyText(w->text, reinterpret_cast<LPWSTR>(lParam), int(wParam));
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_PAINT:
        w->invalid = false;
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    default:
        return 0;
    }
}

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

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    LONG_PTR before = GetWindowLongPtrW(hwnd, index);
    switch (index) {
    case GWLP_WNDPROC:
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

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    return IsWindow(hwnd) ? BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)))
                          : FALSE;
}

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
    const RECT after = w->rect;
    if (repaint)
        w->invalid = true;
    if (after.left != before.left || after.top != before.top)
        SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(x), WORD(y)));
    if (after.right - after.left != before.right - before.left ||
        after.bottom - after.top != before.bottom - before.top)
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(WORD(after.right - after.left), WORD(after.bottom - after.top)));
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    w->invalid = true;
    return TRUE;
}

bool IsWindowInvalid(HWND hwnd) {
    Window* w = Find(hwnd);
    return w != nullptr && w->invalid;
}

void SetWindowCreateHook(std::function<void(HWND)> hook) {
    g_createHook = std::move(hook);
}

INT_PTR DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    if (DLGPROC proc = w->dlgProc) {
        w->msgResult = 0;
        const INT_PTR handled = proc(hwnd, message, wParam, lParam);
        if (message == WM_INITDIALOG)
            return handled;
        if (handled != 0) {
            Window* again = Find(hwnd);
            return again == nullptr ? 0 : again->msgResult;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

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

HWND CreateDialogIndirectParamW(HINSTANCE instance, const CADDIALOGTEMPLATE* t, HWND parent,
                                DLGPROC proc, LPARAM param) {
    if (t == nullptr || (t->itemCount > 0 && t->items == nullptr))
        return nullptr;
    // Base units of the dialog's font: 6 x 13 pixels at 8 points.
    SIZE units{6, 13};
    if ((t->style & DS_SETFONT) != 0 && t->pointSize > 0)
        units = SIZE{LONG(Scale(6, t->pointSize, 8)), LONG(Scale(13, t->pointSize, 8))};
    RECT r{t->x, t->y, t->x + t->cx, t->y + t->cy};
    r.left = Scale(r.left, units.cx, 4);
    r.right = Scale(r.right, units.cx, 4);
    r.top = Scale(r.top, units.cy, 8);
    r.bottom = Scale(r.bottom, units.cy, 8);

    // The dialog procedure must see every message, WM_CREATE included.
    auto outer = std::move(g_createHook);
    g_createHook = [&](HWND hwnd) {
        Window* w = Find(hwnd);
        w->dlgProc = proc;
        w->baseUnits = units;
        if (outer)
            outer(hwnd);
    };
    HWND dlg = CreateWindowExW(t->exStyle, u"#32770", t->caption, t->style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, parent, 0, instance, nullptr);
    g_createHook = nullptr;
    if (dlg == nullptr)
        return nullptr;
    for (WORD i = 0; i < t->itemCount; ++i) {
        const CADDIALOGITEM& item = t->items[i];
        RECT ir{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(dlg, &ir);
        if (CreateWindowExW(item.exStyle, item.className, item.text, item.style | WS_CHILD, ir.left,
                            ir.top, ir.right - ir.left, ir.bottom - ir.top, dlg, item.id, instance,
                            nullptr) == nullptr) {
            DestroyWindow(dlg);
            return nullptr;
        }
    }
    SendMessageW(dlg, WM_INITDIALOG, 0, param);
    return IsWindow(dlg) ? dlg : nullptr;
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param) {
    HRSRC res = FindResourceW(instance, templateName, RT_DIALOG);
    if (res == nullptr || SizeofResource(instance, res) != sizeof(CADDIALOGTEMPLATE))
        return nullptr;
    const auto* t =
        static_cast<const CADDIALOGTEMPLATE*>(LockResource(LoadResource(instance, res)));
    return CreateDialogIndirectParamW(instance, t, parent, proc, param);
}
