// The preview of one file against what the run does to it: its counts against the per-pixel
// rule read afresh here, its pictures against the file's own pixels before and after the
// filter, refusals in the run's words, and a large file in little memory.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ImagePreview.h"
#include "OutcomeReasons.h"
#include "RequiredSkip.h"
#include "TestFiles.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AddressSpaceLimit.h"
#include "ReadHook.h"
#endif

namespace {

using Bgr = std::array<BYTE, 3>;

Palette PaletteOf(const Bytes& bytes)
{
    Palette palette;
    std::memcpy(palette.bytes, bytes.data(), kPaletteFileSize);
    return palette;
}

// The pixel at column, row (counted from the top) of a picture.
Bgr PictureAt(const PreviewPicture& picture, std::uint32_t column, std::uint32_t row)
{
    const BYTE* at = picture.bits.data() + std::size_t{row} * picture.Stride() + 3 * std::size_t{column};
    return {at[0], at[1], at[2]};
}

// The pixel at column, row (counted from the top) of a file made by MakeBmp.
Bgr FileAt(const Bytes& file, const BmpShape& shape, std::uint32_t column, std::uint32_t row)
{
    const size_t at = PixelOffset(shape) + size_t{shape.height - 1 - row} * Stride(shape.width) + 3 * size_t{column};
    return {file[at], file[at + 1], file[at + 2]};
}

struct PreviewCase {
    const char* what;
    Bytes palette;
    std::vector<Bgr> pixels;  // From the file's first row on, kWidth to a row.
    unsigned matchedPercent;
    std::array<unsigned, kNoEntry> takenPercent;  // Each entry's share, worked out by hand.
};

constexpr std::uint32_t kWidth = 3;

}  // namespace

TEST(ImagePreview, CountsEveryPixelAsTheRuleDoesAndShowsTheFileBeforeAndAfter)
{
    const Bgr black{0, 0, 0}, white{255, 255, 255}, red{0, 0, 255}, nearBlack{16, 9, 3}, teal{120, 110, 5};
    const Bytes withBlack = MakePalette({{225, 225, 225}, {30, 30, 30}, {0, 0, 0}, {225, 0, 0}, {225, 0, 0}});
    const Bytes withoutBlack = SearchedPalette({{225, 225, 225}, {225, 0, 0}});
    // Of six pixels, one is 17% and two 33%. Grey levels: black and the near black reduce to 0
    // (entry 0), 33 to 15, 40 to 30, 200 to 165 and white to 225 (entries 1, 2, 11 and 15).
    // The teal reduces to red 0, green 90, blue 105, which no palette here holds.
    const PreviewCase cases[] = {
        {"every pixel matches", GreyLevelPalette(), {white, black, nearBlack, {40, 40, 40}, {200, 200, 200}, {33, 33, 33}}, 100,
         {33, 17, 17, 0, 0, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0, 17}},
        {"no pixel matches", withoutBlack, {teal, {10, 200, 30}, {90, 90, 91}, {3, 250, 250}, {77, 0, 0}, {0, 0, 130}}, 0, {}},
        {"the file's own black pixels match a black entry", withBlack, {black, nearBlack, black, teal, red, white}, 83,
         {17, 0, 50, 17}},
        {"the same black turns black where no entry is black", withoutBlack, {black, nearBlack, black, teal, red, white}, 33, {17, 17}},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.what);
        const BmpShape shape{kWidth, static_cast<std::uint32_t>(c.pixels.size() / kWidth)};
        const Bytes original = MakeBmp(shape, [&](std::uint32_t row, std::uint32_t column) { return c.pixels[row * kWidth + column]; });
        const TempDir dir;
        WriteBytes(dir.path("a.bmp"), original);

        const std::optional<ImagePreview> preview = MakeImagePreview(dir.path("a.bmp").c_str(), PaletteOf(c.palette));
        ASSERT_TRUE(preview);
        ASSERT_FALSE(preview->Refused());
        FilterCounts expected;
        for (const Bgr& pixel : c.pixels) {
            const unsigned entry = ExpectedEntry(pixel, c.palette);
            (entry == kNoEntry ? expected.black : expected.taken[entry]) += 1;
        }
        EXPECT_EQ(preview->counts, expected);
        EXPECT_EQ(preview->counts.MatchedPercent(), c.matchedPercent);
        for (unsigned k = 0; k < kNoEntry; ++k)
            EXPECT_EQ(preview->counts.TakenPercent(k), c.takenPercent[k]) << "entry " << k;

        // Small enough to be shown whole: every pixel as it is, and as the run writes it.
        const Bytes filtered = FilteredBmp(original, shape, c.palette);
        ASSERT_EQ(preview->before.width, shape.width);
        ASSERT_EQ(preview->before.height, shape.height);
        ASSERT_EQ(preview->after.width, shape.width);
        for (std::uint32_t row = 0; row < shape.height; ++row)
            for (std::uint32_t column = 0; column < shape.width; ++column) {
                EXPECT_EQ(PictureAt(preview->before, column, row), FileAt(original, shape, column, row));
                EXPECT_EQ(PictureAt(preview->after, column, row), FileAt(filtered, shape, column, row));
            }
        EXPECT_EQ(ReadBytes(dir.path("a.bmp")), original) << "the preview wrote to the file";
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bmp"}) << "the preview left a file";
    }
}

// A picture smaller than the file takes, for each of its pixels, the file's pixel nearest to
// its centre, also where the file's rows run across several of the pieces it is read in.
TEST(ImagePreview, APictureSmallerThanTheFileTakesTheNearestPixels)
{
    const auto fill = [](std::uint32_t row, std::uint32_t column) {
        return Bgr{BYTE(column * 7 + row), BYTE(column / 37), BYTE(row * 29)};
    };
    const Bytes palette = GreyLevelPalette();
    // Worked out by hand: a picture pixel covers width / side file columns and height / its
    // height file rows, and takes the file pixel under the middle of what it covers.
    struct Shape {
        BmpShape file;
        std::uint32_t side;
        std::uint32_t pictureHeight;
        std::vector<std::uint32_t> columns;  // Of every picture pixel's row, from the left.
        std::vector<std::uint32_t> rows;     // Of every picture pixel's column, from the top.
    };
    const Shape shapes[] = {
        // 16 x 8 in 4 x 2: four columns and four rows each, middles at 2, 6, 10, 14 and 2, 6.
        {BmpShape{16, 8}, 4, 2, {2, 6, 10, 14}, {2, 6}},
        // 10 x 3 in 4 x 1 (1.2 rows, rounded): 2.5 columns each, middles at 1.25, 3.75, 6.25 and
        // 8.75; one row of three, its middle at 1.5.
        {BmpShape{10, 3}, 4, 1, {1, 3, 6, 8}, {1}},
        // Rows of 1.2 MB, longer than a piece: 400000 x 6 in 100000 x 2 (1.5 rows, rounded up),
        // four columns each, middles at 4i + 2; three rows each, middles at 1.5 and 4.5.
        {BmpShape{400000, 6}, 100000, 2, {}, {1, 4}},
    };
    for (const Shape& s : shapes) {
        const BmpShape& shape = s.file;
        SCOPED_TRACE(shape.width);
        const TempDir dir;
        const Bytes original = MakeBmp(shape, fill);
        WriteBytes(dir.path("a.bmp"), original);
        const Bytes filtered = FilteredBmp(original, shape, palette);
        const std::optional<ImagePreview> preview = MakeImagePreview(dir.path("a.bmp").c_str(), PaletteOf(palette), s.side);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->width, shape.width);
        ASSERT_EQ(preview->before.width, s.side);
        ASSERT_EQ(preview->before.height, s.pictureHeight);
        ASSERT_EQ(preview->after.height, s.pictureHeight);
        for (std::uint32_t j = 0; j < s.pictureHeight; ++j)
            for (std::uint32_t i = 0; i < s.side; ++i) {
                const std::uint32_t column = s.columns.empty() ? 4 * i + 2 : s.columns[i], row = s.rows[j];
                ASSERT_EQ(PictureAt(preview->before, i, j), FileAt(original, shape, column, row)) << i << ", " << j;
                ASSERT_EQ(PictureAt(preview->after, i, j), FileAt(filtered, shape, column, row)) << i << ", " << j;
            }
        EXPECT_EQ(preview->counts.Pixels(), std::uint64_t{shape.width} * shape.height);
    }
    std::uint32_t width = 0, height = 0;
    PreviewPictureSize(3000, 1, 1024, width, height);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 1u) << "a side of a picture became 0";
}

TEST(ImagePreview, AFileTheRunWouldRefuseGivesTheRunsReasonAndIsNotRead)
{
    const TempDir dir;
    const Bytes palette = GreyLevelPalette();
    Bytes eightBit = MakeBmp(BmpShape{4, 4, 40, 8});
    WriteBytes(dir.path("eight-bit.bmp"), eightBit);
    WriteBytes(dir.path("short.bmp"), Bytes(20, 'B'));
    WriteBytes(dir.path("read-only.bmp"), MakeBmp(BmpShape{4, 4}));
    std::filesystem::permissions(dir.path("read-only.bmp"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
#ifndef _WIN32
    // Another program holds this one locked, as a writer does.
    WriteBytes(dir.path("locked.bmp"), MakeBmp(BmpShape{4, 4}));
    const int holder = ::open(dir.path("locked.bmp").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
#endif
    struct {
        const char* name;
        FileOutcome outcome;
        const char* reason;
    } const cases[] = {
        {"eight-bit.bmp", FileOutcome::Unsupported, "not a 24-bit uncompressed BMP"},
        {"short.bmp", FileOutcome::TooSmall, "too short for its dimensions"},
        {"missing.bmp", FileOutcome::OpenFailed, "no such file"},
        {"read-only.bmp", FileOutcome::WriteFailed, "read-only"},
#ifndef _WIN32
        {"locked.bmp", FileOutcome::OpenFailed, "locked by another process"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.name);
        const std::optional<ImagePreview> preview = MakeImagePreview(path.c_str(), PaletteOf(palette));
        ASSERT_TRUE(preview);
        EXPECT_TRUE(preview->Refused());
        EXPECT_EQ(preview->outcome.outcome, c.outcome);
        // In the words the run gives, for the same file.
        ImageRewriter run(PaletteOf(palette));
        EXPECT_EQ(OutcomeReason(preview->outcome), c.reason);
        EXPECT_EQ(OutcomeReason(run.Rewrite(path.c_str())), c.reason);
        EXPECT_TRUE(preview->before.bits.empty());
        EXPECT_EQ(preview->counts.Pixels(), 0u);
    }
#ifndef _WIN32
    ::close(holder);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"eight-bit.bmp", "locked.bmp", "read-only.bmp", "short.bmp"}));
#else
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"eight-bit.bmp", "read-only.bmp", "short.bmp"}));
#endif
}

#ifndef _WIN32
// 576 MiB of pixels (12288 x 16384) previewed by a process that may map 48 MiB more than it
// has: every pixel is counted and the picture has the file's pixels.
TEST(ImagePreview, ALargeFileIsPreviewedInLittleMemory)
{
    const TempDir dir;
    const BmpShape shape{12288, 16384};
    const std::string path = dir.path("large.bmp");
    {
        const Bytes header = MakeBmp(BmpShape{1, 1});
        Bytes first(header.begin(), header.begin() + 54);
        PutU32(first, 18, shape.width);
        PutU32(first, 22, shape.height);
        const std::uint64_t length = 54 + std::uint64_t{Stride(shape.width)} * shape.height;
        PutU32(first, 2, static_cast<std::uint32_t>(length));
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(first.data()), 54);
        // The picture's top-left pixel comes from column 8 of the file's row 8 from the top.
        out.seekp(static_cast<std::streamoff>(54 + std::uint64_t{shape.height - 1 - 8} * Stride(shape.width) + 8 * 3));
        const char red[3] = {0, 0, char(255)};
        out.write(red, 3);
        out.seekp(static_cast<std::streamoff>(length - 1));
        out.put('\0');  // The rest is a hole: black pixels, read without taking disk space.
    }
    const Bytes palette = SearchedPalette({{225, 225, 225}, {225, 0, 0}});
    std::optional<ImagePreview> preview;
    {
        const AddressSpaceLimit limit(std::uint64_t{48} << 20);
        if (!limit.set())
            SKIP_WHERE_NOT_ALLOWED("the address-space limit cannot be set here");
        preview = MakeImagePreview(path.c_str(), PaletteOf(palette));
    }
    ASSERT_TRUE(preview);
    ASSERT_FALSE(preview->Refused()) << OutcomeReason(preview->outcome);
    EXPECT_EQ(preview->before.width, 768u);
    EXPECT_EQ(preview->before.height, 1024u);
    EXPECT_EQ(PictureAt(preview->before, 0, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(PictureAt(preview->after, 0, 0), (Bgr{0, 0, 225}));
    EXPECT_EQ(PictureAt(preview->after, 1, 0), (Bgr{0, 0, 0}));
    EXPECT_EQ(preview->counts.taken[1], 1u);
    EXPECT_EQ(preview->counts.black, std::uint64_t{shape.width} * shape.height - 1);

    // Asked to stop, it answers nothing.
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(MakeImagePreview(path.c_str(), PaletteOf(palette), kPreviewSide, &stop));
}

// Another program, taking no lock, appends to the file while its pixels are read: the preview
// says so in the run's words, as the run would of the same file, and leaves that program's bytes.
TEST(ImagePreview, AFileChangedByAnotherProgramWhileReadGivesTheRunsReason)
{
    const TempDir dir;
    const BmpShape shape{64, 64};
    const std::string path = dir.path("x.bmp");
    const Bytes original = MakeBmp(shape);
    WriteBytes(path, original);
    const Bytes palette = GreyLevelPalette();
    struct stat named {};
    ASSERT_EQ(::stat(path.c_str(), &named), 0);
    const int other = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const char appended[] = "another program";
    int changes = 0;
    // The first read of pixels, not of the header, is the moment: the file is open, and the
    // preview is under way.
    SetReadHook([&](int fd, std::size_t count) {
        struct stat read {};
        if (changes == 0 && count > 54 && ::fstat(fd, &read) == 0 && read.st_ino == named.st_ino && read.st_dev == named.st_dev &&
            ::write(other, appended, sizeof appended) == static_cast<ssize_t>(sizeof appended))
            ++changes;
    });
    std::optional<ImagePreview> preview;
    EXPECT_NO_THROW(preview = MakeImagePreview(path.c_str(), PaletteOf(palette)));
    SetReadHook({});
    ::close(other);
    ASSERT_EQ(changes, 1) << "the file was never changed while it was read";
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->Refused());
    EXPECT_EQ(preview->outcome.outcome, FileOutcome::WriteFailed);
    EXPECT_EQ(OutcomeReason(preview->outcome), "changed by another program while being filtered");
    EXPECT_TRUE(preview->before.bits.empty());
    EXPECT_EQ(preview->counts.Pixels(), 0u);
    Bytes expected = original;
    expected.insert(expected.end(), appended, appended + sizeof appended);
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"x.bmp"}));
}
#endif

#ifndef _WIN32
namespace {

// The bytes this process has had from read calls so far, as the kernel counts them.
std::uint64_t BytesReadByThisProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

}  // namespace

// Next and Close stop the reading through the stop flag: once it is set, at most the piece
// under way is read, counted by the bytes read rather than by the time taken.
TEST(ImagePreview, AStopEndsTheReadingAfterAtMostThePieceUnderWay)
{
    const TempDir dir;
    const BmpShape shape{4096, 4096};  // 48 MiB of pixels, a hole after the header.
    const std::string path = dir.path("large.bmp");
    WriteBytes(path, MakeBmp(BmpShape{.width = 0, .height = 0}));
    Bytes header = ReadBytes(path);
    PutU32(header, 18, shape.width);
    PutU32(header, 22, shape.height);
    WriteBytes(path, header);
    const std::uint64_t length = 54 + std::uint64_t{Stride(shape.width)} * shape.height;
    std::filesystem::resize_file(path, length);

    std::atomic<bool> stop = false;
    const std::uint64_t start = BytesReadByThisProcess();
    std::uint64_t atStop = 0;
    // Set once two pieces are in, so the stop falls in the middle of the file.
    std::thread watcher([&] {
        while ((atStop = BytesReadByThisProcess()) - start < 2 * kPieceSize)
            std::this_thread::yield();
        stop = true;
    });
    const std::optional<ImagePreview> preview = MakeImagePreview(path.c_str(), PaletteOf(GreyLevelPalette()), kPreviewSide, &stop);
    const std::uint64_t end = BytesReadByThisProcess();
    watcher.join();
    EXPECT_FALSE(preview) << "the whole file was read before the stop was seen";
    ASSERT_LT(atStop - start, length - 4 * kPieceSize) << "the stop did not come in the middle of the file";
    // The piece under way, and what reading the kernel's count itself took.
    EXPECT_LE(end - atStop, kPieceSize + 4096);
}
#endif
