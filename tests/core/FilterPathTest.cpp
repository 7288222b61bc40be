#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FilterPath.h"
#include "PaletteFilter.h"
#include "RequiredSkip.h"
#include "TestFiles.h"
#include "WorkingImage.h"

namespace {

constexpr std::size_t kColours = std::size_t{1} << 24;
constexpr BYTE kBefore = 0xB1, kPadding = 0xEE, kAfter = 0xDD;

// The paths this processor lets a test run. Which ones were tested, and which were left out,
// goes into the test's output and its XML report, so that a machine without a vector path
// does not pass silently for one that checked it.
std::vector<FilterPath> AvailablePaths()
{
    std::vector<FilterPath> paths;
    std::string tested, missing;
    for (FilterPath path : kFilterPaths) {
        std::string& list = IsFilterPathAvailable(path) ? tested : missing;
        list += (list.empty() ? "" : " ") + std::string(FilterPathName(path));
        if (IsFilterPathAvailable(path))
            paths.push_back(path);
    }
    testing::Test::RecordProperty("filter_paths_tested", tested);
    testing::Test::RecordProperty("filter_paths_not_tested", missing);
    std::printf("Filter paths tested: %s\n", tested.c_str());
    if (!missing.empty())
        PartNotAllowedHere("filter paths " + missing + " (this processor lacks them)");
    return paths;
}

// Restores the path the filter chose itself, and frees the working image, after each test.
class FilterPathTest : public testing::Test {
protected:
    void TearDown() override
    {
        SelectFilterPath(FastestFilterPath());
        WorkingImage& image = MutableWorkingImage();
        image.pixels.reset();
        image.header.reset();
        image = WorkingImage{};
    }
};

struct NamedPalette {
    std::string name;
    Bytes bytes;
    BYTE searchCount = kPaletteSearchCount;
};

BYTE Level(std::mt19937& random)
{
    return static_cast<BYTE>(random() % 16 * 15);
}

std::vector<NamedPalette> Palettes()
{
    std::mt19937 random(20261215);
    std::vector<NamedPalette> palettes;

    std::vector<std::array<BYTE, 3>> levels;
    for (int k = 0; k < 16; ++k)
        levels.push_back({Level(random), Level(random), Level(random)});
    palettes.push_back({"random levels", MakePalette(levels)});

    palettes.push_back({"all zeros", Bytes(768, 0)});

    palettes.push_back({"duplicates", MakePalette({{30, 60, 90}, {0, 0, 0}, {30, 60, 90}, {225, 225, 225},
                                                   {0, 0, 0}, {225, 225, 225}, {30, 60, 90}, {15, 15, 15},
                                                   {15, 15, 15}, {30, 60, 90}, {225, 225, 225}, {0, 0, 0},
                                                   {15, 15, 15}, {30, 60, 90}, {225, 225, 225}, {15, 15, 15}})});

    // Off-level entries never match; the valid ones among them still do, and a colour at
    // entry 16 or later never does.
    std::vector<std::array<BYTE, 3>> offLevel = {{100, 100, 100}, {255, 255, 255}, {15, 16, 15}, {240, 0, 0},
                                                 {0, 0, 1}, {45, 90, 135}, {14, 14, 14}, {226, 225, 225},
                                                 {1, 2, 3}, {225, 0, 225}, {0, 7, 0}, {17, 17, 17},
                                                 {210, 195, 180}, {34, 51, 68}, {30, 30, 31}, {16, 16, 16}};
    offLevel.push_back({90, 90, 90});
    offLevel.push_back({225, 225, 225});
    palettes.push_back({"off-level entries", MakePalette(offLevel)});

    // Sixteen distinct colours fill every bit the vector paths look up.
    std::vector<std::array<BYTE, 3>> distinct;
    while (distinct.size() < 16) {
        const std::array<BYTE, 3> colour{Level(random), Level(random), Level(random)};
        if (colour != std::array<BYTE, 3>{0, 0, 0} && std::find(distinct.begin(), distinct.end(), colour) == distinct.end())
            distinct.push_back(colour);
    }
    palettes.push_back({"16 distinct levels", MakePalette(distinct)});

    std::vector<std::array<BYTE, 3>> greys;
    for (int k = 0; k < 16; ++k)
        greys.push_back({BYTE(k * 15), BYTE(k * 15), BYTE(k * 15)});
    palettes.push_back({"grey levels", MakePalette(greys)});

    // More matchable colours than the vector paths hold: they must leave the work to the table.
    std::vector<std::array<BYTE, 3>> many;
    for (int k = 1; k <= 24; ++k)
        many.push_back({BYTE(k % 16 * 15), BYTE(k / 4 * 15), BYTE(225 - k % 5 * 15)});
    palettes.push_back({"24 searched entries", MakePalette(many), 24});
    return palettes;
}

// Colour number n for n = 0, 1, ...: blue n & 255, green n >> 8 & 255, red n >> 16 & 255,
// repeating after 2^24, so that an image of more pixels than colours still reads it in order.
std::unique_ptr<BYTE[]> AllColours(std::size_t count)
{
    std::unique_ptr<BYTE[]> colours(new BYTE[count * 3]);
    BYTE* at = colours.get();
    for (std::size_t n = 0; n < count; ++n, at += 3) {
        at[0] = static_cast<BYTE>(n);
        at[1] = static_cast<BYTE>(n >> 8);
        at[2] = static_cast<BYTE>(n >> 16);
    }
    return colours;
}

// What FilterPixel makes of each of count pixels.
std::unique_ptr<BYTE[]> Reference(const BYTE* pixels, std::size_t count, const NamedPalette& palette)
{
    std::unique_ptr<BYTE[]> filtered(new BYTE[count * 3]);
    std::memcpy(filtered.get(), pixels, count * 3);
    SetFilterSettings(palette.bytes.data(), palette.searchCount);
    for (std::size_t n = 0; n < count; ++n)
        FilterPixel(filtered.get() + 3 * n);
    return filtered;
}

struct Geometry {
    std::uint32_t width, height, rowOffset, trailing;
    std::size_t Pixels() const { return std::size_t{width} * height; }
};

// Puts pixels 0, 1, ... of source into the working image's rows, with marked bytes before
// the rows, in the padding and after the rows.
void LoadImage(const Geometry& g, const BYTE* source)
{
    WorkingImage& image = MutableWorkingImage();
    image.width = g.width;
    image.height = g.height;
    image.stride = static_cast<std::int32_t>(Stride(g.width));
    image.rowOffset = g.rowOffset;
    image.pixelSize = g.rowOffset + Stride(g.width) * g.height + g.trailing;
    image.pixels.reset(new BYTE[image.pixelSize]);
    BYTE* bytes = image.pixels.get();
    std::memset(bytes, kBefore, g.rowOffset);
    std::memset(bytes + image.pixelSize - g.trailing, kAfter, g.trailing);
    const std::size_t rowBytes = std::size_t{g.width} * 3;
    for (std::uint32_t row = 0; row < g.height; ++row) {
        BYTE* at = bytes + g.rowOffset + static_cast<std::size_t>(row) * image.stride;
        std::memcpy(at, source + row * rowBytes, rowBytes);
        std::memset(at + rowBytes, kPadding, image.stride - rowBytes);
    }
}

std::string Bgr(const BYTE* pixel)
{
    return std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," + std::to_string(pixel[2]);
}

// Checks the working image's pixels against expected (pixel n at expected + 3n) and every
// other byte against its mark; describes the first difference and counts them.
std::string Differences(const BYTE* expected)
{
    const WorkingImage& image = GetWorkingImage();
    const BYTE* bytes = image.pixels.get();
    const std::size_t rowBytes = std::size_t{image.width} * 3;
    std::size_t count = 0;
    std::string first;
    auto note = [&](const std::string& what) {
        if (count++ == 0)
            first = what;
    };
    for (std::uint32_t i = 0; i < image.rowOffset; ++i)
        if (bytes[i] != kBefore)
            note("byte " + std::to_string(i) + " before the rows");
    const BYTE* end = bytes + image.rowOffset;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const BYTE* at = bytes + image.rowOffset + static_cast<std::size_t>(row) * image.stride;
        const BYTE* want = expected + row * rowBytes;
        if (std::memcmp(at, want, rowBytes) != 0)
            for (std::uint32_t column = 0; column < image.width; ++column)
                if (std::memcmp(at + 3 * column, want + 3 * column, 3) != 0)
                    note("row " + std::to_string(row) + ", column " + std::to_string(column) + ": got " +
                         Bgr(at + 3 * column) + ", want " + Bgr(want + 3 * column));
        for (end = at + rowBytes; end < at + image.stride; ++end)
            if (*end != kPadding)
                note("padding of row " + std::to_string(row));
    }
    for (; end < bytes + image.pixelSize; ++end)
        if (*end != kAfter)
            note("byte " + std::to_string(end - bytes) + " after the rows");
    return count == 0 ? std::string() : std::to_string(count) + " differences, first: " + first;
}

}  // namespace

TEST_F(FilterPathTest, EveryPathMatchesFilterPixelOnAllColours)
{
    // One geometry without padding, walked as one run, and one padded, with bytes around it.
    const Geometry geometries[] = {{4096, 4096, 0, 0}, {4095, 4098, 13, 9}};
    const std::size_t count = std::max(geometries[0].Pixels(), geometries[1].Pixels());
    const std::unique_ptr<BYTE[]> colours = AllColours(count);
    const std::vector<FilterPath> paths = AvailablePaths();
    for (const NamedPalette& palette : Palettes()) {
        const std::unique_ptr<BYTE[]> reference = Reference(colours.get(), count, palette);
        for (FilterPath path : paths) {
            ASSERT_TRUE(SelectFilterPath(path));
            for (const Geometry& g : geometries) {
                LoadImage(g, colours.get());
                SetFilterSettings(palette.bytes.data(), palette.searchCount);
                FilterWorkingImage();
                EXPECT_EQ(Differences(reference.get()), "")
                    << palette.name << ", " << FilterPathName(path) << ", width " << g.width;
            }
        }
    }
}

TEST_F(FilterPathTest, EveryPathHandlesEveryTailOfItsBlocks)
{
    // Colours on and near the palettes' own, so that rows mix matches and misses.
    const std::vector<NamedPalette> palettes = Palettes();
    std::mt19937 random(7);
    constexpr std::uint32_t kHeight = 5;
    Bytes colours(67 * kHeight * 3);
    for (std::size_t at = 0; at < colours.size(); at += 3) {
        const NamedPalette& palette = palettes[random() % palettes.size()];
        const BYTE* entry = palette.bytes.data() + random() % 16 * 3;
        for (int c = 0; c < 3; ++c) {
            const int base = random() % 2 ? entry[2 - c] / 15 * 17 : static_cast<int>(random() % 256);
            colours[at + c] = static_cast<BYTE>(std::min(255, base + static_cast<int>(random() % 17)));
        }
    }
    const std::vector<FilterPath> paths = AvailablePaths();
    for (const NamedPalette& palette : palettes) {
        const std::unique_ptr<BYTE[]> reference = Reference(colours.data(), colours.size() / 3, palette);
        for (FilterPath path : paths) {
            ASSERT_TRUE(SelectFilterPath(path));
            for (std::uint32_t width = 1; width <= 67; ++width) {
                LoadImage({width, kHeight, width % 7, width % 5}, colours.data());
                SetFilterSettings(palette.bytes.data(), palette.searchCount);
                FilterWorkingImage();
                EXPECT_EQ(Differences(reference.get()), "")
                    << palette.name << ", " << FilterPathName(path) << ", width " << width;
            }
        }
    }
}

TEST_F(FilterPathTest, OnlyAvailablePathsCanBeSelected)
{
    EXPECT_TRUE(IsFilterPathAvailable(FilterPath::Scalar));
    EXPECT_EQ(SelectedFilterPath(), FastestFilterPath());
    for (FilterPath path : kFilterPaths) {
        ASSERT_TRUE(SelectFilterPath(FilterPath::Scalar));
        EXPECT_EQ(SelectFilterPath(path), IsFilterPathAvailable(path)) << FilterPathName(path);
        EXPECT_EQ(SelectedFilterPath(), IsFilterPathAvailable(path) ? path : FilterPath::Scalar);
    }
}
