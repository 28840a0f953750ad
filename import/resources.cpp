// The module's resources, compiled in and registered for the module that
// holds them while it is loaded.
#include "import/resources.h"

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

#include <array>
#include <cstddef>

namespace {

// The pictures are drawn as text, one character a pixel, top row first.
using Picture = std::array<const char*, 16>;

constexpr COLORREF Colour(char c) {
    switch (c) {
    case 'k':
        return RGB(0x00, 0x00, 0x00); // edges, points
    case 'b':
        return RGB(0x20, 0x40, 0xE0);
    case 'B':
        return RGB(0x00, 0x00, 0x80);
    case 'r':
        return RGB(0xE0, 0x20, 0x20);
    case 'y':
        return RGB(0xF0, 0xD0, 0x00);
    case 'G':
        return RGB(0x10, 0xA0, 0x30);
    case 'c':
        return RGB(0x60, 0xD0, 0xE0);
    case 'w':
        return RGB(0xF0, 0xF0, 0xF0); // lit side of the solid
    case 'g':
        return RGB(0x90, 0x90, 0x90);
    case 'd':
        return RGB(0x50, 0x50, 0x50); // shaded side
    default:
        return kMethodPictureMask;
    }
}

constexpr std::size_t kSide = 16;
constexpr std::size_t kStride = kSide * 3; // already a multiple of four
constexpr std::size_t kDibSize = sizeof(BITMAPINFOHEADER) + kStride * kSide;
using Dib = std::array<BYTE, kDibSize>;

constexpr void PutLE(Dib& d, std::size_t at, DWORD v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        d[at + std::size_t(i)] = BYTE((v >> (8 * i)) & 0xFF);
}

// A packed 16 x 16, 24-bit bitmap: header, then the rows bottom first, each
// pixel blue, green, red.
constexpr Dib MakeDib(const Picture& p) {
    Dib d{};
    PutLE(d, 0, 40, 4);               // biSize
    PutLE(d, 4, kSide, 4);            // biWidth
    PutLE(d, 8, kSide, 4);            // biHeight: bottom-up
    PutLE(d, 12, 1, 2);               // biPlanes
    PutLE(d, 14, 24, 2);              // biBitCount
    PutLE(d, 16, BI_RGB, 4);          // biCompression
    PutLE(d, 20, kStride * kSide, 4); // biSizeImage
    PutLE(d, 24, 2835, 4);            // 72 dpi
    PutLE(d, 28, 2835, 4);
    for (std::size_t row = 0; row < kSide; ++row) {
        const char* line = p[kSide - 1 - row];
        for (std::size_t x = 0; x < kSide; ++x) {
            const COLORREF c = Colour(line[x]);
            const std::size_t at = sizeof(BITMAPINFOHEADER) + row * kStride + x * 3;
            d[at] = GetBValue(c);
            d[at + 1] = GetGValue(c);
            d[at + 2] = GetRValue(c);
        }
    }
    return d;
}

constexpr bool WellFormed(const Picture& p) {
    for (const char* line : p) {
        std::size_t n = 0;
        while (line[n] != 0)
            ++n;
        if (n != kSide)
            return false;
    }
    return true;
}

// clang-format off
// Four separate triangles: every face stands on its own.
constexpr Picture kFaces = {
    "................",
    ".bbbbbb..rrrrrr.",
    ".bbbbb....rrrrr.",
    ".bbbb......rrrr.",
    ".bbb........rrr.",
    ".bb..........rr.",
    ".b............r.",
    "................",
    "................",
    ".y............G.",
    ".yy..........GG.",
    ".yyy........GGG.",
    ".yyyy......GGGG.",
    ".yyyyy....GGGGG.",
    ".yyyyyy..GGGGGG.",
    "................",
};

// The edges of a triangulated square, nothing between them.
constexpr Picture kLines = {
    "................",
    ".kkkkkkkkkkkkkk.",
    ".k....kk.....kk.",
    ".k...k.k....k.k.",
    ".k..k..k...k..k.",
    ".k.k...k..k...k.",
    ".kk....k.k....k.",
    ".kkkkkkkkkkkkkk.",
    ".k.....k.....kk.",
    ".k....kk....k.k.",
    ".k...k.k...k..k.",
    ".k..k..k..k...k.",
    ".k.k...k.k....k.",
    ".kk....kk.....k.",
    ".kkkkkkkkkkkkkk.",
    "................",
};

// The corners alone.
constexpr Picture kPoints = {
    "................",
    ".kk..kk..kk..kk.",
    ".kk..kk..kk..kk.",
    "................",
    "................",
    ".kk..kk..kk..kk.",
    ".kk..kk..kk..kk.",
    "................",
    "................",
    ".kk..kk..kk..kk.",
    ".kk..kk..kk..kk.",
    "................",
    "................",
    ".kk..kk..kk..kk.",
    ".kk..kk..kk..kk.",
    "................",
};

// One connected surface with its edges.
constexpr Picture kPolyface = {
    "................",
    ".BBBBBBBBBBBBBB.",
    ".BccccBBcccccBB.",
    ".BcccBcBccccBcB.",
    ".BccBccBcccBccB.",
    ".BcBcccBccBcccB.",
    ".BBccccBcBccccB.",
    ".BBBBBBBBBBBBBB.",
    ".BcccccBcccccBB.",
    ".BccccBBccccBcB.",
    ".BcccBcBcccBccB.",
    ".BccBccBccBcccB.",
    ".BcBcccBcBccccB.",
    ".BBccccBBcccccB.",
    ".BBBBBBBBBBBBBB.",
    "................",
};

// A shaded box: a closed body.
constexpr Picture kSolid = {
    "................",
    ".....kkkkkkkkkk.",
    "....kwwwwwwwwkk.",
    "...kwwwwwwwwkdk.",
    "..kwwwwwwwwkddk.",
    ".kkkkkkkkkkdddk.",
    ".kggggggggkdddk.",
    ".kggggggggkdddk.",
    ".kggggggggkdddk.",
    ".kggggggggkdddk.",
    ".kggggggggkdddk.",
    ".kggggggggkddk..",
    ".kggggggggkdk...",
    ".kggggggggkk....",
    ".kkkkkkkkkkk....",
    "................",
};

// clang-format on

static_assert(WellFormed(kFaces) && WellFormed(kLines) && WellFormed(kPoints) &&
              WellFormed(kPolyface) && WellFormed(kSolid));

constexpr Dib kFacesDib = MakeDib(kFaces);
constexpr Dib kLinesDib = MakeDib(kLines);
constexpr Dib kPointsDib = MakeDib(kPoints);
constexpr Dib kPolyfaceDib = MakeDib(kPolyface);
constexpr Dib kSolidDib = MakeDib(kSolid);

// The row below the file dialog's standard controls: "Create:" and the list
// of import methods.
const CADDIALOGITEM kImportItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, 0, 6, 7, 37, 12, IDC_CREATE_LABEL, u"Static",
     u"Create:"},
    {WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 47, 7, 351, 98,
     IDC_METHOD_LIST, u"ComboBoxEx32", nullptr},
};

const CADDIALOGTEMPLATE kImportTemplate = {
    WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_3DLOOK | DS_SETFONT,
    0,
    0,
    0,
    405,
    26,
    u"MS Shell Dlg",
    8,
    nullptr,
    kImportItems,
    WORD(sizeof kImportItems / sizeof kImportItems[0]),
};

const CADRESOURCE kEntries[] = {
    {RT_DIALOG_ID, IDD_IMPORT_STL_FILE, nullptr, &kImportTemplate, DWORD(sizeof kImportTemplate)},
    {RT_BITMAP_ID, IDB_METHOD_FACES, nullptr, kFacesDib.data(), DWORD(kFacesDib.size())},
    {RT_BITMAP_ID, IDB_METHOD_LINES, nullptr, kLinesDib.data(), DWORD(kLinesDib.size())},
    {RT_BITMAP_ID, IDB_METHOD_POINTS, nullptr, kPointsDib.data(), DWORD(kPointsDib.size())},
    {RT_BITMAP_ID, IDB_METHOD_POLYFACE, nullptr, kPolyfaceDib.data(), DWORD(kPolyfaceDib.size())},
    {RT_BITMAP_ID, IDB_METHOD_SOLID, nullptr, kSolidDib.data(), DWORD(kSolidDib.size())},
};

} // namespace

const CADRESOURCETABLE g_meshportResources = {kEntries, sizeof kEntries / sizeof kEntries[0]};

namespace {

const CModuleResources g_registration(g_meshportResources);

} // namespace
