// Cursors of the host's window system: loaded from a module's cursor
// resources, or the system's own (the arrow, the hand) with a null module.
//
// Resource layouts, as the resource compiler writes them:
// - RT_GROUP_CURSOR: a CURSORGROUPHEADER (reserved 0, type 2, count) and
//   count CURSORGROUPENTRY records, each naming one RT_CURSOR image by id;
// - RT_CURSOR: the hot spot (two WORDs, x then y), then a device-independent
//   bitmap of twice the cursor's height: BITMAPINFOHEADER, a two-colour
//   table, the XOR mask rows and then the AND mask rows, bottom row first,
//   each row padded to four bytes.
// A pixel with AND 1 and XOR 0 shows what is under the cursor, AND 0 shows
// the XOR colour (black or white), AND 1 and XOR 1 inverts the screen.
//
// MakeCursorImage and MakeCursorGroup compile a picture into those bytes at
// build time, so a module carries its cursors as real resource data.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wintypes.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;

inline constexpr WORD RT_CURSOR_ID = 1;
inline constexpr WORD RT_GROUP_CURSOR_ID = 12;
#define RT_CURSOR MAKEINTRESOURCEW(RT_CURSOR_ID)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(RT_GROUP_CURSOR_ID)

// System cursors, for LoadCursorW with a null module.
inline constexpr WORD OCR_NORMAL = 32512;
inline constexpr WORD OCR_HAND = 32649;
#define IDC_ARROW MAKEINTRESOURCEW(OCR_NORMAL)
#define IDC_HAND MAKEINTRESOURCEW(OCR_HAND)

#pragma pack(push, 1)
struct CURSORGROUPHEADER {
    WORD reserved; // 0
    WORD type;     // 2: cursors
    WORD count;
};
struct CURSORGROUPENTRY {
    WORD width;
    WORD height; // twice the cursor's height: both masks
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    WORD imageId; // the RT_CURSOR resource
};
#pragma pack(pop)
static_assert(sizeof(CURSORGROUPHEADER) == 6 && sizeof(CURSORGROUPENTRY) == 14);

// The cursor that the resource group names; null when the module has no
// such group or its data is not a cursor this system reads (monochrome,
// 1 to 256 pixels a side). With a null module, the system cursor of that
// number. A system cursor is loaded once and the same handle answered
// again; a module's cursor is made anew at every call. Cursors stay valid
// until the process ends and need no destruction.
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name);

// The cursor shown over the windows; a null cursor hides it. Answers the
// cursor before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

struct ICONINFO {
    BOOL fIcon; // FALSE for a cursor
    DWORD xHotspot;
    DWORD yHotspot;
    // A monochrome cursor has its AND mask in the top half of hbmMask and
    // its XOR mask in the bottom half (white: bit set), and no colour
    // bitmap. Both bitmaps belong to the caller.
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
BOOL GetIconInfo(HICON icon, ICONINFO* info);

// Watches the loads of module cursors for tests: called with the module and
// the group's name before each load; a false answer makes that load fail.
// An empty function ends the watch.
void SetCursorLoadHookForTesting(std::function<bool(HINSTANCE, LPCWSTR)> hook);

// The resource compiler's cursor layout for a square picture of N rows of N
// characters each: '.' transparent, '#' black, 'o' white, '~' inverted.
namespace cursor_resource {

constexpr std::size_t RowBytes(std::size_t n) {
    return (n + 31) / 32 * 4;
}
constexpr std::size_t ImageSize(std::size_t n) {
    return 4 + sizeof(BITMAPINFOHEADER) + 8 + 2 * RowBytes(n) * n;
}

template <std::size_t N> struct Writer {
    std::array<BYTE, ImageSize(N)> bytes{};
    std::size_t at = 0;
    constexpr void byte(std::uint32_t v) { bytes[at++] = BYTE(v & 0xFF); }
    constexpr void word(std::uint32_t v) {
        byte(v);
        byte(v >> 8);
    }
    constexpr void dword(std::uint32_t v) {
        word(v);
        word(v >> 16);
    }
};

} // namespace cursor_resource

template <std::size_t N>
constexpr std::array<BYTE, cursor_resource::ImageSize(N)>
MakeCursorImage(WORD hotX, WORD hotY, const std::array<std::string_view, N>& picture) {
    cursor_resource::Writer<N> w;
    w.word(hotX);
    w.word(hotY);
    w.dword(sizeof(BITMAPINFOHEADER));
    w.dword(DWORD(N));
    w.dword(DWORD(2 * N));
    w.word(1);
    w.word(1);
    w.dword(BI_RGB);
    w.dword(DWORD(2 * cursor_resource::RowBytes(N) * N));
    w.dword(0);
    w.dword(0);
    w.dword(2);
    w.dword(2);
    w.dword(0x00000000); // black
    w.dword(0x00FFFFFF); // white
    // The XOR mask, then the AND mask, each from the bottom row up.
    for (int mask = 0; mask < 2; ++mask) {
        for (std::size_t r = N; r-- > 0;) {
            if (picture[r].size() != N)
                throw "every row of a cursor picture has as many pixels as there are rows";
            for (std::size_t b = 0; b < cursor_resource::RowBytes(N); ++b) {
                std::uint32_t bits = 0;
                for (std::size_t i = 0; i < 8; ++i) {
                    const std::size_t x = b * 8 + i;
                    bool set = false;
                    if (x < N) {
                        const char c = picture[r][x];
                        if (c != '.' && c != '#' && c != 'o' && c != '~')
                            throw "a cursor pixel is one of . # o ~";
                        set = mask == 0 ? (c == 'o' || c == '~') : (c == '.' || c == '~');
                    } else {
                        set = mask == 1; // padding shows the screen
                    }
                    bits |= (set ? 0x80u : 0u) >> i;
                }
                w.byte(bits);
            }
        }
    }
    return w.bytes;
}

// A group of one N x N monochrome image, the RT_CURSOR resource imageId.
template <std::size_t N>
constexpr std::array<BYTE, sizeof(CURSORGROUPHEADER) + sizeof(CURSORGROUPENTRY)>
MakeCursorGroup(WORD imageId) {
    std::array<BYTE, sizeof(CURSORGROUPHEADER) + sizeof(CURSORGROUPENTRY)> b{};
    const std::uint32_t fields[] = {0, 2, 1, N, 2 * N, 1, 1};
    std::size_t at = 0;
    for (std::uint32_t f : fields) {
        b[at++] = BYTE(f & 0xFF);
        b[at++] = BYTE(f >> 8);
    }
    const std::uint32_t size = cursor_resource::ImageSize(N);
    for (int i = 0; i < 4; ++i)
        b[at++] = BYTE((size >> (8 * i)) & 0xFF);
    b[at++] = BYTE(imageId & 0xFF);
    b[at++] = BYTE(imageId >> 8);
    return b;
}
