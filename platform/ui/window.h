// Windows of the host's window system without a screen: each window has a
// class with its window procedure, an id, a parent and children, styles, a
// text and a rectangle, and messages are sent to its procedure. Nothing is
// drawn. The standard control classes keep the state a dialog reads back:
// "Static", "Button", "Edit", "ComboBox", "ComboBoxEx32" and the dialog
// class "#32770".
//
// Rectangles of child windows are kept in their parent's client coordinates;
// a window has no frame, so its client area is its whole rectangle. Screen
// coordinates add up the positions of the ancestors.
#pragma once

#include "platform/ui/resource.h"
#include "platform/ui/wintypes.h"

#include <functional>
#include <string>

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    HINSTANCE hInstance;
    LPCWSTR lpszClassName;
};

struct CREATESTRUCTW {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

// Class names compare without regard to case. Registering a name again
// replaces its procedure.
BOOL RegisterClassW(const WNDCLASSW* wc);

// Sends WM_CREATE (lParam: the CREATESTRUCTW); a result of -1 destroys the
// window again and answers null. For a child window idOrMenu is its id.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, UINT_PTR idOrMenu,
                     HINSTANCE instance, void* param);
// WM_DESTROY to the window, then its children are destroyed, then
// WM_NCDESTROY; afterwards the handle is unknown.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// GWLP_WNDPROC, GWLP_ID, GWL_STYLE, GWLP_USERDATA; the set call answers the
// value before.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);

HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int size);
std::u16string GetWindowClass(HWND hwnd);

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// Copies at most size - 1 characters and a terminating zero; answers the
// characters copied.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size);
int GetWindowTextLengthW(HWND hwnd);
// The whole text, for callers that need no buffer.
std::u16string GetWindowString(HWND hwnd);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);

BOOL GetWindowRect(HWND hwnd, LPRECT rect); // screen coordinates
BOOL GetClientRect(HWND hwnd, LPRECT rect); // 0, 0, width, height
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
// Sends WM_MOVE when the position changes and WM_SIZE when the size does.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// Marks the window as needing a repaint; IsWindowInvalid tells it, and a
// WM_PAINT sent to the window clears it.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
bool IsWindowInvalid(HWND hwnd);

// Runs hook with the handle of the next window that CreateWindowExW makes,
// before any message reaches it (the class library attaches its window
// objects this way). One window only.
void SetWindowCreateHook(std::function<void(HWND)> hook);

// Dialogs made from templates.
inline constexpr int DWLP_MSGRESULT = 0;
INT_PTR DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A "#32770" window with the template's controls, laid out in pixels from
// the dialog units of the template; then WM_INITDIALOG with param.
HWND CreateDialogIndirectParamW(HINSTANCE instance, const CADDIALOGTEMPLATE* dialogTemplate,
                                HWND parent, DLGPROC proc, LPARAM param);
// The same with the template found in the module's resources.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param);
// Dialog units to pixels for the dialog's font.
BOOL MapDialogRect(HWND dialog, RECT* rect);

// ComboBoxEx32.
inline constexpr UINT CBEM_SETIMAGELIST = WM_USER + 2;
inline constexpr UINT CBEM_GETIMAGELIST = WM_USER + 3;
inline constexpr UINT CBEM_INSERTITEMW = WM_USER + 11;
inline constexpr UINT CBEM_SETITEMW = WM_USER + 12;
inline constexpr UINT CBEM_GETITEMW = WM_USER + 13;
inline constexpr UINT CBEM_DELETEITEM = CB_DELETESTRING;

inline constexpr UINT CBEIF_TEXT = 0x01;
inline constexpr UINT CBEIF_IMAGE = 0x02;
inline constexpr UINT CBEIF_SELECTEDIMAGE = 0x04;
inline constexpr UINT CBEIF_OVERLAY = 0x08;
inline constexpr UINT CBEIF_INDENT = 0x10;
inline constexpr UINT CBEIF_LPARAM = 0x20;

struct COMBOBOXEXITEMW {
    UINT mask;
    INT_PTR iItem; // -1 appends
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int iOverlay;
    int iIndent;
    LPARAM lParam;
};
