// The streamed rewrite: whatever the piece size, a file comes out as the per-pixel rule makes
// it, with pieces that cut rows and pixels anywhere; and it refuses exactly what the header
// check refuses.

#include <gtest/gtest.h>

#include <cstring>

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
