// Windows of the host's window system without a screen: each window has a
// class with its window procedure, an id, a parent and children, styles, a
// text and a rectangle, and messages are sent to its procedure. The standard
// control classes keep the state a dialog reads back: "Static", "Button",
// "Edit", "ComboBox", "ComboBoxEx32", the tool tip "tooltips_class32" and
// the dialog class "#32770".
//
// Each top-level window owns a pixel surface (see paint.h) that it and its
// children paint into. Of the standard controls, the static control, the
// tool tip and the dialog's background paint; the others draw nothing yet.
// A window paints when it is asked to (UpdateWindow, RedrawWindow with
// RDW_UPDATENOW): the headless host has no idle time in which to repaint.
//
// The pointer of a headless host is driven through MouseMoveTo and
// MouseButton; they queue the mouse messages as the system's input would,
// and a message pump (the class library's AfxPumpMessage) hands them out.
//
// Rectangles of child windows are kept in their parent's client coordinates;
// a window has no frame, so its client area is its whole rectangle. Screen
// coordinates add up the positions of the ancestors.
#pragma once

#include "platform/ui/resource.h"
#include "platform/ui/wintypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
// The windows without a parent, oldest first.
std::vector<HWND> GetTopLevelWindows();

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
// Marks the window as needing a repaint (the whole window: there are no
// update regions), and its children unless it has WS_CLIPCHILDREN;
// IsWindowInvalid tells it, and BeginPaint (or the default WM_PAINT)
// clears it. With erase, BeginPaint sends WM_ERASEBKGND first.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
bool IsWindowInvalid(HWND hwnd);
bool WindowNeedsErase(HWND hwnd);
BOOL ValidateRect(HWND hwnd, const RECT* rect);

inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOFRAME = 0x0800;
// Children take part with RDW_ALLCHILDREN, or without RDW_NOCHILDREN when
// the window lacks WS_CLIPCHILDREN. RDW_UPDATENOW paints what is invalid at
// once, RDW_ERASENOW erases what needs it at once. The region is not used.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);
// Paints the window if it is invalid, then its visible children that are.
BOOL UpdateWindow(HWND hwnd);
// Sets or clears WS_VISIBLE (SW_HIDE hides, every other command shows);
// answers whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);

// The pixels a window paints into: its top-level window's surface.
struct WINDOWSURFACE {
    std::uint32_t* pixels; // 0x00RRGGBB, top row first; valid until the next resize
    int width;
    int height;
    POINT origin; // the window's client origin on the surface
    RECT clip;    // the part of the surface the window may paint
};
BOOL GetWindowSurface(HWND hwnd, WINDOWSURFACE* surface);

// Mouse capture: while a window holds it, every mouse message goes to it,
// wherever the pointer is. Answers the window that held it before.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// The deepest visible, enabled window under the screen point. Static
// controls without SS_NOTIFY and tool tips let the mouse through.
HWND WindowFromPoint(POINT screen);
BOOL GetCursorPos(POINT* screen);

// The message queue of the host's main thread.
inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The first message for hwnd (null: any) within min..max (both 0: any).
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove);
LRESULT DispatchMessageW(const MSG* msg);

// The headless host's pointer. Moving it sends WM_SETCURSOR to the window
// under it (when no window holds the capture) and queues WM_MOUSEMOVE with
// client coordinates; a button press or release moves it there first.
void MouseMoveTo(POINT screen, WPARAM keys = 0);
void MouseButton(UINT message, POINT screen);

// Runs hook with each top-level window that is about to be destroyed,
// before any message of its destruction (the host saves pictures of its
// windows this way). Null removes it.
void SetTopLevelDestroyHook(std::function<void(HWND)> hook);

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

// Tool tips ("tooltips_class32"): a popup that shows a tool's text while the
// pointer rests on the tool. The owner relays its mouse messages to it
// (TTM_RELAYEVENT); a headless host shows the tip at once, without a delay.
inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;
inline constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr UINT TTM_SETTIPBKCOLOR = WM_USER + 19;
inline constexpr UINT TTM_SETTIPTEXTCOLOR = WM_USER + 20;
inline constexpr UINT TTM_GETTIPBKCOLOR = WM_USER + 22;
inline constexpr UINT TTM_GETTIPTEXTCOLOR = WM_USER + 23;
inline constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
inline constexpr UINT TTM_DELTOOLW = WM_USER + 51;
inline constexpr UINT TTM_GETTEXTW = WM_USER + 56;
inline constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;

struct TOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;    // the window that owns the tool
    UINT_PTR uId; // the tool's id, or with TTF_IDISHWND the tool's window
    RECT rect;    // the tool in hwnd's client coordinates
    HINSTANCE hinst;
    LPWSTR lpszText; // TTM_GETTEXTW: a buffer of wParam characters (80 when 0)
    LPARAM lParam;
};
