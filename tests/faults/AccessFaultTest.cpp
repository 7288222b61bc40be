// Files the batch cannot open: locked by another process, read-only, or in a folder removed
// after they were chosen. Each counts as an error, stays byte-identical, and nothing new
// appears on disk.

#include <sys/stat.h>

#include "BatchOutcomes.h"
#include "BatchRun.h"
#include "Faults.h"
#include "PaletteFilter.h"
#include "WorkingImage.h"

namespace {

const Palette kPalette = NoMatchPalette();

unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

}  // namespace

TEST(AccessFault, AFileLockedByAnotherProcessIsAnErrorAndUntouched)
{
    TempDir dir;
    const Bytes bmp = SmallBmp();
    WriteBytes(dir.path("a.bmp"), bmp);
    WriteBytes(dir.path("b.bmp"), bmp);
    LockingProcess holder(dir.path("a.bmp"));
    ASSERT_TRUE(holder.locked());

    std::vector<FileResult> outcomes;
    const BatchResult result = RunBatch({dir.path("a.bmp").c_str(), dir.path("b.bmp").c_str()}, kPalette, &outcomes);
    EXPECT_EQ(result.filtered, 1);
    EXPECT_EQ(result.errors, 1);
    EXPECT_EQ(OutcomesOf(outcomes), (std::vector<FileOutcome>{FileOutcome::OpenFailed, FileOutcome::Filtered}));
    EXPECT_EQ(ReadBytes(dir.path("a.bmp")), bmp);
    EXPECT_NE(ReadBytes(dir.path("b.bmp")), bmp);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

TEST(AccessFault, ALockTakenBetweenLoadAndSaveFailsTheSave)
{
    TempDir dir;
    const std::string path = dir.path("a.bmp");
    const Bytes bmp = SmallBmp();
    WriteBytes(path, bmp);
    ASSERT_EQ(LoadWorkingImage(path.c_str()), ImageLoadError::None);
    SetFilterSettings(kPalette.bytes, kPaletteSearchCount);
    FilterWorkingImage();

    LockingProcess holder(path);
    ASSERT_TRUE(holder.locked());
    EXPECT_FALSE(SaveWorkingImage(path.c_str()));
    EXPECT_EQ(ReadBytes(path), bmp);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bmp"});
}

TEST(AccessFault, AReadOnlyFileIsAWriteErrorAndKeepsItsBytesAndMode)
{
    TempDir dir;
    const Bytes bmp = SmallBmp();
    WriteBytes(dir.path("a.bmp"), bmp);
    WriteBytes(dir.path("b.bmp"), bmp);
    ASSERT_EQ(::chmod(dir.path("b.bmp").c_str(), 0444), 0);

    std::vector<FileResult> outcomes;
    const BatchResult result = RunBatch({dir.path("a.bmp").c_str(), dir.path("b.bmp").c_str()}, kPalette, &outcomes);
    EXPECT_EQ(result.filtered, 1);
    EXPECT_EQ(result.errors, 1);
    EXPECT_EQ(OutcomesOf(outcomes), (std::vector<FileOutcome>{FileOutcome::Filtered, FileOutcome::WriteFailed}));
    EXPECT_EQ(ReadBytes(dir.path("b.bmp")), bmp);
    EXPECT_EQ(ModeOf(dir.path("b.bmp")), 0444u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

TEST(AccessFault, AFolderRemovedAfterChoosingCountsEachFileAndCreatesNothing)
{
    TempDir dir;
    const std::string folder = dir.path("chosen");
    std::filesystem::create_directory(folder);
    std::vector<CString> paths;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        WriteBytes(folder + "/" + name, SmallBmp());
        paths.emplace_back((folder + "/" + name).c_str());
    }
    std::filesystem::remove_all(folder);

    std::vector<FileResult> outcomes;
    const BatchResult result = RunBatch(paths, kPalette, &outcomes);
    EXPECT_EQ(result.filtered, 0);
    EXPECT_EQ(result.errors, 3);
    EXPECT_EQ(OutcomesOf(outcomes), std::vector<FileOutcome>(3, FileOutcome::OpenFailed));
    EXPECT_TRUE(dir.names().empty());
}

TEST(AccessFault, AFolderRemovedBetweenLoadAndSaveFailsTheSaveAndCreatesNothing)
{
    TempDir dir;
    const std::string folder = dir.path("chosen");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/a.bmp";
    WriteBytes(path, SmallBmp());
    ASSERT_EQ(LoadWorkingImage(path.c_str()), ImageLoadError::None);
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(SaveWorkingImage(path.c_str()));
    EXPECT_TRUE(dir.names().empty());
}
