#include "platform/ui/afxwin.h"

#include <map>
#include <memory>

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
