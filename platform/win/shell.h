// Opening a document with the desktop's opener.
//
// The opener is a host setting: the program named by $CADHOST_OPENER (default
// xdg-open). It is started with an argument vector - the opener, then the
// path - never through a shell, so nothing in the path is interpreted. The
// call waits for the opener to hand the file on and return, as xdg-open does.
#pragma once

#include "platform/base/windef.h"

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;

// Results of ShellExecuteW at or below 32 are errors.
inline constexpr int SE_ERR_FNF = 2;
inline constexpr int SE_ERR_PNF = 3;
inline constexpr int SE_ERR_ACCESSDENIED = 5;
inline constexpr int SE_ERR_OOM = 8;
inline constexpr int SE_ERR_NOASSOC = 31;

// A file that starts with a URL scheme ("https:", "mailto:") is a URL: it is
// handed to the opener as it is, without looking for a file of that name.
// The show command reaches the opener as $CADHOST_SHOW (a number), so an
// opener that can start its window minimised may do so.
//
// Only the verb "open" (or none) is known. The parameters must be empty:
// the opener takes one document. The working directory, when given, is
// where the opener starts. Returns a value above 32 when the opener ran and
// reported success (exit status 0).
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, int show);
