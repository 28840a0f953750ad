// The host's class library for windows: window objects over window handles,
// message maps that send messages to member handlers, data exchange between
// a dialog and its members, dialogs, and the controls, bitmaps and image
// lists the system's dialogs use.
#pragma once

#include "platform/ui/cursor.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wintypes.h"

#include <string>

class CWnd;
class CDataExchange;
class CDC;
class CFont;

// The class library's string is the system's wide string.
using CString = std::u16string;

struct CPoint : POINT {
    CPoint() = default;
    CPoint(LONG x0, LONG y0) : POINT{x0, y0} {}
    explicit CPoint(POINT p) : POINT(p) {}
};

// Graphics objects owned by the class library's objects: the object deletes
// its handle with itself, unless it was detached.
class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_hObject; }

    HGDIOBJ m_hObject = nullptr;
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* font);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                    BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCWSTR faceName);
    int GetLogFont(LOGFONTW* font) const;
    operator HFONT() const { return reinterpret_cast<HFONT>(m_hObject); }
    // An object that stands for the font without owning it, kept for the
    // whole run; null for a null handle.
    static CFont* FromHandle(HFONT font);
};

class CBrush : public CGdiObject {
public:
    BOOL CreateSolidBrush(COLORREF colour);
    operator HBRUSH() const { return reinterpret_cast<HBRUSH>(m_hObject); }
};

// A device context. An attached context is not the object's: only one the
// object created (CreateDC) is deleted with it.
class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    BOOL CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
    BOOL DeleteDC();
    BOOL Attach(HDC dc);
    HDC Detach();
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    CFont* SelectObject(CFont* font);
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
    COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    void FillSolidRect(const RECT* rect, COLORREF colour);
    int FillRect(const RECT* rect, CBrush* brush) {
        return ::FillRect(m_hDC, rect, brush != nullptr ? HBRUSH(*brush) : nullptr);
    }
    int DrawText(const CString& text, LPRECT rect, UINT format) {
        return ::DrawTextW(m_hDC, text.c_str(), int(text.size()), rect, format);
    }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

    HDC m_hDC = nullptr;

private:
    bool m_owned = false;
};

// Message maps. A class that handles messages declares DECLARE_MESSAGE_MAP()
// and lists its handlers between BEGIN_MESSAGE_MAP(Class, Base) and
// END_MESSAGE_MAP(); a message a class does not list goes to its base's map
// and at last to the window's default processing.
// A thunk answers whether its handler took the message, and the result.
using AFX_MSGTHUNK = bool (*)(CWnd* wnd, WPARAM wParam, LPARAM lParam, LRESULT* result);

struct AFX_MSGMAP_ENTRY {
    UINT message;
    AFX_MSGTHUNK thunk;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*baseMap)();
    const AFX_MSGMAP_ENTRY* entries; // ends with message 0
};

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, nullptr }                                                                                 \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]};                 \
    return &map;                                                                                   \
    }

// void OnSize(UINT type, int cx, int cy)
#define ON_WM_SIZE()                                                                               \
    {WM_SIZE, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT* r) {                                      \
         static_cast<ThisClass*>(w)->OnSize(UINT(wp), int(LOWORD(WPARAM(lp))),                     \
                                            int(HIWORD(WPARAM(lp))));                              \
         *r = 0;                                                                                   \
         return true;                                                                              \
     }},

// void Handler() for a command or notification code from control id
#define ON_CONTROL(code, id, memberFxn)                                                            \
    {WM_COMMAND, [](CWnd* w, WPARAM wp, LPARAM, LRESULT* r) {                                      \
         if (HIWORD(wp) != WORD(code) || LOWORD(wp) != WORD(id))                                   \
             return false;                                                                         \
         static_cast<ThisClass*>(w)->memberFxn();                                                  \
         *r = 0;                                                                                   \
         return true;                                                                              \
     }},
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)

// void Handler() for a notification code the control itself reported to its
// parent, sent back to the control
#define ON_CONTROL_REFLECT(code, memberFxn)                                                        \
    {WM_REFLECT_BASE + WM_COMMAND, [](CWnd* w, WPARAM wp, LPARAM, LRESULT* r) {                    \
         if (HIWORD(wp) != WORD(code))                                                             \
             return false;                                                                         \
         static_cast<ThisClass*>(w)->memberFxn();                                                  \
         *r = 0;                                                                                   \
         return true;                                                                              \
     }},

// HBRUSH CtlColor(CDC* dc, UINT kind): the control chooses its own colours
// when its parent is asked for them; a null brush leaves it to the parent.
#define ON_WM_CTLCOLOR_REFLECT()                                                                   \
    {WM_REFLECT_BASE + WM_CTLCOLORSTATIC, [](CWnd* w, WPARAM wp, LPARAM, LRESULT* r) {             \
         CDC dc;                                                                                   \
         dc.Attach(reinterpret_cast<HDC>(wp));                                                     \
         HBRUSH brush = static_cast<ThisClass*>(w)->CtlColor(&dc, CTLCOLOR_STATIC);                \
         dc.Detach();                                                                              \
         if (brush == nullptr)                                                                     \
             return false;                                                                         \
         *r = reinterpret_cast<LRESULT>(brush);                                                    \
         return true;                                                                              \
     }},

// void OnMouseMove(UINT flags, CPoint point)
#define ON_WM_MOUSEMOVE()                                                                          \
    {WM_MOUSEMOVE, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT* r) {                                 \
         static_cast<ThisClass*>(w)->OnMouseMove(                                                  \
             UINT(wp), CPoint(short(LOWORD(WPARAM(lp))), short(HIWORD(WPARAM(lp)))));              \
         *r = 0;                                                                                   \
         return true;                                                                              \
     }},

// BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
#define ON_WM_SETCURSOR()                                                                          \
    {WM_SETCURSOR, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT* r) {                                 \
         *r = static_cast<ThisClass*>(w)->OnSetCursor(                                             \
             CWnd::FromHandle(reinterpret_cast<HWND>(wp)), UINT(short(LOWORD(WPARAM(lp)))),        \
             UINT(HIWORD(WPARAM(lp))));                                                            \
         return true;                                                                              \
     }},

// void OnPaint()
#define ON_WM_PAINT()                                                                              \
    {WM_PAINT, [](CWnd* w, WPARAM, LPARAM, LRESULT* r) {                                           \
         static_cast<ThisClass*>(w)->OnPaint();                                                    \
         *r = 0;                                                                                   \
         return true;                                                                              \
     }},

inline constexpr UINT CTLCOLOR_STATIC = 6;

class CWnd {
public:
    CWnd() = default;
    // A window the object still holds is destroyed with it.
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object attached to the window, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);
    // The attached object, or one that stands for the window until the
    // window is destroyed; null for a null handle.
    static CWnd* FromHandle(HWND hwnd);

    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Attaches the object and sends the window's messages through it first.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    BOOL DestroyWindow();
    // Makes a window of the class with this object attached from its first
    // message.
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                  const RECT& rect, CWnd* parent, UINT_PTR idOrMenu);

    // Before a window's messages first go through this object (subclassing
    // or creation).
    virtual void PreSubclassWindow() {}
    // A queued message on its way to this window or one of its children;
    // TRUE keeps it from being dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg);

    CWnd* GetParent() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    DWORD GetStyle() const;
    // Removes and adds styles; TRUE when the style changed.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    BOOL RedrawWindow(const RECT* rect = nullptr, void* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    CWnd* SetCapture();
    void SetWindowText(const std::u16string& text);
    void GetWindowText(std::u16string& text) const;
    void SetDlgItemText(int id, const std::u16string& text);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
    void Invalidate(BOOL erase = TRUE);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Runs DoDataExchange: from the members into the controls (FALSE) or
    // back with validation (TRUE). FALSE when the exchange failed.
    virtual BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // The procedure of every window that has an object attached.
    static LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual void DoDataExchange(CDataExchange* dx);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Looks the message up in the message maps; false when no entry took it.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // WM_NOTIFY from a child: the child may handle it itself first.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A notification or colour request of this control to its parent, given
    // to the control first; TRUE when the control took it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The default processing of the message being handled.
    LRESULT Default();
    // After the window is gone and the object detached.
    virtual void PostNcDestroy() {}

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    void OnSize(UINT type, int cx, int cy);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnPaint();

    WNDPROC m_pfnSuper = nullptr;

private:
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_current{0, 0, 0};
    bool m_subclassed = false;
};

// One exchange between a dialog and its members.
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // Ends the exchange as failed; UpdateData answers FALSE.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// Binds a member control object to the dialog's control of that id.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr)
        : m_templateId(templateId), m_pParentWnd(parent) {}

    virtual BOOL OnInitDialog();

    // Creates the dialog from its template in the resources of instance as a
    // window of parent, with this object attached from the first message.
    BOOL CreateFromTemplate(HINSTANCE instance, LPCWSTR templateName, HWND parent);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId = 0;
    CWnd* m_pParentWnd = nullptr;
};

class CComboBox : public CWnd {
public:
    int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(INT_PTR(index)))); }
    int AddString(const std::u16string& text) {
        return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    int InsertString(int index, const std::u16string& text) {
        return int(SendMessage(CB_INSERTSTRING, WPARAM(INT_PTR(index)),
                               reinterpret_cast<LPARAM>(text.c_str())));
    }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    // The item's text; empty for an index that is not an item.
    void GetLBText(int index, std::u16string& text) const;
};

class CImageList;

class CComboBoxEx : public CComboBox {
public:
    int InsertItem(const COMBOBOXEXITEMW* item) {
        return int(SendMessage(CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL GetItem(COMBOBOXEXITEMW* item) const {
        return BOOL(SendMessage(CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    int DeleteItem(int index) { return int(SendMessage(CBEM_DELETEITEM, WPARAM(INT_PTR(index)))); }
    // Answers the list the control had before.
    HIMAGELIST SetImageList(CImageList* images);
    HIMAGELIST GetImageList() const {
        return reinterpret_cast<HIMAGELIST>(SendMessage(CBEM_GETIMAGELIST));
    }
};

// Hands out one queued message: through PreTranslateMessage of the window's
// objects, from the window up its parents, then to the window. FALSE when
// the queue is empty (a headless host never waits for input).
BOOL AfxPumpMessage();
// Until the queue is empty.
void AfxPumpMessages();

// Begins painting the window at construction and ends it at destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    // A tool of the window: with a rectangle, that part of its client area
    // under the id; without, the whole window.
    BOOL AddTool(CWnd* wnd, LPCWSTR text, const RECT* rect = nullptr, UINT_PTR id = 0);
    void UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id = 0);
    void GetText(CString& text, CWnd* wnd, UINT_PTR id = 0) const;
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void Activate(BOOL active) { SendMessage(TTM_ACTIVATE, WPARAM(active)); }
    void SetTipBkColor(COLORREF colour) { SendMessage(TTM_SETTIPBKCOLOR, WPARAM(colour)); }
    void SetTipTextColor(COLORREF colour) { SendMessage(TTM_SETTIPTEXTCOLOR, WPARAM(colour)); }
    COLORREF GetTipBkColor() const { return COLORREF(SendMessage(TTM_GETTIPBKCOLOR)); }
    COLORREF GetTipTextColor() const { return COLORREF(SendMessage(TTM_GETTIPTEXTCOLOR)); }
    int GetToolCount() const { return int(SendMessage(TTM_GETTOOLCOUNT)); }
};

class CStatic : public CWnd {};
class CButton : public CWnd {};
class CEdit : public CWnd {};

class CBitmap {
public:
    CBitmap() = default;
    ~CBitmap() { DeleteObject(); }
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // From the module whose resources are current (AfxGetResourceHandle).
    BOOL LoadBitmap(UINT id);
    BOOL Attach(HBITMAP bitmap);
    HBITMAP Detach();
    BOOL DeleteObject();
    int GetBitmap(BITMAP* info) const { return GetObjectW(m_hObject, int(sizeof(BITMAP)), info); }
    operator HBITMAP() const { return m_hObject; }

    HBITMAP m_hObject = nullptr;
};

class CImageList {
public:
    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    int Add(CBitmap* bitmap, COLORREF mask);
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL DeleteImageList();
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    operator HIMAGELIST() const { return m_hImageList; }

    HIMAGELIST m_hImageList = nullptr;
};
