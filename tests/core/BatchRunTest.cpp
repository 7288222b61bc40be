#include <gtest/gtest.h>

#include <cstring>

#include "BatchOutcomes.h"
#include "BatchRun.h"
#include "CException.h"
#include "TestFiles.h"

namespace {

// Every grey level: a white pixel becomes 225, then 195 on a second run.
Palette GreyPalette()
{
    const Bytes bytes = GreyLevelPalette();
    Palette palette;
    std::memcpy(palette.bytes, bytes.data(), sizeof palette.bytes);
    return palette;
}

Bytes WhiteBmp(std::uint32_t width = 2, std::uint32_t height = 2)
{
    BmpShape shape;
    shape.width = width;
    shape.height = height;
    return MakeBmp(shape, [](auto, auto) { return std::array<BYTE, 3>{255, 255, 255}; });
}

BYTE FirstPixelByte(const std::string& path)
{
    return ReadBytes(path).at(54);
}

}  // namespace

TEST(BatchRun, CountsEachFailureOnceAndChangesOnlyTheFilesItFiltered)
{
    TempDir dir;
    WriteBytes(dir.path("a.bmp"), WhiteBmp());
    WriteBytes(dir.path("ro.bmp"), WhiteBmp());
    ASSERT_EQ(::chmod(dir.path("ro.bmp").c_str(), 0444), 0);
    Bytes bad = WhiteBmp();
    bad[0] = 'X';
    WriteBytes(dir.path("bad.bmp"), bad);
    WriteBytes(dir.path("short.bmp"), Bytes(20, 0));

    const std::vector<CString> paths = {dir.path("a.bmp"), dir.path("missing.bmp"), dir.path("ro.bmp"),
                                        dir.path("bad.bmp"), dir.path("short.bmp")};
    std::vector<FileResult> outcomes;
    const BatchResult result = RunBatch(paths, GreyPalette(), &outcomes);
    EXPECT_EQ(result.filtered, 1);
    EXPECT_EQ(result.errors, 4);
    EXPECT_EQ(FormatBatchSummary(result).str(), "1 file(s) successfully filtered, 4 error(s).");
    EXPECT_EQ(OutcomesOf(outcomes), (std::vector<FileOutcome>{FileOutcome::Filtered, FileOutcome::OpenFailed,
                                                   FileOutcome::WriteFailed, FileOutcome::Unsupported,
                                                   FileOutcome::TooSmall}));
    EXPECT_EQ(FirstPixelByte(dir.path("a.bmp")), 225);
    EXPECT_EQ(ReadBytes(dir.path("ro.bmp")), WhiteBmp());
    EXPECT_EQ(ReadBytes(dir.path("bad.bmp")), bad);
}

TEST(BatchRun, ZeroPathsAndRepeatedRuns)
{
    std::vector<FileResult> outcomes{FileResult{}};
    EXPECT_EQ(FormatBatchSummary(RunBatch({}, GreyPalette(), &outcomes)).str(), "0 file(s) successfully filtered, 0 error(s).");
    EXPECT_TRUE(outcomes.empty());

    TempDir dir;
    WriteBytes(dir.path("a.bmp"), WhiteBmp());
    const std::vector<CString> twice = {dir.path("a.bmp"), dir.path("a.bmp")};
    EXPECT_EQ(RunBatch(twice, GreyPalette()).filtered, 2);
    EXPECT_EQ(FirstPixelByte(dir.path("a.bmp")), 195);
    EXPECT_EQ(RunBatch({dir.path("a.bmp")}, GreyPalette()).filtered, 1);
    EXPECT_EQ(FirstPixelByte(dir.path("a.bmp")), 165);
}

TEST(BatchRun, AnExceptionEndsTheRunAtTheFailingFile)
{
    TempDir dir;
    const Bytes small = WhiteBmp(2, 2);
    const Bytes large = WhiteBmp(64, 64);
    WriteBytes(dir.path("1.bmp"), small);
    WriteBytes(dir.path("2.bmp"), large);
    WriteBytes(dir.path("3.bmp"), small);

    std::string message;
    std::vector<FileResult> outcomes;
    try {
        FileSizeLimit limit(1000);  // Room for the small files, not for the large one.
        RunBatch({dir.path("1.bmp"), dir.path("2.bmp"), dir.path("3.bmp")}, GreyPalette(), &outcomes);
    } catch (const CFileException& e) {
        message = e.GetErrorMessage().str();
    }

    EXPECT_EQ(message, "Disk full while accessing " + dir.path("2.bmp") + ".");
    EXPECT_EQ(OutcomesOf(outcomes), std::vector<FileOutcome>{FileOutcome::Filtered});
    EXPECT_EQ(FirstPixelByte(dir.path("1.bmp")), 225);
    EXPECT_EQ(ReadBytes(dir.path("2.bmp")), large);
    EXPECT_EQ(ReadBytes(dir.path("3.bmp")), small);
    EXPECT_EQ(dir.names().size(), 3u);
}
