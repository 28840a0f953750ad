// A hyperlink for dialogs: a static control of a dialog template, subclassed,
// that draws its text underlined in the link colour, in the hover colour
// while the pointer is over it and in the visited colour once clicked. A
// click opens its URL through the shell or, in fire-to-parent mode, tells
// the parent with HYPERLINK_EVENT.
#pragma once

#include "platform/ui/afxwin.h"
#include "supportlib/qvaclib.h"

class QVACLIB_API CQvMfcStaticLink : public CStatic {
public:
    // Sent to the parent: wParam the control's dialog item id, lParam 0.
    static const UINT HYPERLINK_EVENT;

    CQvMfcStaticLink();
    ~CQvMfcStaticLink() override;

    void SetLinkText(const CString& text);
    CString GetLinkText() const;
    void SetLinkUrl(const CString& url);
    CString GetLinkUrl() const;
    // Opens the URL (not necessarily the stored one); does not mark the link
    // visited. True when the shell reported success.
    bool GoToLinkUrl(const CString& url);
    void SetLinkColor(COLORREF colour);
    void SetHoverColor(COLORREF colour);
    void SetVisitedColor(COLORREF colour);
    void SetFireChild(int fire);
    void ActiveToolTip(int active);
    // Only while the tool tip is active.
    void SetTootTipText(LPCWSTR text);
    void SetToolTipTextColor(COLORREF colour);
    void SetToolTipBgColor(COLORREF colour);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void PreSubclassWindow() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    HBRUSH CtlColor(CDC* dc, UINT kind);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnClicked();

    DECLARE_MESSAGE_MAP()

private:
    static const int m_iToolTipCtrl;

    bool m_bFireChild = false;
    CFont m_UnderlineFont;
    HCURSOR m_hCursorHand = nullptr;
    CToolTipCtrl m_ToolTip;
    bool m_bToolTipActive = false;
    bool m_bHover = false;
    bool m_bVisited = false;
    COLORREF m_crHoverColor = RGB(255, 0, 0);
    COLORREF m_crLinkColor = RGB(0, 0, 255);
    COLORREF m_crVisitedColor = RGB(5, 34, 143);
    CString m_strLinkText;
    CString m_strLinkUrl;
};
