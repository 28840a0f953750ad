// Painting: device contexts over the pixel surfaces of windows, brushes,
// fonts and text, as the host's graphics interface offers them.
//
// Every top-level window owns a surface of 32-bit pixels; its child windows
// paint into the part of it they cover, as they would on a screen. A device
// context of a window draws in the window's client coordinates and is clipped
// to the window and its ancestors. Text is rasterised with FreeType from the
// fonts fontconfig finds: a LOGFONT's face name, weight and slant pick a real
// face, and a face the machine lacks falls back to fontconfig's best match.
//
// The display has no screen here: its resolution is a host setting, the
// dots per inch in $CADHOST_DPI (default 96), read whenever it is asked for.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/wintypes.h"

#include <cstdint>
#include <string>

struct HDC__;
using HDC = HDC__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

// System colours.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
COLORREF GetSysColor(int index);
// A brush of the system colour, owned by the system; deleting it does nothing.
HBRUSH GetSysColorBrush(int index);

// Stock objects, owned by the system.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int which);

HBRUSH CreateSolidBrush(COLORREF colour);

// Fonts.
inline constexpr int LF_FACESIZE = 32;
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE DEFAULT_CHARSET = 1;

struct LOGFONTW {
    LONG lfHeight; // < 0: character height, > 0: cell height, 0: a default
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
// For a font, fills a LOGFONTW (when size allows) and answers its size.
int GetFontObject(HFONT font, int size, void* out);
// The brush's colour; false for a hollow or unknown brush.
bool GetBrushColor(HBRUSH brush, COLORREF* colour);

BOOL DeleteObject(HGDIOBJ object);
inline BOOL DeleteObject(HFONT font) {
    return DeleteObject(reinterpret_cast<HGDIOBJ>(font));
}
inline BOOL DeleteObject(HBRUSH brush) {
    return DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
}

// Device contexts.
// "DISPLAY" answers questions about the display; what it draws goes nowhere.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
BOOL DeleteDC(HDC dc);
// A context on the window's client area.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase; // true when the background still needs erasing
    RECT rcPaint;
};
// Sends WM_ERASEBKGND first when the window was invalidated with erase;
// validates the window.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
int GetDeviceCaps(HDC dc, int index);
// The display's resolution in dots per inch.
int DisplayDpi();

// Saved states are numbered from 1; RestoreDC with -1 restores the last.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
// Answers the object of that kind that was selected before (fonts, brushes).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
inline constexpr UINT OBJ_BRUSH = 2;
inline constexpr UINT OBJ_FONT = 6;

// Moves the context's origin: 0, 0 of the context is x, y of the window's
// client area. Saved and restored with the rest of the state.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* before);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* before);

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

// The brush may also be a system colour plus one, as in a window class.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);

// DrawText formats. Format 0 is left-aligned, from the top, clipped to the
// rectangle; a line break in the text starts a new line.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
// count -1: up to the terminating zero. Without DT_NOPREFIX an '&' is not
// drawn ("&&" draws one). Answers the height of the text drawn.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmAveCharWidth;
    LONG tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
};
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// The family name of the face the selected font was realised with: the
// face the machine really has, which for a missing face is the fallback.
int GetTextFaceW(HDC dc, int size, LPWSTR face);
// The file of that face.
std::string GetTextFaceFile(HDC dc);

// Writes the window's part of its surface as a PNG file (8-bit RGB).
BOOL SaveWindowImage(HWND hwnd, LPCWSTR pngPath);
// The pixel at x, y of the window's client area as its surface holds it;
// CLR_INVALID outside the window.
COLORREF GetWindowPixel(HWND hwnd, int x, int y);
