/*
 * Keeps popup menus as heap objects in one table and tracks which window has the focus. A handle
 * is the object's address, and IsMenu looks it up in the table before it is dereferenced, so a
 * destroyed or foreign handle fails instead of being followed. Item queries go through find, by
 * position or by command id. TrackPopupMenu gets a choice from the installed answer function,
 * checks it against the menu, then returns it or posts it to the owner through SendMessageW. The
 * table, the answer function and the focus are statics shared by all callers.
 */
#include "platform/ui/menu.h"

#include "platform/ui/window.h"

#include <algorithm>
#include <memory>
#include <vector>

struct HMENU__ {
    struct Item {
        UINT flags;
        UINT id;
        HMENU popup;
        std::u16string text;
    };
    std::vector<Item> items;
};

namespace {
std::vector<std::unique_ptr<HMENU__>>& menus() {
    static std::vector<std::unique_ptr<HMENU__>> all;
    return all;
}
PopupMenuAnswer& answerFunction() {
    static PopupMenuAnswer answer;
    return answer;
}
HWND& focus() {
    static HWND window = nullptr;
    return window;
}

// The returned pointer lies inside the item vector, so appending to that menu can invalidate it.
// By position, separators and popups count too and nested menus are not searched.
HMENU__::Item* find(HMENU menu, UINT item, UINT flags) {
    if (!IsMenu(menu))
        return nullptr;
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    // Depth first in item order: a popup is searched completely before the items after it, so with
    // duplicate ids the earliest in that order wins.
    for (auto& i : menu->items) {
        if (!(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == item)
            return &i;
        if (i.flags & MF_POPUP)
            if (HMENU__::Item* inner = find(i.popup, item, flags))
                return inner;
    }
    return nullptr;
}
} // namespace

HMENU CreatePopupMenu() {
    menus().push_back(std::make_unique<HMENU__>());
    return menus().back().get();
}

BOOL IsMenu(HMENU menu) {
    return menu != nullptr && std::any_of(menus().begin(), menus().end(),
                                          [&](const auto& m) { return m.get() == menu; });
}

BOOL DestroyMenu(HMENU menu) {
    if (!IsMenu(menu))
        return FALSE;
    // Erasing the table entry frees the menu, so the items are copied first. As the menu is
    // already gone when its popups are destroyed, a popup listed twice is destroyed once and the
    // second call returns FALSE.
    const std::vector<HMENU__::Item> items = menu->items;
    std::erase_if(menus(), [&](const auto& m) { return m.get() == menu; });
    for (const auto& i : items)
        if (i.flags & MF_POPUP)
            DestroyMenu(i.popup);
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text) {
    if (!IsMenu(menu))
        return FALSE;
    HMENU__::Item i{flags, 0, nullptr, text != nullptr ? std::u16string(text) : std::u16string()};
    if (flags & MF_POPUP) {
        i.popup = reinterpret_cast<HMENU>(item);
        // The popup must already exist; a bad handle leaves the menu unchanged.
        if (!IsMenu(i.popup))
            return FALSE;
    } else {
        i.id = UINT(item);
    }
    menu->items.push_back(std::move(i));
    return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    HMENU__::Item* i = find(menu, item, flags);
    if (i == nullptr)
        return DWORD(-1);
    // The flags argument carries both the lookup mode and the new check state; the item's other
    // bits stay as they were.
    const DWORD before = i->flags & MF_CHECKED;
    i->flags = (i->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return before;
}

int GetMenuItemCount(HMENU menu) {
    return IsMenu(menu) ? int(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    const HMENU__::Item* i = find(menu, UINT(position), MF_BYPOSITION);
    if (i == nullptr || (i->flags & (MF_POPUP | MF_SEPARATOR)))
        return UINT(-1);
    return i->id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    const HMENU__::Item* i = find(menu, UINT(position), MF_BYPOSITION);
    return i != nullptr && (i->flags & MF_POPUP) ? i->popup : nullptr;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    const HMENU__::Item* i = find(menu, item, flags);
    return i != nullptr ? (i->flags & (MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_GRAYED))
                        : UINT(-1);
}

std::u16string GetMenuString(HMENU menu, int position) {
    const HMENU__::Item* i = find(menu, UINT(position), MF_BYPOSITION);
    return i != nullptr ? i->text : std::u16string();
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!IsMenu(menu))
        return FALSE;
    UINT picked = answerFunction() ? answerFunction()(menu, POINT{x, y}) : 0;
    // Only a command of this menu can be picked.
    const HMENU__::Item* item = picked != 0 ? find(menu, picked, MF_BYCOMMAND) : nullptr;
    // An unknown id, a popup, a separator or a greyed command all end as 0, no choice.
    if (item == nullptr || (item->flags & MF_GRAYED))
        picked = 0;
    if (flags & TPM_RETURNCMD)
        return BOOL(picked);
    if (picked != 0 && owner != nullptr && !(flags & TPM_NONOTIFY))
        SendMessageW(owner, WM_COMMAND, WPARAM(picked), 0);
    return TRUE;
}

void SetPopupMenuAnswer(PopupMenuAnswer answer) {
    answerFunction() = std::move(answer);
}

HWND SetFocus(HWND hwnd) {
    const HWND before = focus();
    if (hwnd != nullptr && !IsWindow(hwnd))
        return nullptr;
    // The new focus is stored before either message goes out, so a handler that calls GetFocus
    // already sees it. Focusing the same window again sends nothing.
    focus() = hwnd;
    if (before != hwnd) {
        if (before != nullptr && IsWindow(before))
            SendMessageW(before, WM_KILLFOCUS, WPARAM(hwnd), 0);
        if (hwnd != nullptr)
            SendMessageW(hwnd, WM_SETFOCUS, WPARAM(before), 0);
    }
    return before;
}

HWND GetFocus() {
    // A focused window may have been destroyed since; its handle is dropped here, on the next
    // query.
    if (focus() != nullptr && !IsWindow(focus()))
        focus() = nullptr;
    return focus();
}
