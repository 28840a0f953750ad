// A window's picture as a PNG file holds exactly the pixels of its surface.
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <png.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Image {
    png_uint_32 width = 0, height = 0;
    std::vector<png_byte> rgb;
};

bool ReadPng(const fs::path& path, Image& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

// Saves the window's picture to file and counts its pixels that differ from
// those of the top window's surface from (left, top) on.
void ExpectPictureOfSurface(HWND window, const fs::path& file, HWND top, int left, int topRow,
                            int width, int height) {
    ASSERT_TRUE(SaveWindowImage(window, Utf8ToWide(file.string()).c_str()));
    Image image;
    ASSERT_TRUE(ReadPng(file, image));
    ASSERT_EQ(image.width, png_uint_32(width));
    ASSERT_EQ(image.height, png_uint_32(height));
    int differences = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const png_byte* p = &image.rgb[(std::size_t(y) * image.width + x) * 3];
            differences +=
                RGB(p[0], p[1], p[2]) != GetWindowPixel(top, left + x, topRow + y) ? 1 : 0;
        }
    EXPECT_EQ(differences, 0) << width << " x " << height;
}

TEST(Pictures, APngOfAWindowHoldsItsPixels) {
    HWND top = CreateWindowExW(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 10, 10, 60, 30,
                               nullptr, 0, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"Static", u"Hi", WS_CHILD | WS_VISIBLE, 20, 5, 30, 20, top, 1,
                                 nullptr, nullptr);
    UpdateWindow(top);
    HDC dc = GetDC(top);
    SetPixel(dc, 0, 0, RGB(1, 2, 3));
    SetPixel(dc, 59, 29, RGB(200, 100, 50));
    ReleaseDC(top, dc);

    const fs::path dir = fs::temp_directory_path() / ("qvpictures-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        HWND window;
        int left, top, width, height; // in the dialog's client area
    };
    for (const Case& c : {Case{top, 0, 0, 60, 30}, Case{child, 20, 5, 30, 20}}) {
        ExpectPictureOfSurface(c.window, dir / "window.png", top, c.left, c.top, c.width, c.height);
    }
    // The two pixels set, and the face colour of the dialog around them.
    EXPECT_EQ(GetWindowPixel(top, 0, 0), RGB(1, 2, 3));
    EXPECT_EQ(GetWindowPixel(top, 59, 29), RGB(200, 100, 50));
    EXPECT_EQ(GetWindowPixel(top, 5, 20), RGB(240, 240, 240));
    EXPECT_FALSE(SaveWindowImage(top, Utf8ToWide((dir / "no" / "such.png").string()).c_str()));
    EXPECT_FALSE(fs::exists(dir / "no"));
    fs::remove_all(dir);
    DestroyWindow(top);
}

// Pictures are written in bands of rows, one a core: every size keeps every
// pixel, whether the picture is one band or many, its rows of one pixel or
// many, its colours runs or noise that no filter makes smaller.
TEST(Pictures, APngOfAnySizeHoldsEveryPixelOfItsSurface) {
    const fs::path dir = fs::temp_directory_path() / ("qvbands-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        int width, height;
        bool noise;
    };
    std::uint32_t seed = 12345;
    for (const Case& c :
         {Case{1, 1, true}, Case{1, 700, true}, Case{700, 1, true}, Case{33, 63, true},
          Case{641, 481, true}, Case{800, 600, false}, Case{97, 2049, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        HWND top = CreateWindowExW(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, c.width,
                                   c.height, nullptr, 0, nullptr, nullptr);
        UpdateWindow(top);
        WINDOWSURFACE s{};
        ASSERT_TRUE(GetWindowSurface(top, &s));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Runs: a few colours in stripes, with the odd pixel apart.
                const std::uint32_t run = (x / 7 + y / 5) % 3 == 0 ? 0x204080u : 0xf0f0f0u;
                const std::uint32_t p = c.noise ? seed >> 8 : (seed % 97 == 0 ? seed >> 8 : run);
                s.pixels[std::size_t(y + s.origin.y) * std::size_t(s.width) +
                         std::size_t(x + s.origin.x)] = p & 0xffffffu;
            }
        ExpectPictureOfSurface(top, dir / "bands.png", top, 0, 0, c.width, c.height);
        DestroyWindow(top);
    }
    fs::remove_all(dir);
}

} // namespace
