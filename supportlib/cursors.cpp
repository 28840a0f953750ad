// The library's cursors as resource data: each picture is compiled into
// the resource compiler's cursor layout at build time and registered as the
// library's resources, where LoadCursorW finds it by group number.
#include "platform/ui/cursor.h"
#include "supportlib/resourceids.h"

namespace {
// A ball with an orbit arrow that turns up at its right end.
// clang-format off
constexpr std::array<std::string_view, 32> kOrbitPicture = {
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "............#######.............",
    "..........###ooooo###...........",
    ".........##ooooooooo##..........",
    ".........#ooooooooooo#....###...",
    "........##ooooooooooo##..##o##..",
    "........#ooooooooooooo#.##ooo##.",
    "........#ooooooooooooo###ooooo##",
    "........#ooooooooooooo##ooooooo#",
    "..####..#ooooooooooooo#####o####",
    "..#oo##.#ooooooooooooo#.##oo#...",
    "..##oo####ooooooooooo####oo##...",
    "...##ooooooooooooooooooooo##....",
    "....#####oo#########oo#####.....",
    "........#####ooooo#####.........",
    "............#######.............",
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
// An open hand.
// clang-format off
constexpr std::array<std::string_view, 32> kPanPicture = {
    "......#######...................",
    "......#oo#oo#...................",
    "......#oo#oo####................",
    "...####oo#oo#oo#................",
    "...#oo#oo#oo#oo#................",
    "...#oo#oo#oo#oo#................",
    "####oo#oo#oo#oo#................",
    "#oo#oo#oo#oo#oo##...............",
    "#oo#oooooooooooo#...............",
    "##oooooooooooooo#...............",
    ".#oooooooooooooo#...............",
    ".##ooooooooooooo#...............",
    "..#ooooooooooooo#...............",
    "..##oooooooooooo#...............",
    "...#oooooooooooo#...............",
    "...##oooooooooo##...............",
    "....#oooooooooo#................",
    "....##oooooooo##................",
    ".....#oooooooo#.................",
    ".....#oooooooo#.................",
    ".....##########.................",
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
// A magnifying glass beside a plus and a minus sign.
// clang-format off
constexpr std::array<std::string_view, 32> kZoomPicture = {
    "...#######......................",
    "..##ooooo##.........####........",
    ".##ooooooo##........#oo#........",
    "##oo#####oo##.......#oo#........",
    "#oo##...##oo#....####oo####.....",
    "#oo#.....#oo#....#oooooooo#.....",
    "#oo#.....#oo#....#oooooooo#.....",
    "#oo#.....#oo#....####oo####.....",
    "#oo##...##oo#.......#oo#........",
    "##oo#####oo##.......#oo#........",
    ".##ooooooooo##......####........",
    "..##ooooo#ooo##.................",
    "...########ooo##.##########.....",
    "..........##ooo###oooooooo#.....",
    "...........##ooo##oooooooo#.....",
    "............##ooo##########.....",
    ".............##ooo##............",
    "..............##ooo#............",
    "...............##o##............",
    "................###.............",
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
    "................................",
};
// clang-format on

// Hot spots: the ball's centre, the palm below the middle fingers, the
// centre of the lens.
constexpr auto kOrbitImage = MakeCursorImage<32>(15, 14, kOrbitPicture);
constexpr auto kPanImage = MakeCursorImage<32>(8, 7, kPanPicture);
constexpr auto kZoomImage = MakeCursorImage<32>(6, 6, kZoomPicture);

// The images are numbered as the resource compiler numbers them, in the
// order of the groups.
constexpr WORD kOrbitImageId = 1;
constexpr WORD kPanImageId = 2;
constexpr WORD kZoomImageId = 3;
constexpr auto kOrbitGroup = MakeCursorGroup<32>(kOrbitImageId);
constexpr auto kPanGroup = MakeCursorGroup<32>(kPanImageId);
constexpr auto kZoomGroup = MakeCursorGroup<32>(kZoomImageId);

const CADRESOURCE kResources[] = {
    {RT_CURSOR_ID, kOrbitImageId, nullptr, kOrbitImage.data(), DWORD(kOrbitImage.size())},
    {RT_CURSOR_ID, kPanImageId, nullptr, kPanImage.data(), DWORD(kPanImage.size())},
    {RT_CURSOR_ID, kZoomImageId, nullptr, kZoomImage.data(), DWORD(kZoomImage.size())},
    {RT_GROUP_CURSOR_ID, IDC_QV_ORBIT, nullptr, kOrbitGroup.data(), DWORD(kOrbitGroup.size())},
    {RT_GROUP_CURSOR_ID, IDC_QV_PAN, nullptr, kPanGroup.data(), DWORD(kPanGroup.size())},
    {RT_GROUP_CURSOR_ID, IDC_QV_ZOOM, nullptr, kZoomGroup.data(), DWORD(kZoomGroup.size())},
};
const CADRESOURCETABLE kTable = {kResources, std::size(kResources)};

// In the library's image from its load to its unload.
const CModuleResources g_resources(kTable);

} // namespace
