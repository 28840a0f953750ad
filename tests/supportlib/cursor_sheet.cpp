// Draws the support library's cursors, and the system's hand and arrow, as
// one PNG picture to look at: each cursor as loaded (LoadCursorW, then
// GetIconInfo), magnified, over a chequered background that shows which
// pixels are transparent, with its hot spot marked in red.
//   qvaclib_cursor_sheet QvAcLib17.dll OUT.png
#include "platform/ui/cursor.h"
#include "platform/win/winstr.h"
#include "supportlib/uilibresources.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace {

// Cursors are taken apart into their mask bits and painted side by side into one RGB buffer, which
// libpng then writes to disk. Main loads the library, sizes the sheet for cells of 32 by 32 cursor
// pixels and calls Draw once per cursor. A cursor that fails leaves its cell in the background
// grey and the rest are still drawn, but the exit status becomes 1.
constexpr int kScale = 8;
constexpr int kGap = 8;

struct Picture {
    int width, height;
    std::vector<unsigned char> rgb;
    void set(int x, int y, unsigned char r, unsigned char g, unsigned char b) {
        // Three bytes per pixel, rows without padding: in a picture 100 wide, pixel (2, 1) starts
        // at byte (100 + 2) * 3 = 306. The coordinates must lie inside the picture.
        unsigned char* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

bool Draw(Picture& sheet, int left, HCURSOR cursor) {
    ICONINFO info{};
    if (!GetIconInfo(cursor, &info))
        return false;
    BITMAP bm{};
    GetObjectW(info.hbmMask, int(sizeof bm), &bm);
    // The mask is read as a monochrome cursor's: AND bits in the upper half, XOR bits in the
    // lower. A 32 by 64 bitmap is thus a 32 by 32 cursor.
    const int w = bm.bmWidth, h = bm.bmHeight / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool andBit = GetBitmapPixel(info.hbmMask, x, y) != 0;
            const bool xorBit = GetBitmapPixel(info.hbmMask, x, h + y) != 0;
            for (int sy = 0; sy < kScale; ++sy)
                for (int sx = 0; sx < kScale; ++sx) {
                    const int px = left + x * kScale + sx, py = kGap + y * kScale + sy;
                    // Marks only the inner 4 by 4 block of the magnified pixel, sx and sy from 2
                    // to 5, so its own colour stays visible around the red.
                    const bool hot = DWORD(x) == info.xHotspot && DWORD(y) == info.yHotspot &&
                                     sx > 1 && sx < kScale - 2 && sy > 1 && sy < kScale - 2;
                    if (hot)
                        sheet.set(px, py, 230, 0, 0);
                    else if (!andBit)
                        sheet.set(px, py, xorBit ? 255 : 0, xorBit ? 255 : 0, xorBit ? 255 : 0);
                    else if (xorBit)
                        sheet.set(px, py, 0, 0, 160); // inverts the screen
                    else {
                        // The chequer alternates per cursor pixel, so single transparent pixels
                        // can be counted.
                        const unsigned char c = ((x + y) % 2) != 0 ? 150 : 170;
                        sheet.set(px, py, c - 10, c, c - 10);
                    }
                }
        }
    // GetIconInfo creates this bitmap for the caller, who has to delete it.
    DeleteObject(info.hbmMask);
    return true;
}

bool WritePng(const Picture& p, const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this point, so a failure in any call below ends
    // in this cleanup too.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y)
        png_write_row(png, &p.rgb[std::size_t(y) * std::size_t(p.width) * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only on closing, so a full disk can show up as late as
    // here.
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s QvAcLib17.dll OUT.png\n", argv[0]);
        return 2;
    }
    HMODULE library = LoadLibraryW(Utf8ToWide(argv[1]).c_str());
    if (library == nullptr) {
        std::fprintf(stderr, "%s does not load\n", argv[1]);
        return 1;
    }
    CQvUiLibResources* resources = CQvUiLibResources::GetInstance();
    const HCURSOR cursors[] = {resources->getOrbitCursor(), resources->getPanCursor(),
                               resources->getZoomCursor(), LoadCursorW(nullptr, IDC_HAND),
                               LoadCursorW(nullptr, IDC_ARROW)};
    // 32 * 8 + 8 = 264 pixels per cell; five cursors make the sheet 8 + 5 * 264 = 1328 wide and
    // 256 + 16 = 272 high.
    const int cell = 32 * kScale + kGap;
    Picture sheet{kGap + int(std::size(cursors)) * cell, 32 * kScale + 2 * kGap, {}};
    sheet.rgb.assign(std::size_t(sheet.width) * std::size_t(sheet.height) * 3, 60);
    int status = 0;
    for (std::size_t i = 0; i < std::size(cursors); ++i)
        if (!Draw(sheet, kGap + int(i) * cell, cursors[i])) {
            std::fprintf(stderr, "cursor %zu did not load\n", i + 1);
            status = 1;
        }
    if (!WritePng(sheet, argv[2])) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        status = 1;
    }
    // Released last, after the cursors obtained from the library have been drawn.
    FreeLibrary(library);
    return status;
}
