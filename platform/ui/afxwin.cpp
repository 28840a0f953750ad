#include "platform/ui/afxwin.h"

#include <iterator>
#include <map>
#include <memory>
#include <utility>

namespace {

struct DataExchangeFailed {};

// Window objects belong to the host's main thread, as their windows do.
std::map<HWND, CWnd*>& Permanent() {
    static auto* t = new std::map<HWND, CWnd*>;
    return *t;
}

// Stand-ins made by FromHandle; dropped once their window is gone (handles
// are never used twice, so a stale entry cannot be mistaken for a new one).
std::map<HWND, std::unique_ptr<CWnd>>& Temporary() {
    static auto* t = new std::map<HWND, std::unique_ptr<CWnd>>;
    return *t;
}

} // namespace

CWnd::~CWnd() {
    if (m_hWnd != nullptr && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    if (m_hWnd != nullptr)
        Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    auto it = Permanent().find(hwnd);
    return it == Permanent().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (hwnd == nullptr)
        return nullptr;
    if (CWnd* w = FromHandlePermanent(hwnd))
        return w;
    auto& temp = Temporary();
    for (auto it = temp.begin(); it != temp.end();) {
        if (!IsWindow(it->first)) {
            it->second->m_hWnd = nullptr;
            it = temp.erase(it);
        } else {
            ++it;
        }
    }
    if (!IsWindow(hwnd))
        return nullptr;
    auto& slot = temp[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    if (m_hWnd != nullptr || hwnd == nullptr || FromHandlePermanent(hwnd) != nullptr)
        return FALSE;
    Permanent()[hwnd] = this;
    m_hWnd = hwnd;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (hwnd != nullptr) {
        auto it = Permanent().find(hwnd);
        if (it != Permanent().end() && it->second == this)
            Permanent().erase(it);
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!IsWindow(hwnd) || !Attach(hwnd))
        return FALSE;
    PreSubclassWindow();
    auto before = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
    m_pfnSuper = before == &CWnd::AfxWndProc ? nullptr : before;
    m_subclassed = true;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (parent == nullptr)
        return FALSE;
    HWND item = ::GetDlgItem(parent->m_hWnd, int(id));
    return item != nullptr && SubclassWindow(item) ? TRUE : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (m_subclassed && m_pfnSuper != nullptr && IsWindow(m_hWnd))
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    m_subclassed = false;
    return Detach();
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd == nullptr ? FALSE : ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = FromHandlePermanent(hwnd);
    if (wnd == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    const CurrentMessage saved = wnd->m_current;
    wnd->m_current = CurrentMessage{message, wParam, lParam};
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The window is gone: the object lets go of it and may delete itself.
        wnd->m_pfnSuper = nullptr;
        wnd->m_subclassed = false;
        wnd->Detach();
        wnd->m_current = saved;
        wnd->PostNcDestroy();
        return result;
    }
    wnd->m_current = saved;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // A control's report to its parent goes to the control first.
    if ((message == WM_COMMAND || message == WM_CTLCOLORSTATIC) && lParam != 0) {
        CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        if (child != nullptr && child != this &&
            child->OnChildNotify(message, wParam, lParam, result))
            return TRUE;
    }
    if (message == WM_NOTIFY && OnNotify(wParam, lParam, result))
        return TRUE;
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->baseMap != nullptr ? map->baseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->entries; e->thunk != nullptr; ++e)
            if (e->message == message && e->thunk(this, wParam, lParam, result))
                return TRUE;
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != nullptr)
        return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header == nullptr || header->hwndFrom == nullptr)
        return FALSE;
    CWnd* child = FromHandlePermanent(header->hwndFrom);
    return child != nullptr && child != this &&
                   child->OnChildNotify(WM_NOTIFY, wParam, lParam, result)
               ? TRUE
               : FALSE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    if (!OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, &r))
        return FALSE;
    if (result != nullptr)
        *result = r;
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT_PTR idOrMenu) {
    if (m_hWnd != nullptr)
        return FALSE;
    SetWindowCreateHook([this](HWND hwnd) { SubclassWindow(hwnd); });
    HWND hwnd =
        ::CreateWindowExW(exStyle, className, windowName, style, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top,
                          parent != nullptr ? parent->m_hWnd : nullptr, idOrMenu, nullptr, nullptr);
    SetWindowCreateHook(nullptr); // no window was made for an unknown class
    return hwnd != nullptr && hwnd == m_hWnd ? TRUE : FALSE;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    const DWORD before = GetStyle();
    const DWORD after = (before & ~remove) | add;
    if (after == before)
        return FALSE;
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, LONG_PTR(after));
    return TRUE;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font != nullptr ? HFONT(*font) : nullptr),
                redraw);
}

CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}

BOOL CWnd::RedrawWindow(const RECT* rect, void* region, UINT flags) {
    return ::RedrawWindow(m_hWnd, rect, region, flags);
}

CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}

void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}

BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    return Default() != 0 ? TRUE : FALSE;
}

void CWnd::OnPaint() {
    Default();
}

BOOL AfxPumpMessage() {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        return FALSE;
    for (HWND h = msg.hwnd; h != nullptr; h = ::GetParent(h)) {
        if (!IsWindow(h))
            break;
        CWnd* wnd = CWnd::FromHandlePermanent(h);
        if (wnd != nullptr && wnd->PreTranslateMessage(&msg))
            return TRUE;
        if ((GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD) == 0)
            break; // an owner is not a parent
    }
    DispatchMessageW(&msg);
    return TRUE;
}

void AfxPumpMessages() {
    while (AfxPumpMessage()) {
    }
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd != nullptr ? wnd->m_hWnd : nullptr) {
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CreateEx(0, u"tooltips_class32", nullptr, WS_POPUP | style, RECT{0, 0, 0, 0}, parent, 0);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, const RECT* rect, UINT_PTR id) {
    if (wnd == nullptr)
        return FALSE;
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = wnd->m_hWnd;
    if (rect != nullptr) {
        info.uId = id;
        info.rect = *rect;
    } else {
        info.uFlags = TTF_IDISHWND;
        info.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    }
    info.lpszText = const_cast<LPWSTR>(text);
    return BOOL(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id) {
    if (wnd == nullptr)
        return;
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = wnd->m_hWnd;
    info.uId = id != 0 ? id : reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    info.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::GetText(CString& text, CWnd* wnd, UINT_PTR id) const {
    text.clear();
    if (wnd == nullptr)
        return;
    WCHAR buffer[1024] = {};
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = wnd->m_hWnd;
    info.uId = id != 0 ? id : reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    info.lpszText = buffer;
    SendMessage(TTM_GETTEXTW, WPARAM(std::size(buffer)), reinterpret_cast<LPARAM>(&info));
    text = buffer;
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (m_hObject != nullptr || object == nullptr)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    return std::exchange(m_hObject, nullptr);
}

BOOL CGdiObject::DeleteObject() {
    if (m_hObject == nullptr)
        return FALSE;
    return ::DeleteObject(std::exchange(m_hObject, nullptr));
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateFontIndirectW(font)));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight,
                       BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                       BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCWSTR faceName) {
    return Attach(reinterpret_cast<HGDIOBJ>(
        ::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                      charSet, outPrecision, clipPrecision, quality, pitchAndFamily, faceName)));
}

int CFont::GetLogFont(LOGFONTW* font) const {
    return ::GetFontObject(reinterpret_cast<HFONT>(m_hObject), int(sizeof(LOGFONTW)), font);
}

CFont* CFont::FromHandle(HFONT font) {
    if (font == nullptr)
        return nullptr;
    // Stand-ins never own their font; a handle that comes back after its
    // font was deleted simply names no font any more.
    static auto* standIns = new std::map<HFONT, std::unique_ptr<CFont>>;
    auto& slot = (*standIns)[font];
    if (!slot) {
        slot = std::make_unique<CFont>();
        slot->m_hObject = reinterpret_cast<HGDIOBJ>(font);
    }
    return slot.get();
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateSolidBrush(colour)));
}

CDC::~CDC() {
    if (m_owned)
        DeleteDC();
}

BOOL CDC::CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData) {
    if (m_hDC != nullptr)
        return FALSE;
    m_hDC = ::CreateDCW(driver, device, output, initData);
    m_owned = m_hDC != nullptr;
    return m_owned ? TRUE : FALSE;
}

BOOL CDC::DeleteDC() {
    if (m_hDC == nullptr || !m_owned)
        return FALSE;
    m_owned = false;
    return ::DeleteDC(std::exchange(m_hDC, nullptr));
}

BOOL CDC::Attach(HDC dc) {
    if (m_hDC != nullptr || dc == nullptr)
        return FALSE;
    m_hDC = dc;
    m_owned = false;
    return TRUE;
}

HDC CDC::Detach() {
    m_owned = false;
    return std::exchange(m_hDC, nullptr);
}

CFont* CDC::SelectObject(CFont* font) {
    if (font == nullptr)
        return nullptr;
    HGDIOBJ before = ::SelectObject(m_hDC, font->m_hObject);
    return CFont::FromHandle(reinterpret_cast<HFONT>(before));
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}

LRESULT CWnd::Default() {
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

void CWnd::OnSize(UINT, int, int) {
    Default();
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailed&) {
        return FALSE;
    }
    return TRUE;
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

DWORD CWnd::GetStyle() const {
    return DWORD(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
}

void CWnd::SetWindowText(const std::u16string& text) {
    ::SetWindowTextW(m_hWnd, text.c_str());
}

void CWnd::GetWindowText(std::u16string& text) const {
    text = GetWindowString(m_hWnd);
}

void CWnd::SetDlgItemText(int id, const std::u16string& text) {
    ::SetDlgItemTextW(m_hWnd, id, text.c_str());
}

void CWnd::GetWindowRect(LPRECT rect) const {
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::GetClientRect(LPRECT rect) const {
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::ScreenToClient(LPRECT rect) const {
    if (rect == nullptr)
        return;
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ClientToScreen(LPRECT rect) const {
    if (rect == nullptr)
        return;
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ::ClientToScreen(m_hWnd, &a);
    ::ClientToScreen(m_hWnd, &b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(const RECT* rect, BOOL repaint) {
    if (rect != nullptr)
        ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left,
                     rect->bottom - rect->top, repaint);
}

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

void CDataExchange::Fail() {
    throw DataExchangeFailed{};
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd != nullptr)
        return;
    HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (item == nullptr || !control.SubclassWindow(item))
        dx->Fail();
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::CreateFromTemplate(HINSTANCE instance, LPCWSTR templateName, HWND parent) {
    SetWindowCreateHook([this](HWND hwnd) { SubclassWindow(hwnd); });
    HWND dlg = CreateDialogParamW(instance, templateName, parent, &CDialog::DialogProc, 0);
    SetWindowCreateHook(nullptr); // no window was made when the template was missing
    return dlg != nullptr && dlg == m_hWnd ? TRUE : FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

INT_PTR CDialog::DialogProc(HWND, UINT, WPARAM, LPARAM) {
    // The object's own procedure has seen the message first.
    return FALSE;
}

void CComboBox::GetLBText(int index, std::u16string& text) const {
    const LRESULT n = SendMessage(CB_GETLBTEXTLEN, WPARAM(INT_PTR(index)));
    if (n == CB_ERR || n < 0) {
        text.clear();
        return;
    }
    text.assign(std::size_t(n) + 1, u'\0');
    const LRESULT got =
        SendMessage(CB_GETLBTEXT, WPARAM(INT_PTR(index)), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got < 0 ? 0 : std::size_t(got));
}

HIMAGELIST CComboBoxEx::SetImageList(CImageList* images) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(CBEM_SETIMAGELIST, 0,
                    reinterpret_cast<LPARAM>(images != nullptr ? images->m_hImageList : nullptr)));
}

BOOL CBitmap::LoadBitmap(UINT id) {
    return Attach(LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(WORD(id))));
}

BOOL CBitmap::Attach(HBITMAP bitmap) {
    if (m_hObject != nullptr || bitmap == nullptr)
        return FALSE;
    m_hObject = bitmap;
    return TRUE;
}

HBITMAP CBitmap::Detach() {
    HBITMAP b = m_hObject;
    m_hObject = nullptr;
    return b;
}

BOOL CBitmap::DeleteObject() {
    if (m_hObject == nullptr)
        return FALSE;
    const BOOL done = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return done;
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    if (m_hImageList != nullptr)
        return FALSE;
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr ? TRUE : FALSE;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
    return ImageList_AddMasked(m_hImageList, bitmap != nullptr ? bitmap->m_hObject : nullptr, mask);
}

BOOL CImageList::DeleteImageList() {
    if (m_hImageList == nullptr)
        return FALSE;
    const BOOL done = ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return done;
}
