/*
 * Checks the pixel filter, which reduces each blue, green and red channel to a level and keeps the
 * reduced colour only if the palette holds it, writing black otherwise. Every case goes through
 * Filter, which installs the given palette and then filters one pixel, so each call runs against
 * the palette it was handed.
 */
#include <gtest/gtest.h>

#include <array>

#include "PaletteFilter.h"
#include "TestFiles.h"

namespace {

using Bgr = std::array<BYTE, 3>;

// Filters a copy of pixel in place and returns it. The palette and search count are set on every
// call, so no case depends on the order the cases run in.
Bgr Filter(Bgr pixel, const Bytes& palette)
{
    SetFilterSettings(palette.data(), kPaletteSearchCount);
    FilterPixel(pixel.data());
    return pixel;
}

}  // namespace

TEST(PaletteFilter, ReducesEachRangeOf17ValuesToItsLevelTimes15)
{
    struct Range {
        int first, last, level;
    };
    // Each channel value v reduces to v / 17 * 15. For example, 40 / 17 is 2, giving 30, and only
    // 255 reaches 15 * 15 = 225. The test expects every grey to keep its level, so the grey-level
    // palette must hold all sixteen levels.
    const Range table[] = {
        {0, 16, 0}, {17, 33, 15}, {34, 50, 30}, {51, 67, 45}, {68, 84, 60}, {85, 101, 75},
        {102, 118, 90}, {119, 135, 105}, {136, 152, 120}, {153, 169, 135}, {170, 186, 150},
        {187, 203, 165}, {204, 220, 180}, {221, 237, 195}, {238, 254, 210}, {255, 255, 225},
    };
    const Bytes palette = GreyLevelPalette();
    for (const Range& range : table)
        for (int v = range.first; v <= range.last; ++v) {
            const BYTE level = static_cast<BYTE>(range.level);
            // The input value is streamed into the failure message, so a failure names the grey
            // that went wrong.
            EXPECT_EQ(Filter({BYTE(v), BYTE(v), BYTE(v)}, palette), (Bgr{level, level, level})) << v;
        }
}

TEST(PaletteFilter, MatchesOnlyTheFirst16EntriesAndBlackensTheRest)
{
    struct Case {
        const char* what;
        Bgr pixel;
        std::vector<std::array<BYTE, 3>> entries;  // red, green, blue
        Bgr expected;
    };
    // Sixteen filler entries put the one matching colour at index 16, just past the entries the
    // filter searches.
    std::vector<std::array<BYTE, 3>> seventeen(16, {1, 2, 3});
    seventeen.push_back({225, 225, 225});
    // Channel order case: BGR {255, 17, 0} reduces to blue 225, green 15, red 0. That is the entry
    // red 0, green 15, blue 225, so the second entry matches and the first one does not.
    const Case cases[] = {
        {"255 reaches 225 when present", {255, 255, 255}, {{225, 225, 225}}, {225, 225, 225}},
        {"255 without 225 is black", {255, 255, 255}, {{210, 210, 210}}, {0, 0, 0}},
        {"254 reduces to 210", {254, 254, 254}, {{210, 210, 210}, {225, 225, 225}}, {210, 210, 210}},
        {"16 reduces to black", {16, 16, 16}, {{0, 0, 0}}, {0, 0, 0}},
        {"channel order", {255, 17, 0}, {{225, 15, 0}, {0, 15, 225}}, {225, 15, 0}},
        {"reversed entry does not match", {255, 17, 0}, {{225, 15, 0}}, {0, 0, 0}},
        {"entry 16 never matches", {255, 255, 255}, seventeen, {0, 0, 0}},
        {"off-level entry never matches", {100, 100, 100}, {{100, 100, 100}}, {0, 0, 0}},
        {"duplicates act as one", {40, 40, 40}, {{30, 30, 30}, {30, 30, 30}}, {30, 30, 30}},
        {"match at entry 15", {70, 140, 200}, [] {
             // Fifteen fillers put the match at index 15, the last one searched. Pixel blue 70,
             // green 140, red 200 reduces to 60, 120, 165, which equals the entry red 165, green
             // 120, blue 60.
             std::vector<std::array<BYTE, 3>> e(15, {7, 7, 7});
             e.push_back({165, 120, 60});
             return e;
         }(), {60, 120, 165}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filter(c.pixel, MakePalette(c.entries)), c.expected) << c.what;
}

TEST(PaletteFilter, LevelsAreNotFixedPointsSoASecondRunDarkens)
{
    const Bytes palette = GreyLevelPalette();
    Bgr pixel{255, 255, 255};
    // Each run reduces the previous result again: 225 / 17 is 13, giving 195, and 195 / 17 is 11,
    // giving 165.
    const Bgr runs[] = {{225, 225, 225}, {195, 195, 195}, {165, 165, 165}};
    for (const Bgr& expected : runs) {
        pixel = Filter(pixel, palette);
        EXPECT_EQ(pixel, expected);
    }
    // 15 lies below 17, so it reduces to level 0, and the palette's black keeps it.
    EXPECT_EQ(Filter({15, 15, 15}, palette), (Bgr{0, 0, 0}));
}
