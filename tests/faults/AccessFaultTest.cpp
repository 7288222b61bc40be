// Files the batch cannot open: locked by another process, read-only, or in a folder removed
// after they were chosen. Each counts as an error, stays byte-identical, and nothing new
// appears on disk.

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "BatchOutcomes.h"
#include "BatchRun.h"
#include "Faults.h"
#include "OutcomeReasons.h"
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

// Runs the batch and calls act once, in the middle of path's rewrite: after its first piece
// is written and before its last. Says whether act was called.
bool RunBatchActingMidFile(const std::vector<CString>& paths, const std::string& path, const std::function<void()>& act,
                           std::vector<FileResult>& outcomes)
{
    bool acted = false;
    BatchOptions options;
    options.progress = [&](const BatchProgress& progress) {
        if (!acted && progress.currentPath && path == progress.currentPath && progress.currentDone > 0 &&
            progress.currentDone < progress.currentLength) {
            acted = true;
            act();
        }
    };
    RunBatch(paths, kPalette, &outcomes, options);
    return acted;
}

// Three pieces of the batch's size.
const std::uint32_t kLargeWidth = 1000, kLargeHeight = 700;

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
    EXPECT_EQ(ReadBytes(dir.path("b.bmp")), BlackenedSmallBmp());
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

// In the batch the file is locked from its first read to the end of its save, so another
// program cannot take the lock between reading and writing; one taken after the file was
// chosen and before the batch reaches it makes the file an error.
TEST(AccessFault, InTheBatchALockIsHeldFromTheReadToTheSave)
{
    TempDir dir;
    const std::string a = dir.path("a.bmp"), big = dir.path("big.bmp");
    const Bytes bmp = SmallBmp(), large = SmallBmp(kLargeWidth, kLargeHeight);
    WriteBytes(a, bmp);
    WriteBytes(big, large);
    std::unique_ptr<LockingProcess> before;
    bool lockedMidFile = true;
    std::vector<FileResult> outcomes;
    const bool acted = RunBatchActingMidFile({a.c_str(), big.c_str()}, big, [&] {
        lockedMidFile = LockingProcess(big, false).locked();
    }, outcomes);
    ASSERT_TRUE(acted);
    EXPECT_FALSE(lockedMidFile) << "another process took the lock in the middle of the rewrite";
    EXPECT_EQ(OutcomesOf(outcomes), (std::vector<FileOutcome>{FileOutcome::Filtered, FileOutcome::Filtered}));
    EXPECT_TRUE(ReadBytes(big) == BlackenedSmallBmp(kLargeWidth, kLargeHeight));

    // Chosen again, locked by another process just before the batch reaches it.
    WriteBytes(a, bmp);
    WriteBytes(big, large);
    BatchOptions options;
    options.progress = [&](const BatchProgress& progress) {
        if (!before && progress.currentPath && big == progress.currentPath)
            before = std::make_unique<LockingProcess>(big);
    };
    outcomes.clear();
    const BatchResult result = RunBatch({a.c_str(), big.c_str()}, kPalette, &outcomes, options);
    ASSERT_TRUE(before && before->locked());
    EXPECT_EQ(result.errors, 1);
    EXPECT_EQ(OutcomesOf(outcomes), (std::vector<FileOutcome>{FileOutcome::Filtered, FileOutcome::OpenFailed}));
    EXPECT_EQ(outcomes[1].cause, CFailureCause::locked);
    EXPECT_EQ(outcomes[1].osError, EWOULDBLOCK);
    EXPECT_EQ(ReadBytes(a), BlackenedSmallBmp());
    EXPECT_TRUE(ReadBytes(big) == large);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "big.bmp"}));
}

// Another program cuts the file short while the batch reads it: the run ends there with the
// error, the file keeps what the other program left, and no replacement is put in place.
TEST(AccessFault, AFileCutShortWhileItIsReadEndsTheRunPastItsEnd)
{
    TempDir dir;
    const std::string a = dir.path("a.bmp"), big = dir.path("big.bmp"), c = dir.path("c.bmp");
    const Bytes bmp = SmallBmp(), large = SmallBmp(kLargeWidth, kLargeHeight);
    WriteBytes(a, bmp);
    WriteBytes(big, large);
    WriteBytes(c, bmp);
    const std::uint64_t cut = kPieceSize + kPieceSize / 2;
    ASSERT_GT(large.size(), cut);
    const size_t descriptors = OpenDescriptors();
    std::vector<FileResult> outcomes;
    int cause = -1;
    CString message;
    bool acted = false;
    try {
        acted = RunBatchActingMidFile({a.c_str(), big.c_str(), c.c_str()}, big, [&] {
            ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(cut)), 0);
        }, outcomes);
    } catch (const CFileException& e) {
        acted = true;
        cause = e.m_cause;
        message = e.GetErrorMessage();
    }
    ASSERT_TRUE(acted);
    EXPECT_EQ(cause, CFileException::endOfFile);
    EXPECT_EQ(message, CString(("Attempted to access " + big + " past its end.").c_str()));
    EXPECT_EQ(OutcomesOf(outcomes), std::vector<FileOutcome>{FileOutcome::Filtered});
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(ReadBytes(a), BlackenedSmallBmp());
    EXPECT_TRUE(ReadBytes(big) == Bytes(large.begin(), large.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(ReadBytes(c), bmp);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "big.bmp", "c.bmp"}));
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

// The batch's own path: the folder goes while the file is being rewritten.
TEST(AccessFault, AFolderRemovedDuringTheBatchsRewriteCreatesNothing)
{
    TempDir dir;
    const std::string folder = dir.path("chosen");
    std::filesystem::create_directory(folder);
    const std::string a = dir.path("a.bmp"), big = folder + "/big.bmp", c = dir.path("c.bmp");
    WriteBytes(a, SmallBmp());
    WriteBytes(big, SmallBmp(kLargeWidth, kLargeHeight));
    WriteBytes(c, SmallBmp());
    const size_t descriptors = OpenDescriptors();
    std::vector<FileResult> outcomes;
    int cause = -1;
    CString message;
    bool acted = false;
    try {
        acted = RunBatchActingMidFile({a.c_str(), big.c_str(), c.c_str()}, big, [&] { std::filesystem::remove_all(folder); },
                                      outcomes);
    } catch (const CFileException& e) {
        acted = true;
        cause = e.m_cause;
        message = e.GetErrorMessage();
    }
    ASSERT_TRUE(acted);
    // The name no longer leads to the file that was read: that file fails alone, nothing is
    // put in its place, and the run goes on to the next.
    EXPECT_EQ(cause, -1) << message.str();
    EXPECT_EQ(OutcomesOf(outcomes), (std::vector<FileOutcome>{FileOutcome::Filtered, FileOutcome::WriteFailed, FileOutcome::Filtered}));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(OutcomeReason(outcomes[1]), "changed while being filtered");
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(ReadBytes(a), BlackenedSmallBmp());
    EXPECT_EQ(ReadBytes(c), BlackenedSmallBmp());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "c.bmp"}));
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
