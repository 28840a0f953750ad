// Cursors from resource data: what the cursor compiler writes is what the
// loader reads back pixel for pixel, damaged resource data loads nothing
// (and reads nothing outside its resource), and the system's cursors are
// shared. Also the chain of resource sources that extension libraries join.
#include "platform/ui/acui.h"
#include "platform/ui/afxext.h"
#include "platform/ui/cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// One of each kind of pixel, the corners marked so that a flipped or
// shifted mask shows.
constexpr std::array<std::string_view, 32> kPicture = [] {
    std::array<std::string_view, 32> rows{};
    for (auto& r : rows)
        r = "................................";
    rows[0] = "#..............................o";
    rows[5] = ".....#o~........................";
    rows[31] = "~..............................#";
    return rows;
}();
constexpr auto kImage = MakeCursorImage<32>(3, 29, kPicture);

// Filled by each test; static, so that the table lies in this program's
// image and its resources are this program's.
std::vector<std::vector<BYTE>> g_data;
std::vector<CADRESOURCE> g_entries;
CADRESOURCETABLE g_table{nullptr, 0};

class Resources {
public:
    void add(WORD type, WORD id, std::vector<BYTE> bytes) {
        g_data.push_back(std::move(bytes));
        entries.push_back({type, id, nullptr, nullptr, 0});
    }
    // Registers what was added; the registration ends with the object.
    HINSTANCE registerAll() {
        g_entries = entries;
        for (std::size_t i = 0; i < g_entries.size(); ++i) {
            g_entries[i].data = g_data[i].data();
            g_entries[i].size = DWORD(g_data[i].size());
        }
        g_table = {g_entries.data(), g_entries.size()};
        registration = std::make_unique<CModuleResources>(g_table);
        return registration->module();
    }
    ~Resources() {
        registration.reset();
        g_data.clear();
        g_entries.clear();
    }

private:
    std::vector<CADRESOURCE> entries;
    std::unique_ptr<CModuleResources> registration;
};

std::vector<BYTE> Group(WORD imageId) {
    const auto g = MakeCursorGroup<32>(imageId);
    return {g.begin(), g.end()};
}
std::vector<BYTE> Image() {
    return {kImage.begin(), kImage.end()};
}
void Put16(std::vector<BYTE>& b, std::size_t at, unsigned v) {
    b[at] = BYTE(v & 0xFF);
    b[at + 1] = BYTE(v >> 8);
}

TEST(Cursors, WhatTheCompilerWritesLoadsBackPixelForPixel) {
    Resources r;
    r.add(RT_CURSOR_ID, 7, Image());
    r.add(RT_GROUP_CURSOR_ID, 300, Group(7));
    const HINSTANCE module = r.registerAll();
    ASSERT_NE(module, nullptr);
    const HCURSOR cursor = LoadCursorW(module, MAKEINTRESOURCEW(300));
    ASSERT_NE(cursor, nullptr);
    EXPECT_NE(LoadCursorW(module, u"#300"), nullptr);

    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 3u);
    EXPECT_EQ(info.yHotspot, 29u);
    EXPECT_EQ(info.hbmColor, nullptr);
    BITMAP bm{};
    ASSERT_NE(GetObjectW(info.hbmMask, int(sizeof bm), &bm), 0);
    ASSERT_EQ(bm.bmWidth, 32);
    ASSERT_EQ(bm.bmHeight, 64);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const char c = kPicture[std::size_t(y)][std::size_t(x)];
            const bool andBit = GetBitmapPixel(info.hbmMask, x, y) == RGB(255, 255, 255);
            const bool xorBit = GetBitmapPixel(info.hbmMask, x, 32 + y) == RGB(255, 255, 255);
            EXPECT_EQ(andBit, c == '.' || c == '~') << x << "," << y;
            EXPECT_EQ(xorBit, c == 'o' || c == '~') << x << "," << y;
        }
    DeleteObject(info.hbmMask);
}

TEST(Cursors, DamagedResourceDataLoadsNothing) {
    struct Damage {
        const char* what;
        void (*group)(std::vector<BYTE>&);
        void (*image)(std::vector<BYTE>&);
    };
    const Damage damages[] = {
        {"an icon group, not a cursor group", [](auto& g) { Put16(g, 2, 1); }, nullptr},
        {"a group header that is not reserved 0", [](auto& g) { Put16(g, 0, 1); }, nullptr},
        {"a group of no images", [](auto& g) { Put16(g, 4, 0); }, nullptr},
        {"a group shorter than its entries", [](auto& g) { g.resize(g.size() - 1); }, nullptr},
        {"a group counting more entries than it holds", [](auto& g) { Put16(g, 4, 2); }, nullptr},
        {"a group naming an image that is not there", [](auto& g) { Put16(g, 18, 8); }, nullptr},
        {"a colour image", [](auto& g) { Put16(g, 12, 4); }, [](auto& i) { Put16(i, 18, 4); }},
        {"an image a byte short", nullptr, [](auto& i) { i.resize(i.size() - 1); }},
        {"an image with no header", nullptr, [](auto& i) { i.resize(20); }},
        {"an image whose header claims more than there is", nullptr,
         [](auto& i) { Put16(i, 4, 4000); }},
        {"an image that is not twice as high as wide", nullptr, [](auto& i) { Put16(i, 12, 32); }},
        {"an image of width 0", nullptr, [](auto& i) { Put16(i, 8, 0); }},
        {"an image wider than the system reads", nullptr,
         [](auto& i) {
             Put16(i, 8, 1024);
             Put16(i, 12, 2048);
         }},
        {"a compressed image", nullptr, [](auto& i) { Put16(i, 20, 1); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<BYTE> group = Group(7), image = Image();
        if (d.group != nullptr)
            d.group(group);
        if (d.image != nullptr)
            d.image(image);
        Resources r;
        r.add(RT_CURSOR_ID, 7, image);
        r.add(RT_GROUP_CURSOR_ID, 300, group);
        const HINSTANCE module = r.registerAll();
        EXPECT_EQ(LoadCursorW(module, MAKEINTRESOURCEW(300)), nullptr);
    }
}

TEST(Cursors, SystemCursorsAreSharedAndUnknownOnesAreNull) {
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), hand);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), hand);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(hand, &info));
    DeleteObject(info.hbmMask);
    // The hand points with its finger tip.
    EXPECT_EQ(info.yHotspot, 0u);

    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32000)), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, u"hand"), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, nullptr), nullptr);
    EXPECT_FALSE(GetIconInfo(nullptr, &info));
}

bool OnChain(HINSTANCE module) {
    const auto chain = AfxResourceChain();
    return std::find(chain.begin(), chain.end(), module) != chain.end();
}

TEST(ResourceChain, TheCurrentHandleIsAskedFirstThenTheLibrariesNewestFirst) {
    Resources r;
    r.add(RT_CURSOR_ID, 7, Image());
    r.add(RT_GROUP_CURSOR_ID, 300, Group(7));
    // The system's hand as well, which the user-interface library has too.
    r.add(RT_GROUP_CURSOR_ID, OCR_HAND, Group(7));
    const HINSTANCE program = r.registerAll();
    const HINSTANCE ui = AcUiResourceHandle();
    ASSERT_NE(LoadCursorW(nullptr, IDC_HAND), nullptr);
    ASSERT_NE(program, ui);

    AFX_EXTENSION_MODULE nothing;
    EXPECT_FALSE(AfxInitExtensionModule(nothing, nullptr));
    AFX_EXTENSION_MODULE record;
    ASSERT_TRUE(AfxInitExtensionModule(record, program));
    EXPECT_EQ(record.hResource, program);
    EXPECT_TRUE(AfxInitExtensionModule(record, program));

    const LPCWSTR group = MAKEINTRESOURCEW(300);
    EXPECT_EQ(AfxFindResourceHandle(group, RT_GROUP_CURSOR), nullptr);
    InitAcUiDLL();
    InitAcUiDLL();
    const auto before = AfxResourceChain();
    EXPECT_EQ(std::count(before.begin(), before.end(), ui), 1);
    new CDynLinkLibrary(record);
    EXPECT_EQ(AfxResourceChain().front(), program);
    EXPECT_EQ(AfxFindResourceHandle(group, RT_GROUP_CURSOR), program);
    EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCEW(301), RT_GROUP_CURSOR), nullptr);
    // Newest on the chain first; the current handle before the chain when
    // it has the resource, and in vain when it has not.
    EXPECT_EQ(AfxFindResourceHandle(IDC_HAND, RT_GROUP_CURSOR), program);
    AfxSetResourceHandle(ui);
    EXPECT_EQ(AfxFindResourceHandle(IDC_HAND, RT_GROUP_CURSOR), ui);
    EXPECT_EQ(AfxFindResourceHandle(group, RT_GROUP_CURSOR), program);
    AfxSetResourceHandle(nullptr);

    // Terminating one library leaves the others on the chain.
    AfxTermExtensionModule(record);
    EXPECT_FALSE(OnChain(program));
    EXPECT_TRUE(OnChain(ui));
    EXPECT_EQ(AfxFindResourceHandle(group, RT_GROUP_CURSOR), nullptr);
}

} // namespace
