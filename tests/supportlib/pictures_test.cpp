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
        const fs::path file = dir / "window.png";
        ASSERT_TRUE(SaveWindowImage(c.window, Utf8ToWide(file.string()).c_str()));
        Image image;
        ASSERT_TRUE(ReadPng(file, image));
        ASSERT_EQ(image.width, png_uint_32(c.width));
        ASSERT_EQ(image.height, png_uint_32(c.height));
        int differences = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const png_byte* p = &image.rgb[(std::size_t(y) * image.width + x) * 3];
                differences +=
                    RGB(p[0], p[1], p[2]) != GetWindowPixel(top, c.left + x, c.top + y) ? 1 : 0;
            }
        EXPECT_EQ(differences, 0);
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

} // namespace
