// Bitmaps and image lists of the host's graphics interface, kept in memory:
// what a dialog needs to load its pictures from a module and hand them to a
// control. Handles are opaque numbers; a deleted handle is simply unknown.
#pragma once

#include "platform/ui/wintypes.h"

#include <cstdint>

struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

inline constexpr DWORD BI_RGB = 0;

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: bottom row first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

// A bitmap resource of the module: a packed 24-bit (or 32-bit) uncompressed
// device-independent bitmap. Null when there is no such resource or its data
// is not such a bitmap.
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
// A 24-bit bitmap of the given size, filled with one colour.
HBITMAP CreateSolidBitmap(int width, int height, COLORREF colour);
BOOL DeleteObject(HGDIOBJ object);
inline BOOL DeleteObject(HBITMAP bitmap) {
    return DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
}
// For a bitmap, fills a BITMAP (bmBits null: the pixels are read with
// GetBitmapPixel) and answers its size; 0 for an unknown handle.
int GetObjectW(HGDIOBJ object, int size, void* out);
inline int GetObjectW(HBITMAP bitmap, int size, void* out) {
    return GetObjectW(reinterpret_cast<HGDIOBJ>(bitmap), size, out);
}
// The colour at x, y (top row 0); CLR_INVALID outside the bitmap.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF GetBitmapPixel(HBITMAP bitmap, int x, int y);
BOOL SetBitmapPixel(HBITMAP bitmap, int x, int y, COLORREF colour);

// Image lists: images of one size side by side in an image bitmap, with a
// monochrome mask bitmap beside it (white: transparent).
inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR24 = 0x0018;

struct IMAGEINFO {
    HBITMAP hbmImage;
    HBITMAP hbmMask;
    int Unused1;
    int Unused2;
    RECT rcImage;
};

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Adds the bitmap as one image per cx pixels of its width. Pixels of the
// mask colour become transparent in the mask and black in the image. The
// index of the first new image, or -1.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
// The list's image and mask bitmaps (owned by the list) and where image
// index lies in them.
BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info);
