/*
 * Keeps bitmaps and image lists as plain pixel arrays in two tables, with running numbers handed
 * out as their handles. One mutex guards both tables and the number counter. Bitmaps come from DIB
 * resources or from a solid fill; an image list holds its pictures side by side in strips that are
 * themselves entries of the bitmap table, so a strip's handle works with the pixel functions too.
 * GetObjectW and DeleteObject look among the bitmaps first and pass other handles on to the font
 * and brush code.
 */
#include "platform/ui/gdi.h"

#include "platform/ui/paint.h"
#include "platform/ui/resource.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Rows follow one another without padding, so pixel (x, y) is at y * width + x and pixels holds
// width * height entries.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels; // top row first
};

// The list owns both strips. Each is count * cx wide and cy high; mask stays null unless the list
// was created with ILC_MASK.
struct ImageList {
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    int count = 0;
    HBITMAP image = nullptr;
    HBITMAP mask = nullptr;
};

// The mutex is not recursive: helpers ending in Locked expect the caller to hold it and must not
// take it themselves.
std::mutex& GdiLock() {
    static std::mutex m;
    return m;
}

// Both tables draw from this counter, so a number never names a bitmap and a list at once. It
// starts above zero, which keeps a null handle from matching an entry.
std::uintptr_t g_nextHandle = 0x10;

// Kept for the whole run so that late destructors of modules may still
// release their handles.
std::map<std::uintptr_t, Bitmap>& Bitmaps() {
    static auto* t = new std::map<std::uintptr_t, Bitmap>;
    return *t;
}
std::map<std::uintptr_t, ImageList>& ImageLists() {
    static auto* t = new std::map<std::uintptr_t, ImageList>;
    return *t;
}

std::uintptr_t Key(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

HBITMAP NewBitmapLocked(Bitmap b) {
    const std::uintptr_t key = g_nextHandle++;
    Bitmaps().emplace(key, std::move(b));
    return reinterpret_cast<HBITMAP>(key);
}

// The pointer is good only while the lock is held. Adding other bitmaps does not move the entry,
// but erasing it ends its life.
Bitmap* FindBitmapLocked(HBITMAP handle) {
    auto it = Bitmaps().find(Key(handle));
    return it == Bitmaps().end() ? nullptr : &it->second;
}

ImageList* FindListLocked(HIMAGELIST handle) {
    auto it = ImageLists().find(Key(handle));
    return it == ImageLists().end() ? nullptr : &it->second;
}

template <class T> T ReadLE(const BYTE* p) {
    T v{};
    std::memcpy(&v, p, sizeof v); // the resource data is little-endian, as this host is
    return v;
}

// A packed DIB: header, then rows. Only uncompressed 24- and 32-bit data.
bool ParseDib(const BYTE* data, DWORD size, Bitmap& out) {
    if (data == nullptr || size < sizeof(BITMAPINFOHEADER))
        return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, data, sizeof h);
    // Longer headers are accepted because the rows are found through biSize. Checking biSize
    // against size also keeps the subtraction below from wrapping around.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size || h.biPlanes != 1 ||
        h.biCompression != BI_RGB || (h.biBitCount != 24 && h.biBitCount != 32))
        return false;
    // The lower bound on biHeight makes the negation below free of overflow.
    if (h.biWidth <= 0 || h.biWidth > 16384 || h.biHeight == 0 || h.biHeight > 16384 ||
        h.biHeight < -16384)
        return false;
    const bool bottomUp = h.biHeight > 0;
    const int width = h.biWidth;
    const int height = bottomUp ? h.biHeight : -h.biHeight;
    const std::size_t bytesPerPixel = h.biBitCount / 8u;
    // Stored rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, so the
    // stride is 16.
    const std::size_t stride = (std::size_t(width) * bytesPerPixel + 3) & ~std::size_t(3);
    // Counts the whole rows that fit after the header, so data cut short is refused before any
    // pixel is read.
    if ((size - h.biSize) / stride < std::size_t(height))
        return false;
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * std::size_t(height), 0);
    const BYTE* bits = data + h.biSize;
    for (int row = 0; row < height; ++row) {
        // A positive height means the last row is stored first: with height 3, output row 0 reads
        // stored row 2.
        const BYTE* src = bits + stride * std::size_t(bottomUp ? height - 1 - row : row);
        for (int x = 0; x < width; ++x) {
            const BYTE* px = src + std::size_t(x) * bytesPerPixel;
            // The file order is blue, green, red; the fourth byte of 32-bit pixels is dropped.
            out.pixels[std::size_t(row) * std::size_t(width) + std::size_t(x)] =
                RGB(px[2], px[1], px[0]);
        }
    }
    return true;
}

} // namespace

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
    HRSRC res = FindResourceW(module, name, RT_BITMAP);
    if (res == nullptr)
        return nullptr;
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
    Bitmap b;
    if (!ParseDib(data, SizeofResource(module, res), b))
        return nullptr;
    std::lock_guard<std::mutex> lock(GdiLock());
    return NewBitmapLocked(std::move(b));
}

HBITMAP CreateSolidBitmap(int width, int height, COLORREF colour) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    Bitmap b;
    b.width = width;
    b.height = height;
    b.pixels.assign(std::size_t(width) * std::size_t(height), colour);
    std::lock_guard<std::mutex> lock(GdiLock());
    return NewBitmapLocked(std::move(b));
}

// Fonts and brushes (paint.cpp).
bool DeletePaintObject(HGDIOBJ object);

BOOL DeleteObject(HGDIOBJ object) {
    {
        // The inner scope releases the lock before the fonts and brushes are tried.
        std::lock_guard<std::mutex> lock(GdiLock());
        if (Bitmaps().erase(Key(object)) > 0)
            return TRUE;
    }
    return DeletePaintObject(object) ? TRUE : FALSE;
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
    std::lock_guard<std::mutex> lock(GdiLock());
    const Bitmap* b = FindBitmapLocked(reinterpret_cast<HBITMAP>(object));
    // This call runs with the lock held, so it must not come back into a function here that takes
    // it.
    if (b == nullptr)
        return GetFontObject(reinterpret_cast<HFONT>(object), size, out);
    // A null buffer asks for the size needed.
    if (out == nullptr)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP)))
        return 0;
    BITMAP info{};
    info.bmWidth = b->width;
    info.bmHeight = b->height;
    // Describes 24-bit rows padded to 4 bytes, whatever depth the bitmap was loaded from.
    info.bmWidthBytes = LONG((b->width * 3 + 3) & ~3);
    info.bmPlanes = 1;
    info.bmBitsPixel = 24;
    std::memcpy(out, &info, sizeof info);
    return int(sizeof(BITMAP));
}

COLORREF GetBitmapPixel(HBITMAP bitmap, int x, int y) {
    std::lock_guard<std::mutex> lock(GdiLock());
    const Bitmap* b = FindBitmapLocked(bitmap);
    if (b == nullptr || x < 0 || y < 0 || x >= b->width || y >= b->height)
        return CLR_INVALID;
    return b->pixels[std::size_t(y) * std::size_t(b->width) + std::size_t(x)];
}

BOOL SetBitmapPixel(HBITMAP bitmap, int x, int y, COLORREF colour) {
    std::lock_guard<std::mutex> lock(GdiLock());
    Bitmap* b = FindBitmapLocked(bitmap);
    if (b == nullptr || x < 0 || y < 0 || x >= b->width || y >= b->height)
        return FALSE;
    b->pixels[std::size_t(y) * std::size_t(b->width) + std::size_t(x)] = colour;
    return TRUE;
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    // initial and grow are only checked for being non-negative; they reserve nothing.
    if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024 || initial < 0 || grow < 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(GdiLock());
    ImageList list;
    list.cx = cx;
    list.cy = cy;
    list.flags = flags;
    // The strips grow as images arrive; they start with no columns at all.
    list.image = NewBitmapLocked(Bitmap{0, cy, {}});
    if ((flags & ILC_MASK) != 0)
        list.mask = NewBitmapLocked(Bitmap{0, cy, {}});
    const std::uintptr_t key = g_nextHandle++;
    ImageLists().emplace(key, list);
    return reinterpret_cast<HIMAGELIST>(key);
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    std::lock_guard<std::mutex> lock(GdiLock());
    auto it = ImageLists().find(Key(handle));
    if (it == ImageLists().end())
        return FALSE;
    // The strips go with the list, so handles obtained from ImageList_GetImageInfo stop working. A
    // null mask has key 0, which erases nothing.
    Bitmaps().erase(Key(it->second.image));
    Bitmaps().erase(Key(it->second.mask));
    ImageLists().erase(it);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    std::lock_guard<std::mutex> lock(GdiLock());
    const ImageList* list = FindListLocked(handle);
    return list == nullptr ? 0 : list->count;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
    std::lock_guard<std::mutex> lock(GdiLock());
    const ImageList* list = FindListLocked(handle);
    if (list == nullptr || cx == nullptr || cy == nullptr)
        return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

// Cuts the bitmap into images of width cx, appends them and returns the index of the first, or -1
// on failure. With cx 16, a bitmap 50 wide gives 3 images and its last 2 columns are ignored; a
// list that held 2 grows from 32 to 80 columns and 2 is returned.
int ImageList_AddMasked(HIMAGELIST handle, HBITMAP bitmap, COLORREF maskColour) {
    std::lock_guard<std::mutex> lock(GdiLock());
    ImageList* list = FindListLocked(handle);
    const Bitmap* src = FindBitmapLocked(bitmap);
    if (list == nullptr || src == nullptr || src->width < list->cx)
        return -1;
    const int added = src->width / list->cx;
    Bitmap& image = *FindBitmapLocked(list->image);
    Bitmap* mask = list->mask != nullptr ? FindBitmapLocked(list->mask) : nullptr;
    const int oldWidth = image.width;
    const int newWidth = oldWidth + added * list->cx;
    // A wider strip shifts the start of every row after the first, so the old pixels are copied
    // row by row into a new array. The strip's handle stays the same.
    auto widen = [&](Bitmap& strip, COLORREF fill) {
        std::vector<COLORREF> pixels(std::size_t(newWidth) * std::size_t(list->cy), fill);
        for (int y = 0; y < list->cy; ++y)
            for (int x = 0; x < oldWidth; ++x)
                pixels[std::size_t(y) * std::size_t(newWidth) + std::size_t(x)] =
                    strip.pixels[std::size_t(y) * std::size_t(oldWidth) + std::size_t(x)];
        strip.pixels.swap(pixels);
        strip.width = newWidth;
    };
    widen(image, RGB(0, 0, 0));
    if (mask != nullptr)
        widen(*mask, RGB(0, 0, 0));
    for (int y = 0; y < list->cy; ++y) {
        for (int x = 0; x < added * list->cx; ++x) {
            // Rows below a source shorter than cy count as black, and become transparent if black
            // is the mask colour. Rows beyond cy are not read.
            COLORREF c = RGB(0, 0, 0);
            if (y < src->height)
                c = src->pixels[std::size_t(y) * std::size_t(src->width) + std::size_t(x)];
            const bool transparent = mask != nullptr && c == maskColour;
            const std::size_t at =
                std::size_t(y) * std::size_t(newWidth) + std::size_t(oldWidth) + std::size_t(x);
            // A transparent pixel is black in the image and white in the mask, so ANDing the mask
            // and then ORing the image leaves the background there. Without a mask the colour is
            // kept as it is.
            image.pixels[at] = transparent ? RGB(0, 0, 0) : c;
            if (mask != nullptr)
                mask->pixels[at] = transparent ? RGB(255, 255, 255) : RGB(0, 0, 0);
        }
    }
    const int first = list->count;
    list->count += added;
    return first;
}

BOOL ImageList_GetImageInfo(HIMAGELIST handle, int index, IMAGEINFO* info) {
    std::lock_guard<std::mutex> lock(GdiLock());
    const ImageList* list = FindListLocked(handle);
    if (list == nullptr || info == nullptr || index < 0 || index >= list->count)
        return FALSE;
    *info = IMAGEINFO{};
    // The handles still belong to the list. The rectangle's right edge is exclusive: index 2 with
    // cx 16 covers columns 32 to 47.
    info->hbmImage = list->image;
    info->hbmMask = list->mask;
    info->rcImage = RECT{index * list->cx, 0, (index + 1) * list->cx, list->cy};
    return TRUE;
}
