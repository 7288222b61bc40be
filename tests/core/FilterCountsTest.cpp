// What each pixel of a filtered image took, counted by the filter itself, against the rule
// read afresh here: the reduced colour takes the first of the 16 searched entries equal to it,
// or turns black.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "PaletteFilter.h"
#include "TestFiles.h"
#include "WorkingImage.h"

namespace {

using Bgr = std::array<BYTE, 3>;

// One image and one palette, with the matched percentage that its counts must give.
struct CountCase {
    const char* what;
    Bytes palette;
    std::vector<Bgr> pixels;  // Row by row, kShape's width to a row.
    // 5 matched pixels of 6, as in "black pixels meet a black entry", give 83.
    unsigned percent;
};

// Three pixels to a row, so that every row has padding, which is never counted.
constexpr std::uint32_t kWidth = 3;

}  // namespace

TEST(FilterCounts, EachEntryAndBlackAsThePerPixelRuleGivesThem)
{
    // Pixels are in blue, green, red byte order, so red is {0, 0, 255}.
    const Bgr black{0, 0, 0}, nearBlack{16, 9, 3}, white{255, 255, 255}, red{0, 0, 255};
    // Entry 5 is the bytes 255, 17, 0 reduced (red 0, green 15, blue 225); entry 7 repeats it.
    const Bgr blueish{255, 17, 0};
    // Entry 3 is black, so black and near-black pixels are counted under taken[3] rather than as
    // black.
    const Bytes withBlack = SearchedPalette({{1, 2, 3}, {225, 225, 225}, {30, 30, 30}, {0, 0, 0}, {9, 9, 9}, {0, 15, 225}, {5, 5, 5}, {0, 15, 225}});
    // Seven is not a multiple of 15, so these 16 entries match no reduced colour.
    std::vector<std::array<BYTE, 3>> beyond16(16, {7, 7, 7});
    beyond16.push_back({225, 225, 225});  // Entry 16: never searched.
    // Entries 16 and 17 would take the white and black pixels if they were searched.
    beyond16.push_back({0, 0, 0});
    const CountCase cases[] = {
        {"every pixel matches", GreyLevelPalette(), {white, black, nearBlack, {40, 40, 40}, {200, 200, 200}, {33, 33, 33}}, 100},
        {"no pixel matches", SearchedPalette({{1, 2, 3}, {250, 250, 250}}), {white, black, red, blueish, {40, 40, 40}, nearBlack}, 0},
        {"black pixels meet a black entry", withBlack, {black, nearBlack, blueish, white, red, {34, 34, 34}}, 83},
        {"black pixels meet no black entry", SearchedPalette({{225, 225, 225}}), {black, nearBlack, white, red, white, black}, 33},
        {"entry 16 is not searched", MakePalette(beyond16), {white, white, white, black, black, black}, 0},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        FilterCounts expected;
        for (const Bgr& pixel : c.pixels) {
            const unsigned entry = ExpectedEntry(pixel, c.palette);
            // kNoEntry counts the pixel as black; any other entry counts it under taken[entry].
            entry == kNoEntry ? ++expected.black : ++expected.taken[entry];
        }
        // Six pixels at three to a row give 2 rows; the 2 trailing bytes follow the pixel rows and
        // are not pixels.
        const BmpShape shape{.width = kWidth, .height = static_cast<std::uint32_t>(c.pixels.size() / kWidth), .trailing = 2};
        const Bytes original = MakeBmp(shape, [&](std::uint32_t row, std::uint32_t column) { return c.pixels[row * kWidth + column]; });
        TempDir dir;
        WriteBytes(dir.path("a.bmp"), original);
        ASSERT_EQ(LoadWorkingImage(dir.path("a.bmp").c_str()), ImageLoadError::None);
        SetFilterSettings(c.palette.data(), kPaletteSearchCount);
        const FilterCounts counts = FilterWorkingImageCounted();
        EXPECT_EQ(counts, expected);
        // Pixels() must equal the pixel count, 6, with padding and trailing bytes left out.
        EXPECT_EQ(counts.Pixels(), c.pixels.size());
        EXPECT_EQ(counts.MatchedPercent(), c.percent);

        // Counting changes nothing of what the filter writes.
        const WorkingImage& image = GetWorkingImage();
        const Bytes counted(image.pixels.get(), image.pixels.get() + image.pixelSize);
        // The first filtering changed the image in place, so it is loaded again before the
        // uncounted filter runs.
        ASSERT_EQ(LoadWorkingImage(dir.path("a.bmp").c_str()), ImageLoadError::None);
        FilterWorkingImage();
        EXPECT_EQ(counted, Bytes(image.pixels.get(), image.pixels.get() + image.pixelSize));
        // Pixel bytes are all that follows the 54-byte header, so the sizes must agree.
        EXPECT_EQ(Bytes(original.begin() + 54, original.end()).size(), counted.size());
        const Bytes filtered = FilteredBmp(original, shape, c.palette);
        // FilteredBmp applies the rule to the whole file, so its bytes after the header must equal
        // what the filter wrote.
        EXPECT_EQ(counted, Bytes(filtered.begin() + 54, filtered.end()));
    }
}

TEST(FilterCounts, PiecesCutAnywhereAddUpToTheWholeImage)
{
    const BmpShape shape{.width = 5, .height = 4, .gap = 3};
    const Bytes original = MakeBmp(shape);
    const Bytes palette = MakePalette({{0, 0, 0}, {15, 90, 45}, {60, 0, 105}, {45, 15, 45}, {30, 60, 15}, {0, 0, 0}});
    ImageGeometry geometry;
    ASSERT_EQ(CheckImageHeader(original.data(), original.size(), geometry), ImageLoadError::None);
    FilterTable table;
    // One table is built here and shared by every piece.
    BuildFilterTable(palette.data(), kPaletteSearchCount, table);

    FilterCounts expected;
    for (std::uint32_t row = 0; row < shape.height; ++row)
        for (std::uint32_t column = 0; column < shape.width; ++column) {
            const std::size_t at = PixelOffset(shape) + row * Stride(shape.width) + column * 3;
            const unsigned entry = ExpectedEntry({original[at], original[at + 1], original[at + 2]}, palette);
            entry == kNoEntry ? ++expected.black : ++expected.taken[entry];
        }
    // Both must be non-zero, or pieces that lost matches or misses would go unnoticed.
    ASSERT_GT(expected.Matched(), 0u);
    ASSERT_GT(expected.black, 0u);
    for (std::size_t pieceSize : {3, 7, 16, 64, 4096}) {
        SCOPED_TRACE(pieceSize);
        Bytes bytes = original;
        FilterCounts counts;
        for (std::uint64_t at = kHeaderSize; at < bytes.size();) {
            // The end is placed by PixelBoundaryBefore from at + pieceSize, capped at the file's
            // end; at then moves to it, so the pieces cover the bytes after the header without
            // overlap.
            const std::uint64_t end = PixelBoundaryBefore(geometry, std::min<std::uint64_t>(bytes.size(), at + pieceSize));
            // at is the piece's offset in the file, and counts add up across every call through
            // the same pointer.
            FilterImagePiece(bytes.data() + at, at, static_cast<std::size_t>(end - at), geometry, table, &counts);
            at = end;
        }
        EXPECT_EQ(counts, expected);
        // Filtering in pieces must write the same bytes as filtering the whole image at once.
        EXPECT_EQ(bytes, FilteredBmp(original, shape, palette));
    }
}
