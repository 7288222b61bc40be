/*
 * Checks the single working image that LoadWorkingImage fills, FilterWorkingImage changes and
 * SaveWorkingImage writes back. It covers the image's geometry, a round trip that changes only
 * pixel bytes, and what failures leave behind. An open that fails keeps the earlier image. A file
 * that opens but is refused releases the header and pixel buffers, so a later save returns false.
 * Saves that cannot open, or that fail while writing, leave the file on disk unchanged.
 */
#include <gtest/gtest.h>


#include "CFile.h"
#include "PaletteFilter.h"
#include "TestFiles.h"
#include "WorkingImage.h"

namespace {

// Loads, filters and saves path in place, as a batch does for one file.
void FilterInPlace(const std::string& path, const Bytes& palette)
{
    // An ASSERT returns only from this helper, so a failed load skips the filtering and saving
    // while the test goes on with its other checks.
    ASSERT_EQ(LoadWorkingImage(path.c_str()), ImageLoadError::None);
    SetFilterSettings(palette.data(), kPaletteSearchCount);
    FilterWorkingImage();
    ASSERT_TRUE(SaveWorkingImage(path.c_str()));
}

void LoadSomething(const TempDir& dir)
{
    BmpShape shape;
    shape.width = 2;
    shape.height = 3;
    // A 2 by 3 image, whose dimensions the failure tests look for afterwards.
    WriteBytes(dir.path("earlier.bmp"), MakeBmp(shape));
    ASSERT_EQ(LoadWorkingImage(dir.path("earlier.bmp").c_str()), ImageLoadError::None);
}

}  // namespace

TEST(WorkingImage, GeometryAndRoundTripKeepEverythingButThePixels)
{
    struct Case {
        BmpShape shape;
        std::int32_t stride;
    };
    // The stride is width * 3 bytes rounded up to a multiple of 4. Width 47 gives 141, rounded to
    // 144; width 6 gives 18, rounded to 20. A width of 0 gives 0 whatever the height.
    const Case cases[] = {
        {{1, 1}, 4},
        {{3, 2}, 12},
        {{4, 2}, 12},
        {{47, 33}, 144},
        {{5, 4, 40, 24, 0, 7}, 16},    // Bytes after the last row.
        {{6, 3, 124, 24, 0, 0}, 20},   // A larger information header: its bytes are not rows.
        {{5, 2, 40, 24, 0, 3, 12}, 16},   // Rows after a gap: they start at the pixel-data offset.
        {{2, 3, 108, 24, 0, 0, 7}, 8},    // A larger header and a gap.
        {{0, 5}, 0},
        {{7, 0}, 24},
    };
    const Bytes palette = GreyLevelPalette();
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.path("image.bmp");
        const Bytes original = MakeBmp(c.shape);
        WriteBytes(path, original);
        FilterInPlace(path, palette);
        const WorkingImage& image = GetWorkingImage();
        EXPECT_EQ(image.width, c.shape.width);
        EXPECT_EQ(image.height, c.shape.height);
        EXPECT_EQ(image.stride, c.stride) << c.shape.width;
        // pixelSize is expected to be everything after the first 54 bytes, even where a larger
        // header or a gap lies before the rows.
        EXPECT_EQ(image.pixelSize, original.size() - 54);
        EXPECT_EQ(ReadBytes(path), FilteredBmp(original, c.shape, palette)) << c.shape.width << "x" << c.shape.height;
    }
}

TEST(WorkingImage, FilteringChangesPixelsAndNotPadding)
{
    // One 1x1 pixel of pure white against a palette with 225 grey: bytes 54..56 change, 57 stays.
    BmpShape shape;
    // Default shape: the row holds 3 pixel bytes and 1 padding byte, giving 58 bytes with the
    // header.
    const Bytes original = MakeBmp(shape, [](auto, auto) { return std::array<BYTE, 3>{255, 255, 255}; });
    TempDir dir;
    WriteBytes(dir.path("a.bmp"), original);
    FilterInPlace(dir.path("a.bmp"), GreyLevelPalette());
    const Bytes saved = ReadBytes(dir.path("a.bmp"));
    ASSERT_EQ(saved.size(), 58u);
    EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 54, original.begin())) << "the header changed";
    // The three channels reduce from 255 to 225, and byte 57, the row's padding, keeps its value.
    EXPECT_EQ(Bytes(saved.begin() + 54, saved.end()), (Bytes{225, 225, 225, 0xEE}));
}

TEST(WorkingImage, OpenFailuresKeepTheEarlierImage)
{
    TempDir dir;
    // A missing file, the folder itself, an empty path and a 260-character path all fail to open.
    const std::string cases[] = {dir.path("missing.bmp"), dir.str(), "", "/" + std::string(259, 'a')};
    for (const std::string& path : cases) {
        // The 2 by 3 image is reloaded before each case, so the width and height checks tell
        // whether it survived.
        LoadSomething(dir);
        EXPECT_EQ(LoadWorkingImage(path.c_str()), ImageLoadError::OpenFailed) << path;
        const WorkingImage& image = GetWorkingImage();
        EXPECT_TRUE(image.header && image.pixels) << path;
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.height, 3u);
    }
}

TEST(WorkingImage, RefusedFilesReleaseTheBuffersAndStayUntouched)
{
    // Builds a valid BMP of shape and lets change corrupt it, so each case differs from a good
    // file in one place.
    auto with = [](BmpShape shape, auto change) {
        Bytes bytes = MakeBmp(shape);
        change(bytes);
        return bytes;
    };
    BmpShape small;
    small.width = 4;
    small.height = 4;
    BmpShape padded = small;
    padded.width = 3;
    struct Case {
        const char* what;
        Bytes bytes;
        ImageLoadError error;
    };
    // The offsets are those of the BMP headers: 10 the pixel-data offset, 14 the information
    // header size, 18 width, 22 height, 28 bits per pixel and 30 compression. Width 3 needs 9
    // bytes a row, padded to 12, so dropping the last 3 bytes removes only padding and the file
    // still loads. A negative height, which means top-down, is refused as TooSmall.
    const Case cases[] = {
        {"empty", {}, ImageLoadError::TooSmall},
        {"53 bytes", with(small, [](Bytes& b) { b.resize(53); }), ImageLoadError::TooSmall},
        {"one byte short of its rows", with(small, [](Bytes& b) { b.pop_back(); }), ImageLoadError::TooSmall},
        {"last row without its padding", with(padded, [](Bytes& b) { b.resize(b.size() - 3); }), ImageLoadError::None},
        {"top-down", with(small, [](Bytes& b) { PutU32(b, 22, static_cast<std::uint32_t>(-4)); }), ImageLoadError::TooSmall},
        {"huge width and height", with(small, [](Bytes& b) { PutU32(b, 18, 0xFFFFFFFF); PutU32(b, 22, 0xFFFFFFFF); }), ImageLoadError::TooSmall},
        {"32-bit", with(small, [](Bytes& b) { PutU16(b, 28, 32); }), ImageLoadError::Unsupported},
        {"8-bit", with(small, [](Bytes& b) { PutU16(b, 28, 8); }), ImageLoadError::Unsupported},
        {"compressed", with(small, [](Bytes& b) { PutU32(b, 30, 1); }), ImageLoadError::Unsupported},
        {"wrong signature", with(small, [](Bytes& b) { b[0] = 'X'; }), ImageLoadError::Unsupported},
        {"core header", with(small, [](Bytes& b) { PutU32(b, 14, 12); }), ImageLoadError::Unsupported},
        {"pixel offset past the end", with(small, [](Bytes& b) { PutU32(b, 10, static_cast<std::uint32_t>(b.size() + 1)); }), ImageLoadError::Unsupported},
        {"pixel offset inside the header", with(small, [](Bytes& b) { PutU32(b, 10, 40); }), ImageLoadError::Unsupported},
        {"rows pushed past the end", with(small, [](Bytes& b) { PutU32(b, 10, 60); }), ImageLoadError::TooSmall},
    };
    TempDir dir;
    for (const Case& c : cases) {
        LoadSomething(dir);
        const std::string path = dir.path("refused.bmp");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(LoadWorkingImage(path.c_str()), c.error) << c.what;
        // Only a refused file must drop both buffers and make a save fail; the accepted case keeps
        // them.
        if (c.error != ImageLoadError::None) {
            EXPECT_FALSE(GetWorkingImage().header || GetWorkingImage().pixels) << c.what;
            EXPECT_FALSE(SaveWorkingImage(path.c_str())) << c.what;
        }
        // Loading never writes, so every file, accepted or not, reads back unchanged.
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.what;
    }
}

TEST(WorkingImage, TooSmallKeepsTheDimensionsItRead)
{
    BmpShape shape;
    shape.width = 9;
    shape.height = 9;
    Bytes bytes = MakeBmp(shape);
    // Nine pixels of 3 bytes make a 27-byte row padded to 28, so nine rows need 252 bytes after
    // the 54-byte header. Cutting the file to 100 bytes leaves only 46, which pixelSize still
    // reports.
    bytes.resize(100);
    TempDir dir;
    WriteBytes(dir.path("short.bmp"), bytes);
    ASSERT_EQ(LoadWorkingImage(dir.path("short.bmp").c_str()), ImageLoadError::TooSmall);
    EXPECT_EQ(GetWorkingImage().width, 9u);
    EXPECT_EQ(GetWorkingImage().height, 9u);
    EXPECT_EQ(GetWorkingImage().pixelSize, 46u);
}

TEST(WorkingImage, SavesThatCannotOpenReturnFalseAndTouchNothing)
{
    TempDir dir;
    BmpShape shape;
    shape.width = 3;
    shape.height = 3;
    const Bytes original = MakeBmp(shape);
    WriteBytes(dir.path("ro.bmp"), original);
    WriteBytes(dir.path("held.bmp"), original);
    // The mode bits make the file read-only, while loading it still works.
    ASSERT_EQ(::chmod(dir.path("ro.bmp").c_str(), 0444), 0);
    ASSERT_EQ(LoadWorkingImage(dir.path("ro.bmp").c_str()), ImageLoadError::None);

    EXPECT_FALSE(SaveWorkingImage(dir.path("ro.bmp").c_str()));
    CFile holder;
    // A reader holding held.bmp open is enough to make the save fail.
    ASSERT_TRUE(holder.Open(dir.path("held.bmp").c_str(), CFile::typeBinary | CFile::modeRead));
    EXPECT_FALSE(SaveWorkingImage(dir.path("held.bmp").c_str()));
    // The folder does not exist, so the save cannot create the file.
    EXPECT_FALSE(SaveWorkingImage(dir.path("gone/a.bmp").c_str()));

    EXPECT_EQ(ReadBytes(dir.path("ro.bmp")), original);
    EXPECT_EQ(ReadBytes(dir.path("held.bmp")), original);
    // Only the two original files remain, so a failed save leaves nothing else in the folder.
    EXPECT_EQ(dir.names().size(), 2u);
}

#ifndef _WIN32
// A full disk is a file size limit here, which only POSIX systems give.
TEST(WorkingImage, AWriteThatFailsAfterTheOpenLeavesTheOriginal)
{
    TempDir dir;
    BmpShape shape;
    shape.width = 40;
    shape.height = 40;
    const Bytes original = MakeBmp(shape);
    const std::string path = dir.path("big.bmp");
    WriteBytes(path, original);
    ASSERT_EQ(LoadWorkingImage(path.c_str()), ImageLoadError::None);
    const Bytes palette = GreyLevelPalette();
    SetFilterSettings(palette.data(), kPaletteSearchCount);
    FilterWorkingImage();

    int cause = -1;
    std::string named;
    try {
        // A limit of half the original's size lets the save open the file but not write all of it.
        FileSizeLimit limit(original.size() / 2);
        SaveWorkingImage(path.c_str());
    } catch (const CFileException& e) {
        cause = e.m_cause;
        named = e.m_strFileName.str();
    }

    // A failing write surfaces as a thrown disk-full exception naming the path, not as a false
    // return.
    EXPECT_EQ(cause, CFileException::diskFull);
    EXPECT_EQ(named, path);
    // The original bytes are still on disk, and no other file is left beside it.
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"big.bmp"});
}
#endif
