// The host's class library for windows: window objects over window handles,
// message maps that send messages to member handlers, data exchange between
// a dialog and its members, dialogs, and the controls, bitmaps and image
// lists the system's dialogs use.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "platform/ui/wintypes.h"

#include <string>

class CWnd;
class CDataExchange;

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

    CWnd* GetParent() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    DWORD GetStyle() const;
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
    // The default processing of the message being handled.
    LRESULT Default();
    // After the window is gone and the object detached.
    virtual void PostNcDestroy() {}

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    void OnSize(UINT type, int cx, int cy);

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
