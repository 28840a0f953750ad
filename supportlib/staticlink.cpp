/*
 * Makes a static control act as a link. PreSubclassWindow runs when the window is attached and
 * prepares the style, underlined font, hand cursor and tool tip; after that the message handlers
 * keep two flags, hover and visited, from which CtlColor picks the text colour at each paint. The
 * colour and URL setters only store their values, so a new colour shows at the next repaint.
 */
#include "supportlib/staticlink.h"

#include "platform/win/shell.h"

#include <cstdint>

const UINT CQvMfcStaticLink::HYPERLINK_EVENT = 1125;
// PreSubclassWindow adds the tool under this id and SetTootTipText finds it by the same one, so
// the two must agree.
const int CQvMfcStaticLink::m_iToolTipCtrl = 1001;

BEGIN_MESSAGE_MAP(CQvMfcStaticLink, CStatic)
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_CONTROL_REFLECT(STN_CLICKED, OnClicked)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CQvMfcStaticLink::CQvMfcStaticLink() = default;

CQvMfcStaticLink::~CQvMfcStaticLink() = default;

void CQvMfcStaticLink::SetLinkText(const CString& text) {
    m_strLinkText = text;
    // Without a window the text is only stored; PreSubclassWindow shows it later if the control
    // has no text of its own.
    if (m_hWnd != nullptr)
        SetWindowText(text);
}

CString CQvMfcStaticLink::GetLinkText() const {
    return m_strLinkText;
}

void CQvMfcStaticLink::SetLinkUrl(const CString& url) {
    m_strLinkUrl = url;
}

CString CQvMfcStaticLink::GetLinkUrl() const {
    return m_strLinkUrl;
}

bool CQvMfcStaticLink::GoToLinkUrl(const CString& url) {
    HINSTANCE result =
        ShellExecuteW(nullptr, u"open", url.c_str(), nullptr, nullptr, SW_SHOWMINIMIZED);
    // ShellExecute signals success by a value above 32, not by a real handle: 2, file not found,
    // gives false.
    return reinterpret_cast<std::intptr_t>(result) > 32;
}

void CQvMfcStaticLink::SetLinkColor(COLORREF colour) {
    m_crLinkColor = colour;
}

void CQvMfcStaticLink::SetHoverColor(COLORREF colour) {
    m_crHoverColor = colour;
}

void CQvMfcStaticLink::SetVisitedColor(COLORREF colour) {
    m_crVisitedColor = colour;
}

void CQvMfcStaticLink::SetFireChild(int fire) {
    m_bFireChild = fire != 0;
}

void CQvMfcStaticLink::ActiveToolTip(int active) {
    m_bToolTipActive = active != 0;
}

void CQvMfcStaticLink::SetTootTipText(LPCWSTR text) {
    if (m_bToolTipActive)
        m_ToolTip.UpdateTipText(text, this, UINT_PTR(m_iToolTipCtrl));
}

// The colour goes straight to the tool tip window and is not stored, so PreSubclassWindow must
// have created that window first.
void CQvMfcStaticLink::SetToolTipTextColor(COLORREF colour) {
    m_ToolTip.SendMessage(TTM_SETTIPTEXTCOLOR, WPARAM(colour));
}

void CQvMfcStaticLink::SetToolTipBgColor(COLORREF colour) {
    m_ToolTip.SendMessage(TTM_SETTIPBKCOLOR, WPARAM(colour));
}

BOOL CQvMfcStaticLink::PreTranslateMessage(MSG* msg) {
    m_ToolTip.RelayEvent(msg);
    return CStatic::PreTranslateMessage(msg);
}

BOOL CQvMfcStaticLink::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return CStatic::OnNotify(wParam, lParam, result);
}

void CQvMfcStaticLink::PreSubclassWindow() {
    // Clicks are reported only by a static control that asks for them.
    ModifyStyle(0, SS_NOTIFY);

    CString text;
    GetWindowText(text);
    if (text.empty())
        SetWindowText(m_strLinkText);

    // A control on a dialog has the dialog's font; one without any font
    // takes the font the system gives controls.
    LOGFONTW lf{};
    auto current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (current == nullptr)
        current = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    GetFontObject(current, int(sizeof lf), &lf);
    lf.lfUnderline = TRUE;
    // A CFont that still owns a handle cannot take another, so the old one goes first.
    m_UnderlineFont.DeleteObject();
    m_UnderlineFont.CreateFontIndirect(&lf);

    m_hCursorHand = LoadCursorW(nullptr, IDC_HAND);

    // The control does not copy the font; m_UnderlineFont has to outlive its use by the window.
    CStatic::SetFont(&m_UnderlineFont, TRUE);

    CStatic::PreSubclassWindow();

    RECT client{};
    GetClientRect(&client);
    m_ToolTip.Create(this, TTS_ALWAYSTIP);
    m_ToolTip.AddTool(this, u"", &client, UINT_PTR(m_iToolTipCtrl));
    m_ToolTip.ShowWindow(SW_HIDE);
}

HBRUSH CQvMfcStaticLink::CtlColor(CDC* dc, UINT) {
    // Hover outranks visited: a clicked link takes its visited colour once the pointer leaves.
    if (m_bHover)
        dc->SetTextColor(m_crHoverColor);
    else if (m_bVisited)
        dc->SetTextColor(m_crVisitedColor);
    else
        dc->SetTextColor(m_crLinkColor);
    dc->SetBkMode(TRANSPARENT);
    // The parent's background shows through.
    return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void CQvMfcStaticLink::OnMouseMove(UINT flags, CPoint point) {
    CStatic::OnMouseMove(flags, point);
    if (!m_bHover) {
        // Set before the redraw, which paints at once and reads the flag in CtlColor.
        m_bHover = true;
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        // Holding the capture is how leaving the control is noticed.
        SetCapture();
        return;
    }
    // Under capture, moves outside arrive too, with coordinates beyond the client area. In a
    // control 100 wide, x = 99 is inside, while 100 and -1 are outside.
    RECT client{};
    GetClientRect(&client);
    const bool inside = point.x >= client.left && point.x < client.right && point.y >= client.top &&
                        point.y < client.bottom;
    if (inside)
        return;
    m_bHover = false;
    ReleaseCapture();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

BOOL CQvMfcStaticLink::OnSetCursor(CWnd*, UINT, UINT) {
    ::SetCursor(m_hCursorHand);
    // TRUE ends the handling, so the default cursor does not replace the hand.
    return TRUE;
}

void CQvMfcStaticLink::OnClicked() {
    if (m_bFireChild) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(HYPERLINK_EVENT, WPARAM(GetDlgCtrlID()), 0);
    } else {
        // The result is not examined: a link that cannot be opened stays
        // a link.
        ShellExecuteW(nullptr, u"open", m_strLinkUrl.c_str(), nullptr, nullptr, SW_SHOWMINIMIZED);
    }
    m_bVisited = true;
    Invalidate(TRUE);
}
