/*
 * Paints a static control entirely by itself: OnPaint fills the client area, then draws the
 * window's text with the stored colours and font. The setters only store and do not redraw. The
 * font belongs to this object, so SetFont deletes the previous one and the destructor the last.
 */
#include "supportlib/statictext.h"

BEGIN_MESSAGE_MAP(CQvMfcStaticText, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

CQvMfcStaticText::CQvMfcStaticText() : m_crBgColor(GetSysColor(COLOR_BTNFACE)) {}

CQvMfcStaticText::~CQvMfcStaticText() {
    delete m_pFont;
}

void CQvMfcStaticText::SetTextColor(COLORREF colour) {
    m_crTextColor = colour;
}

COLORREF CQvMfcStaticText::GetTextColor() const {
    return m_crTextColor;
}

void CQvMfcStaticText::SetBgColor(COLORREF colour) {
    m_crBgColor = colour;
}

COLORREF CQvMfcStaticText::GetBgColor() const {
    return m_crBgColor;
}

void CQvMfcStaticText::SetFont(int pointSize, int weight, BYTE italic, BYTE underline,
                               BYTE strikeOut, LPCWSTR faceName) {
    CDC display;
    display.CreateDC(u"DISPLAY", nullptr, nullptr, nullptr);
    const int dpi = display.GetDeviceCaps(LOGPIXELSY);
    display.DeleteDC();
    // A point is 1/72 inch: 12 points at 96 dpi give 16 pixels, passed on as -16.
    const int height = MulDiv(pointSize, dpi, 72);

    delete m_pFont;
    m_pFont = new CFont;
    // A negative height asks for the character height, not the cell height.
    m_pFont->CreateFont(-height, 0, 0, 0, weight, italic, underline, strikeOut, DEFAULT_CHARSET, 0,
                        0, 0, 0, faceName);
}

void CQvMfcStaticText::PreSubclassWindow() {
    ModifyStyle(0, SS_NOTIFY);
    CStatic::PreSubclassWindow();
}

void CQvMfcStaticText::OnPaint() {
    CPaintDC dc(this);
    const int saved = dc.SaveDC();

    CString text;
    GetWindowText(text);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(&client, m_crBgColor);

    dc.SetTextColor(m_crTextColor);
    dc.SetBkMode(TRANSPARENT);

    // Until SetFont is called there is no font here, and the text is drawn in the one the device
    // context already has.
    if (m_pFont != nullptr) {
        CFont* before = dc.SelectObject(m_pFont);
        dc.DrawText(text, &client, 0);
        dc.SelectObject(before);
    } else {
        dc.DrawText(text, &client, 0);
    }

    dc.RestoreDC(saved);
}
