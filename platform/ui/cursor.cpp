#include "platform/ui/cursor.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

struct HICON__ {
    int width = 0;
    int height = 0;
    DWORD hotX = 0;
    DWORD hotY = 0;
    // One entry per pixel, top row first.
    std::vector<bool> andMask;
    std::vector<bool> xorMask;
};

namespace {

// The system's own cursors, compiled like any module's.
// clang-format off
constexpr std::array<std::string_view, 32> kArrowPicture = {
    "#...............................",
    "##..............................",
    "#o#.............................",
    "#oo#............................",
    "#ooo#...........................",
    "#oooo#..........................",
    "#ooooo#.........................",
    "#oooooo#........................",
    "#ooooooo#.......................",
    "#oooooooo#......................",
    "#ooooooooo#.....................",
    "#oooooo#####....................",
    "#ooo#oo#........................",
    "#oo##oo#........................",
    "#o#..#oo#.......................",
    "##...#oo#.......................",
    "#.....#oo#......................",
    "......#oo#......................",
    ".......#oo#.....................",
    ".......#oo#.....................",
    "........##......................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};
// clang-format on
// clang-format off
constexpr std::array<std::string_view, 32> kHandPicture = {
    ".....##.........................",
    "....#oo#........................",
    "....#oo#........................",
    "....#oo#........................",
    "....#oo#........................",
    "....#oo###......................",
    "....#oo#oo###...................",
    "....#oo#oo#oo##.................",
    "....#oo#oo#oo#o#................",
    ".##.#oo#oo#oo#oo#...............",
    "#oo##ooooooooo#o#...............",
    "#ooo#oooooooooooo#..............",
    ".#oo#oooooooooooo#..............",
    "..#o#oooooooooooo#..............",
    "..#oooooooooooooo#..............",
    "...#ooooooooooooo#..............",
    "...#oooooooooooo#...............",
    "....#ooooooooooo#...............",
    "....#ooooooooooo#...............",
    ".....#ooooooooo#................",
    ".....#ooooooooo#................",
    ".....###########................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};
// clang-format on

constexpr auto kArrowImage = MakeCursorImage<32>(0, 0, kArrowPicture);
constexpr auto kHandImage = MakeCursorImage<32>(5, 0, kHandPicture);
constexpr auto kArrowGroup = MakeCursorGroup<32>(1);
constexpr auto kHandGroup = MakeCursorGroup<32>(2);

const CADRESOURCE kSystemCursors[] = {
    {RT_CURSOR_ID, 1, nullptr, kArrowImage.data(), DWORD(kArrowImage.size())},
    {RT_CURSOR_ID, 2, nullptr, kHandImage.data(), DWORD(kHandImage.size())},
    {RT_GROUP_CURSOR_ID, OCR_NORMAL, nullptr, kArrowGroup.data(), DWORD(kArrowGroup.size())},
    {RT_GROUP_CURSOR_ID, OCR_HAND, nullptr, kHandGroup.data(), DWORD(kHandGroup.size())},
};
const CADRESOURCETABLE kSystemCursorTable = {kSystemCursors, std::size(kSystemCursors)};

HINSTANCE SystemCursorModule() {
    // Registered on first use, so it is there whatever order the platform's
    // statics are made in; kept for the whole run.
    static const auto* resources = new CModuleResources(kSystemCursorTable);
    return resources->module();
}

std::mutex& CursorsLock() {
    static std::mutex m;
    return m;
}
// Every cursor ever made; handles stay valid until the process ends.
std::deque<HICON__>& Cursors() {
    static auto* cursors = new std::deque<HICON__>;
    return *cursors;
}
std::map<WORD, HCURSOR>& SystemCursors() {
    static auto* cursors = new std::map<WORD, HCURSOR>;
    return *cursors;
}
std::function<bool(HINSTANCE, LPCWSTR)>& LoadHook() {
    static auto* hook = new std::function<bool(HINSTANCE, LPCWSTR)>;
    return *hook;
}
HCURSOR g_cursor = nullptr;

DWORD Read16(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8);
}
DWORD Read32(const BYTE* p) {
    return Read16(p) | (Read16(p + 2) << 16);
}

struct Resource {
    const BYTE* data = nullptr;
    DWORD size = 0;
};

Resource Find(HINSTANCE module, LPCWSTR name, LPCWSTR type) {
    HRSRC r = FindResourceW(module, name, type);
    if (r == nullptr)
        return {};
    return {static_cast<const BYTE*>(LockResource(LoadResource(module, r))),
            SizeofResource(module, r)};
}

// The image of the group that suits a 32-pixel cursor best: that size if
// there is one, else the smallest larger, else the largest.
WORD PickImage(const Resource& group) {
    if (group.data == nullptr || group.size < sizeof(CURSORGROUPHEADER))
        return 0;
    if (Read16(group.data) != 0 || Read16(group.data + 2) != 2)
        return 0;
    const DWORD count = Read16(group.data + 4);
    if (count == 0 || group.size < sizeof(CURSORGROUPHEADER) + count * sizeof(CURSORGROUPENTRY))
        return 0;
    WORD best = 0;
    DWORD bestWidth = 0;
    auto better = [](DWORD candidate, DWORD current) {
        if (current == 0)
            return true;
        const bool fits = candidate >= 32, currentFits = current >= 32;
        if (fits != currentFits)
            return fits;
        return fits ? candidate < current : candidate > current;
    };
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* e = group.data + sizeof(CURSORGROUPHEADER) + i * sizeof(CURSORGROUPENTRY);
        const DWORD width = Read16(e);
        if (Read16(e + 6) != 1 || width == 0)
            continue; // only monochrome images are read
        if (better(width, bestWidth)) {
            best = WORD(Read16(e + 12));
            bestWidth = width;
        }
    }
    return best;
}

// The cursor in an RT_CURSOR resource; false when the data is not a
// monochrome cursor that fits in its resource.
bool ReadImage(const Resource& image, HICON__& cursor) {
    constexpr DWORD kHeader = sizeof(BITMAPINFOHEADER);
    if (image.data == nullptr || image.size < 4 + kHeader)
        return false;
    const BYTE* dib = image.data + 4;
    const DWORD headerSize = Read32(dib);
    const LONG width = LONG(Read32(dib + 4));
    const LONG doubleHeight = LONG(Read32(dib + 8));
    if (headerSize < kHeader || headerSize > image.size - 4)
        return false;
    if (width < 1 || width > 256 || doubleHeight != 2 * width)
        return false;
    if (Read16(dib + 12) != 1 || Read16(dib + 14) != 1 || Read32(dib + 16) != BI_RGB)
        return false;
    DWORD colours = Read32(dib + 32);
    if (colours == 0 || colours > 2)
        colours = 2;
    const std::size_t rowBytes = cursor_resource::RowBytes(std::size_t(width));
    const std::size_t n = std::size_t(width);
    const std::size_t needed = 4 + headerSize + 4 * colours + 2 * rowBytes * n;
    if (needed > image.size)
        return false;
    const BYTE* table = dib + headerSize;
    bool white[2] = {false, true};
    for (DWORD c = 0; c < colours; ++c) {
        const int sum = int(table[4 * c]) + int(table[4 * c + 1]) + int(table[4 * c + 2]);
        white[c] = sum >= 3 * 128;
    }
    const BYTE* xorRows = table + 4 * colours;
    const BYTE* andRows = xorRows + rowBytes * n;
    cursor.width = int(width);
    cursor.height = int(width);
    cursor.hotX = Read16(image.data);
    cursor.hotY = Read16(image.data + 2);
    cursor.andMask.assign(n * n, false);
    cursor.xorMask.assign(n * n, false);
    for (std::size_t y = 0; y < n; ++y) {
        const std::size_t row = n - 1 - y; // bottom row first
        for (std::size_t x = 0; x < n; ++x) {
            const BYTE bit = BYTE(0x80u >> (x % 8));
            cursor.andMask[y * n + x] = (andRows[row * rowBytes + x / 8] & bit) != 0;
            cursor.xorMask[y * n + x] = white[(xorRows[row * rowBytes + x / 8] & bit) != 0 ? 1 : 0];
        }
    }
    return true;
}

HCURSOR LoadFromModule(HINSTANCE module, LPCWSTR name) {
    const WORD imageId = PickImage(Find(module, name, RT_GROUP_CURSOR));
    if (imageId == 0)
        return nullptr;
    HICON__ cursor;
    if (!ReadImage(Find(module, MAKEINTRESOURCEW(imageId), RT_CURSOR), cursor))
        return nullptr;
    std::lock_guard<std::mutex> lock(CursorsLock());
    Cursors().push_back(std::move(cursor));
    return &Cursors().back();
}

bool IsCursor(HICON icon) {
    std::lock_guard<std::mutex> lock(CursorsLock());
    for (const HICON__& c : Cursors())
        if (&c == icon)
            return true;
    return false;
}

} // namespace

HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name) {
    if (name == nullptr)
        return nullptr;
    if (module == nullptr) {
        if (!IS_INTRESOURCE(name))
            return nullptr;
        const WORD id = WORD(reinterpret_cast<std::uintptr_t>(name));
        {
            std::lock_guard<std::mutex> lock(CursorsLock());
            auto it = SystemCursors().find(id);
            if (it != SystemCursors().end())
                return it->second;
        }
        HCURSOR cursor = LoadFromModule(SystemCursorModule(), name);
        if (cursor != nullptr) {
            std::lock_guard<std::mutex> lock(CursorsLock());
            SystemCursors().emplace(id, cursor);
        }
        return cursor;
    }
    if (const auto& hook = LoadHook(); hook && !hook(module, name))
        return nullptr;
    return LoadFromModule(module, name);
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR before = g_cursor;
    g_cursor = cursor;
    return before;
}

HCURSOR GetCursor() {
    return g_cursor;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    if (info == nullptr || icon == nullptr || !IsCursor(icon))
        return FALSE;
    const HICON__& c = *icon;
    HBITMAP mask = CreateSolidBitmap(c.width, 2 * c.height, RGB(0, 0, 0));
    if (mask == nullptr)
        return FALSE;
    const COLORREF white = RGB(255, 255, 255);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(c.width) + std::size_t(x);
            if (c.andMask[i])
                SetBitmapPixel(mask, x, y, white);
            if (c.xorMask[i])
                SetBitmapPixel(mask, x, c.height + y, white);
        }
    info->fIcon = FALSE;
    info->xHotspot = c.hotX;
    info->yHotspot = c.hotY;
    info->hbmMask = mask;
    info->hbmColor = nullptr;
    return TRUE;
}

void SetCursorLoadHookForTesting(std::function<bool(HINSTANCE, LPCWSTR)> hook) {
    LoadHook() = std::move(hook);
}
