// Cursors of the host's window system: the system's shared cursors, the
// one shown now, and WM_SETCURSOR's default answer.
#pragma once

#include "platform/ui/wintypes.h"

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;

// The system cursors, by number (MAKEINTRESOURCEW).
inline constexpr WORD IDC_ARROW_ID = 32512;
inline constexpr WORD IDC_IBEAM_ID = 32513;
inline constexpr WORD IDC_WAIT_ID = 32514;
inline constexpr WORD IDC_CROSS_ID = 32515;
inline constexpr WORD IDC_HAND_ID = 32649;
#define IDC_ARROW MAKEINTRESOURCEW(IDC_ARROW_ID)
#define IDC_IBEAM MAKEINTRESOURCEW(IDC_IBEAM_ID)
#define IDC_WAIT MAKEINTRESOURCEW(IDC_WAIT_ID)
#define IDC_CROSS MAKEINTRESOURCEW(IDC_CROSS_ID)
#define IDC_HAND MAKEINTRESOURCEW(IDC_HAND_ID)

// With a null module, one of the system cursors above: the same shared
// handle on every call, never to be destroyed. Null for any other name.
HCURSOR LoadSystemCursor(LPCWSTR name);
// The cursor shown from now on (null hides it); answers the one before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
