// The streamed rewrite: whatever the piece size, a file comes out as the per-pixel rule makes
// it, with pieces that cut rows and pixels anywhere; and it refuses exactly what the header
// check refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "ImageRewrite.h"
#include "TestFiles.h"

namespace {

Palette ToPalette(const Bytes& bytes)
{
    Palette palette {};
    std::memcpy(palette.bytes, bytes.data(), sizeof palette.bytes);
    return palette;
}

}  // namespace

TEST(ImageRewrite, EveryPieceSizeGivesThePerPixelResult)
{
    const BmpShape shapes[] = {
        {1, 1},
        {3, 5},
        {4, 3},                       // Rows without padding: one run.
        {5, 4, 40, 24, 0, 7},         // Bytes after the last row.
        {6, 3, 124, 24, 0, 2},        // A larger information header: its bytes are not rows.
        {5, 3, 40, 24, 0, 2, 13},     // Rows after a gap: they start at the pixel-data offset.
        {4, 2, 124, 24, 0, 0, 6},     // A larger header and a gap.
        {0, 5},
        {7, 0},
        {100000, 2, 40, 24, 0, 1},    // A row wider than a piece.
    };
    const std::size_t pieces[] = {3, 4, 5, 7, 8, 13, 64, 4099, kPieceSize};
    const Bytes palette = GreyLevelPalette();
    TempDir dir;
    const std::string path = dir.path("image.bmp");
    for (const BmpShape& shape : shapes) {
        const Bytes original = MakeBmp(shape);
        const Bytes expected = FilteredBmp(original, shape, palette);
        for (const std::size_t piece : pieces) {
            if (original.size() / piece > 20000)
                continue;  // Enough cuts already; small pieces of a large file only take time.
            WriteBytes(path, original);
            ImageRewriter rewriter(ToPalette(palette), piece);
            EXPECT_EQ(rewriter.Rewrite(path.c_str()).outcome, FileOutcome::Filtered);
            rewriter.Commit();
            EXPECT_TRUE(ReadBytes(path) == expected) << shape.width << " x " << shape.height << " in pieces of " << piece;
        }
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"image.bmp"});
}

TEST(ImageRewrite, RefusesWhatTheHeaderCheckRefusesAndTouchesNothing)
{
    const BmpShape shape{4, 4};
    const auto with = [&](auto change) {
        Bytes bytes = MakeBmp(shape);
        change(bytes);
        return bytes;
    };
    const Bytes cases[] = {
        {},
        with([](Bytes& b) { b.resize(53); }),
        with([](Bytes& b) { b.pop_back(); }),
        with([](Bytes& b) { PutU32(b, 22, static_cast<std::uint32_t>(-4)); }),
        with([](Bytes& b) { PutU16(b, 28, 32); }),
        with([](Bytes& b) { PutU32(b, 30, 1); }),
        with([](Bytes& b) { PutU32(b, 10, static_cast<std::uint32_t>(b.size() + 1)); }),
        with([](Bytes& b) { PutU32(b, 10, 60); }),
    };
    const FileOutcome expected[] = {FileOutcome::TooSmall,    FileOutcome::TooSmall,    FileOutcome::TooSmall,
                                    FileOutcome::TooSmall,    FileOutcome::Unsupported, FileOutcome::Unsupported,
                                    FileOutcome::Unsupported, FileOutcome::TooSmall};
    TempDir dir;
    ImageRewriter rewriter(ToPalette(GreyLevelPalette()));
    std::vector<std::string> names;
    for (size_t k = 0; k < std::size(cases); ++k) {
        // A file of its own each time: the rewriter takes each file once.
        names.push_back("refused-" + std::to_string(k) + ".bmp");
        const std::string path = dir.path(names.back());
        WriteBytes(path, cases[k]);
        ImageGeometry geometry;
        const ImageLoadError error = CheckImageHeader(cases[k].data(), cases[k].size(), geometry);
        EXPECT_EQ(error, k == 4 || k == 5 || k == 6 ? ImageLoadError::Unsupported : ImageLoadError::TooSmall) << k;
        EXPECT_EQ(rewriter.Rewrite(path.c_str()).outcome, expected[k]) << k;
        EXPECT_EQ(ReadBytes(path), cases[k]) << k;
    }
    rewriter.Commit();
    EXPECT_EQ(dir.names(), names);
}

TEST(ImageRewrite, TheRunsRewriterOnTheEdgesOfTheFormatGivesHandWorkedFiles)
{
    // Two pixels, white and a near black, then two bytes of padding and one after the rows:
    // white reduces to 225, 225, 225 and the near black (16, 9, 3) to 0, 0, 0, both grey levels
    // the palette holds.
    Bytes twoPixels = MakeBmp(BmpShape{.width = 2, .height = 1, .trailing = 1}, [](std::uint32_t, std::uint32_t column) {
        return column == 0 ? std::array<std::uint8_t, 3>{255, 255, 255} : std::array<std::uint8_t, 3>{16, 9, 3};
    });
    Bytes twoPixelsFiltered = twoPixels;
    const Bytes rows = {0xE1, 0xE1, 0xE1, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xDD};
    std::copy(rows.begin(), rows.end(), twoPixelsFiltered.begin() + 54);
    ASSERT_EQ(twoPixels.size(), 63u);

    // A top-down file of width 0: no row has a byte, so it loads and is rewritten unchanged,
    // its trailing bytes included. Of width 1 its rows lie beyond what the size test allows.
    Bytes topDownEmpty = MakeBmp(BmpShape{.width = 0, .height = 1, .trailing = 5});
    PutU32(topDownEmpty, 22, static_cast<std::uint32_t>(-3));
    Bytes topDown = MakeBmp(BmpShape{.width = 1, .height = 3});
    PutU32(topDown, 22, static_cast<std::uint32_t>(-3));
    // 40,000 x 40,000 pixels are 4.8 GB (rows of 120,000 bytes), more than the size field holds:
    // in a file that long, too large for a BMP; in a file of 54 bytes, too short first.
    Bytes huge = MakeBmp(BmpShape{.width = 0, .height = 0});
    PutU32(huge, 18, 40000);
    PutU32(huge, 22, 40000);
    const std::uint64_t hugeLength = 54 + std::uint64_t{120000} * 40000;

    struct Case {
        const char* what;
        const Bytes& original;
        std::uint64_t length;  // When not 0, the file is made this long, the rest a hole.
        FileOutcome outcome;
        CFailureCause cause;
        const Bytes& after;
    };
    const Case cases[] = {
        {"two pixels", twoPixels, 0, FileOutcome::Filtered, CFailureCause::none, twoPixelsFiltered},
        {"top-down, width 0", topDownEmpty, 0, FileOutcome::Filtered, CFailureCause::none, topDownEmpty},
        {"top-down, width 1", topDown, 0, FileOutcome::TooSmall, CFailureCause::none, topDown},
        {"a header of 4.8 GB of pixels, 54 bytes long", huge, 0, FileOutcome::TooSmall, CFailureCause::none, huge},
        {"a header of 4.8 GB of pixels, as long", huge, hugeLength, FileOutcome::Unsupported, CFailureCause::beyondFormatLimits, huge},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Pieces that cut the first pixel, the second, the padding, and none.
        for (const std::size_t piece : {3, 4, 5, 7, 8, 64}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const std::string path = dir.path("image.bmp");
            WriteBytes(path, c.original);
            if (c.length)
                std::filesystem::resize_file(path, c.length);
            ImageRewriter rewriter(ToPalette(GreyLevelPalette()), piece);
            rewriter.CountMatches(true);
            const FileResult result = rewriter.Rewrite(path.c_str());
            rewriter.Commit();
            EXPECT_EQ(result.outcome, c.outcome);
            EXPECT_EQ(result.cause, c.cause);
            if (c.length) {
                EXPECT_EQ(std::filesystem::file_size(path), c.length);
                std::filesystem::resize_file(path, c.original.size());
            }
            EXPECT_EQ(ReadBytes(path), c.after);
            if (&c.original == &twoPixels) {
                ASSERT_TRUE(result.counts);
                EXPECT_EQ(result.counts->taken[15], 1u);  // White took 225, the last grey level.
                EXPECT_EQ(result.counts->taken[0], 1u);   // The near black took 0.
                EXPECT_EQ(result.counts->Pixels(), 2u);
            }
        }
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"image.bmp"});
}
