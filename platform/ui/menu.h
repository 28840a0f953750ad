// Popup menus, the keyboard focus and the mouse wheel of the headless host.
//
// A popup menu is a list of items: commands (an id and a text, checked or
// not), separators and popups of their own. There is no screen to show one
// on, so TrackPopupMenu asks the host: the answer function (a test's, or
// the script of a session) is given the menu and the screen point and picks
// a command id, or 0 for none, as a user's click would.
#pragma once

#include "platform/ui/wintypes.h"

#include <functional>
#include <string>

struct HMENU__;
using HMENU = HMENU__*;

inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr int WHEEL_DELTA = 120;
inline constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM w) {
    return short(HIWORD(w));
}

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreatePopupMenu();
// Destroys the menu and the popups it holds.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// With MF_POPUP, item is the popup's HMENU, which the menu then holds.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text);
// Answers the state before (MF_CHECKED or MF_UNCHECKED), or -1 for no item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// The id of the item at a position; -1 for a popup or a separator.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// The flags of an item (MF_CHECKED, MF_POPUP, MF_SEPARATOR); -1 for none.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
std::u16string GetMenuString(HMENU menu, int position);

// Asks the host which item is picked; sends WM_COMMAND with its id to the
// owner, or with TPM_RETURNCMD answers the id. Without an answer function
// nothing is picked.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);
using PopupMenuAnswer = std::function<UINT(HMENU menu, POINT screen)>;
// Null removes it.
void SetPopupMenuAnswer(PopupMenuAnswer answer);

// The window that gets the keyboard's messages; answers the one before.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
