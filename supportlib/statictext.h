// A static text of a dialog template, subclassed, that paints itself with
// its own text colour, background colour and font.
#pragma once

#include "platform/ui/afxwin.h"
#include "supportlib/qvaclib.h"

class QVACLIB_API CQvMfcStaticText : public CStatic {
public:
    CQvMfcStaticText();
    ~CQvMfcStaticText() override;

    // The colours and the font take effect at the next repaint.
    void SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const;
    void SetBgColor(COLORREF colour);
    COLORREF GetBgColor() const;
    // Point size on the display, weight, italic, underline, strike-out and
    // face name; a face the machine lacks gives the system's substitute.
    void SetFont(int pointSize, int weight, BYTE italic, BYTE underline, BYTE strikeOut,
                 LPCWSTR faceName);

protected:
    void PreSubclassWindow() override;
    void OnPaint();

    DECLARE_MESSAGE_MAP()

private:
    CFont* m_pFont = nullptr;
    COLORREF m_crBgColor;
    COLORREF m_crTextColor = RGB(0, 0, 0);
};
