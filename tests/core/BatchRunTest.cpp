/*
 * Runs RunBatch over small BMP files written into a temporary folder and checks what it reports
 * and what it leaves on disk. Each test builds images with MakeBmp, runs the batch with the
 * grey-level palette, and compares the BatchResult counts, the FileResult list (one entry per
 * named path, in order), the summary text and the files' bytes. The cases cover each kind of
 * failure, one file reached by several names, an exception partway through a run, a dry run set
 * against a real run, and the order of progress reports. A file named again is a Duplicate of its
 * first naming and is counted neither as filtered nor as an error.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "BatchOutcomes.h"
#include "BatchRun.h"
#include "CException.h"
#include "Processes.h"
#include "ScopedVariable.h"
#include "TreeState.h"
#include "TestFiles.h"

namespace {

// Every grey level: a white pixel becomes 225, then 195 on a second run.
Palette GreyPalette()
{
    // memcpy copies exactly sizeof palette.bytes, so the Bytes from GreyLevelPalette must hold at
    // least that many.
    const Bytes bytes = GreyLevelPalette();
    Palette palette;
    std::memcpy(palette.bytes, bytes.data(), sizeof palette.bytes);
    return palette;
}

// An image of one grey level, its padding bytes 0xEE.
Bytes GreyBmp(BYTE level, std::uint32_t width = 2, std::uint32_t height = 2)
{
    BmpShape shape;
    shape.width = width;
    shape.height = height;
    // The lambda ignores row and column, so every pixel has the same level in all three channels.
    return MakeBmp(shape, [level](auto, auto) { return std::array<BYTE, 3>{level, level, level}; });
}

Bytes WhiteBmp(std::uint32_t width = 2, std::uint32_t height = 2)
{
    return GreyBmp(255, width, height);
}

// White filtered once: 255 / 17 = 15 levels of 15 make 225 in every channel; filtered again,
// 225 / 17 = 13 make 195. Headers and padding are as they were.
const Bytes kWhiteOnce = GreyBmp(225);
// Built with the default 2 by 2 shape, so they only equal files first written by WhiteBmp() with
// no arguments.
const Bytes kWhiteTwice = GreyBmp(195);

}  // namespace

// The five paths each give a different outcome, in the same order as the expected list: filtered,
// missing, read-only, bad signature and too short.
TEST(BatchRun, CountsEachFailureOnceAndChangesOnlyTheFilesItFiltered)
{
    TempDir dir;
    WriteBytes(dir.path("a.bmp"), WhiteBmp());
    WriteBytes(dir.path("ro.bmp"), WhiteBmp());
    // Read-only, so the file can be opened and read but writing back fails, which gives
    // WriteFailed rather than OpenFailed.
    ASSERT_EQ(::chmod(dir.path("ro.bmp").c_str(), 0444), 0);
    Bytes bad = WhiteBmp();
    // Breaks the 'BM' signature at the start of the header, so the file is Unsupported.
    bad[0] = 'X';
    WriteBytes(dir.path("bad.bmp"), bad);
    // Twenty zero bytes are shorter than a BMP header and give TooSmall.
    WriteBytes(dir.path("short.bmp"), Bytes(20, 0));

    // missing.bmp is never written, so opening it fails.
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
    EXPECT_EQ(ReadBytes(dir.path("a.bmp")), kWhiteOnce);
    // A file that fails keeps its bytes; only a.bmp, the one file filtered, changes.
    EXPECT_EQ(ReadBytes(dir.path("ro.bmp")), WhiteBmp());
    EXPECT_EQ(ReadBytes(dir.path("bad.bmp")), bad);
}

TEST(BatchRun, ZeroPathsAndRepeatedRuns)
{
    // The list starts with a stale entry, so the emptiness check below shows RunBatch clears the
    // list rather than appending to it.
    std::vector<FileResult> outcomes{FileResult{}};
    EXPECT_EQ(FormatBatchSummary(RunBatch({}, GreyPalette(), &outcomes)).str(), "0 file(s) successfully filtered, 0 error(s).");
    EXPECT_TRUE(outcomes.empty());

    TempDir dir;
    WriteBytes(dir.path("a.bmp"), WhiteBmp());
    // Named twice in one run it is filtered once; each run filters it again.
    const std::vector<CString> twice = {dir.path("a.bmp"), dir.path("a.bmp")};
    EXPECT_EQ(RunBatch(twice, GreyPalette()).filtered, 1);
    EXPECT_EQ(ReadBytes(dir.path("a.bmp")), kWhiteOnce);
    // A new run has no memory of the last one, so the same file is filtered again: 225 becomes
    // 195.
    EXPECT_EQ(RunBatch({dir.path("a.bmp")}, GreyPalette()).filtered, 1);
    EXPECT_EQ(ReadBytes(dir.path("a.bmp")), kWhiteTwice);
}

#ifndef _WIN32
// A full disk is a file size limit here, which only POSIX systems give.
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
        // A 2 by 2 file is 54 + 2 × 8 = 70 bytes; a 64 by 64 one is 54 + 64 × 192 = 12342, well
        // over the limit. The limit is lifted when the try block ends, before the checks.
        FileSizeLimit limit(1000);  // Room for the small files, not for the large one.
        RunBatch({dir.path("1.bmp"), dir.path("2.bmp"), dir.path("3.bmp")}, GreyPalette(), &outcomes);
    } catch (const CFileException& e) {
        message = e.GetErrorMessage().str();
    }

    EXPECT_EQ(message, "Disk full while accessing " + dir.path("2.bmp") + ".");
    // The exception leaves RunBatch at the second file, so only the first file's outcome was
    // recorded.
    EXPECT_EQ(OutcomesOf(outcomes), std::vector<FileOutcome>{FileOutcome::Filtered});
    EXPECT_EQ(ReadBytes(dir.path("1.bmp")), kWhiteOnce);
    // The failed write leaves the large file as it was, and the third file is never reached.
    EXPECT_EQ(ReadBytes(dir.path("2.bmp")), large);
    EXPECT_EQ(ReadBytes(dir.path("3.bmp")), small);
    // No extra file is left behind in the folder after the failure.
    EXPECT_EQ(dir.names().size(), 3u);
}
#endif

namespace {

// One case of a single file named twice, once as first and once as second.
struct SecondName {
    const char* what;
    std::string first;   // Both relative to the folder.
    std::string second;
    std::size_t between = 0;  // Other files named between the two, enough to put the first in place before the second.
};

}  // namespace

TEST(BatchRun, FiltersAndCountsAFileOnceWhateverNamesItHas)
{
    const SecondName cases[] = {
        {"the same name", "a.bmp", "a.bmp"},
        {"another spelling", "a.bmp", "sub/../a.bmp"},
        {"a dot spelling", "./a.bmp", "a.bmp"},
        {"a hard link", "a.bmp", "hard.bmp"},
        {"a hard link once the file is rewritten in place", "a.bmp", "hard.bmp", kGroupFiles + 2},
#ifndef _WIN32
        // Windows gives symbolic links to administrators and developer mode only.
        {"a symbolic link after the file", "a.bmp", "link.bmp"},
        {"a symbolic link before the file", "link.bmp", "a.bmp"},
        {"a symbolic link once the file is replaced", "a.bmp", "link.bmp", kGroupFiles + 2},
#endif
    };
    for (const SecondName& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir.path("sub"));
        WriteBytes(dir.path("a.bmp"), WhiteBmp());
#ifndef _WIN32
        // The link's target is relative, so it resolves inside the temporary folder.
        std::filesystem::create_symlink("a.bmp", dir.path("link.bmp"));
#endif
        // A hard link is made only for the cases that name hard.bmp.
        if (c.second == "hard.bmp")
            std::filesystem::create_hard_link(dir.path("a.bmp"), dir.path("hard.bmp"));
        std::vector<CString> paths = {dir.path(c.first)};
        // Each file named between the two is a separate image that is also filtered, so filtered
        // counts 1 + between.
        for (std::size_t k = 0; k < c.between; ++k) {
            const std::string other = dir.path("other-" + std::to_string(k) + ".bmp");
            WriteBytes(other, WhiteBmp());
            paths.push_back(other);
        }
        paths.push_back(dir.path(c.second));

        std::vector<FileResult> outcomes;
        const BatchResult result = RunBatch(paths, GreyPalette(), &outcomes);
        EXPECT_EQ(result.filtered, static_cast<std::int32_t>(1 + c.between));
        EXPECT_EQ(result.errors, 0);
        ASSERT_EQ(outcomes.size(), paths.size());
        EXPECT_EQ(outcomes.front().outcome, FileOutcome::Filtered);
        EXPECT_EQ(outcomes.back().outcome, FileOutcome::Duplicate);
        // sameAs holds the index of the path that first named the file; here that is index 0.
        EXPECT_EQ(outcomes.back().sameAs, 0u);
        // White filtered twice would read 195, so a match with kWhiteOnce shows the file was
        // written once, whatever its names.
        EXPECT_EQ(ReadBytes(dir.path("a.bmp")), kWhiteOnce) << "filtered more than once";
    }
}

TEST(BatchRun, AFileThatFailsIsCountedOnceToo)
{
    TempDir dir;
    WriteBytes(dir.path("ro.bmp"), WhiteBmp());
    ASSERT_EQ(::chmod(dir.path("ro.bmp").c_str(), 0444), 0);
#ifdef _WIN32
    // Symbolic links need extra rights on Windows, so a hard link gives the file its second name
    // there.
    std::filesystem::create_hard_link(dir.path("ro.bmp"), dir.path("link.bmp"));
#else
    std::filesystem::create_symlink("ro.bmp", dir.path("link.bmp"));
#endif
    Bytes bad = WhiteBmp();
    bad[0] = 'X';
    WriteBytes(dir.path("bad.bmp"), bad);

    std::vector<FileResult> outcomes;
    const BatchResult result = RunBatch({dir.path("ro.bmp"), dir.path("bad.bmp"), dir.path("link.bmp"), dir.path("bad.bmp")},
                                        GreyPalette(), &outcomes);
    EXPECT_EQ(result.filtered, 0);
    // Two distinct files fail; naming them again adds Duplicates, not errors, so errors is 2 and
    // not 4.
    EXPECT_EQ(result.errors, 2);
    EXPECT_EQ(OutcomesOf(outcomes), (std::vector<FileOutcome>{FileOutcome::WriteFailed, FileOutcome::Unsupported,
                                                               FileOutcome::Duplicate, FileOutcome::Duplicate}));
    // link.bmp leads to ro.bmp, named at index 0; the second bad.bmp points back to index 1.
    EXPECT_EQ(outcomes[2].sameAs, 0u);
    EXPECT_EQ(outcomes[3].sameAs, 1u);
}

#ifndef _WIN32
// POSIX's backup folder, its errors and a symbolic link; the Windows command-line test foretells a run there.
TEST(BatchRun, ADryRunForetellsTheRunAndChangesNothing)
{
    struct Setting {
        const char* what;
        const char* cache;  // XDG_CACHE_HOME, relative to the folder.
        FileResult linked;  // What becomes of the file with two names.
        const char* summary;
    };
    // With a cache folder, 3 of the 11 paths are filtered (a, linked and large) and 6 fail; link
    // and other-name are Duplicates and are counted in neither. Without one, linked.bmp fails too:
    // 2 and 7.
    const Setting settings[] = {
        {"a cache folder that can be made", "home/.cache", {FileOutcome::Filtered, CFileFailure{}, false, true},
         "3 file(s) would be filtered, 6 error(s)."},
        {"no cache folder for a backup", "missing/parent/cache", {FileOutcome::WriteFailed, CFileFailure::OfSystem(ENOENT), true, false},
         "2 file(s) would be filtered, 7 error(s)."},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.what);
        TempDir dir;
        std::filesystem::create_directories(dir.path("home"));
        // A folder named like an image cannot be opened as a file and gives OpenFailed.
        std::filesystem::create_directories(dir.path("images/folder.bmp"));
        // Points the cache at a path inside the temporary folder for this loop pass only.
        const ScopedVariable cache("XDG_CACHE_HOME", dir.path(setting.cache));
        const std::string images = dir.path("images/");
        WriteBytes(images + "a.bmp", WhiteBmp());
        WriteBytes(images + "linked.bmp", WhiteBmp());
        std::filesystem::create_hard_link(images + "linked.bmp", images + "other-name.bmp");
        WriteBytes(images + "ro.bmp", WhiteBmp());
        ASSERT_EQ(::chmod((images + "ro.bmp").c_str(), 0444), 0);
        Bytes bad = WhiteBmp();
        // Byte 28 is the low byte of the bits-per-pixel field; 32 in place of 24 makes the file
        // Unsupported.
        bad[28] = 32;
        WriteBytes(images + "wide.bmp", bad);
        WriteBytes(images + "short.bmp", Bytes(20, 0));
        WriteBytes(images + "locked.bmp", WhiteBmp());
        std::filesystem::create_symlink("a.bmp", images + "link.bmp");
        WriteBytes(images + "large.bmp", WhiteBmp(1000, 400));
        // Holding the lock makes locked.bmp fail to open, as the expected list shows.
        LockingProcess locker(images + "locked.bmp");
        ASSERT_TRUE(locker.locked());

        std::vector<CString> paths;
        for (const char* name : {"a.bmp", "linked.bmp", "ro.bmp", "missing.bmp", "wide.bmp", "short.bmp", "locked.bmp",
                                 "folder.bmp", "link.bmp", "other-name.bmp", "large.bmp"})
            paths.push_back(images + name);

        // A snapshot of the whole folder, so that any file the dry run writes, makes or changes is
        // seen.
        const auto before = TreeState(dir.str());
        std::vector<FileResult> foretold;
        BatchOptions dryRun;
        dryRun.dryRun = true;
        const BatchResult dry = RunBatch(paths, GreyPalette(), &foretold, dryRun);
        EXPECT_EQ(TreeState(dir.str()), before) << "a dry run changed or made something";

        std::vector<FileResult> done;
        const BatchResult run = RunBatch(paths, GreyPalette(), &done);
        // Each foretold result must equal the real run's result, field by field, not just the
        // counts.
        EXPECT_EQ(foretold, done);
        EXPECT_EQ(dry.filtered, run.filtered);
        EXPECT_EQ(dry.errors, run.errors);
        EXPECT_EQ(FormatDryRunSummary(dry).str(), setting.summary);
        ASSERT_EQ(done.size(), paths.size());
        EXPECT_EQ(done[0], (FileResult{FileOutcome::Filtered}));
        FileResult linked = setting.linked;
        if (linked.backupFailed)
            linked.backupFolder = dir.path(setting.cache) + "/tavrel";  // The refusal names the folder.
        EXPECT_EQ(done[1], linked);
        EXPECT_EQ(OutcomesOf(done), (std::vector<FileOutcome>{
                                        FileOutcome::Filtered, setting.linked.outcome, FileOutcome::WriteFailed,
                                        FileOutcome::OpenFailed, FileOutcome::Unsupported, FileOutcome::TooSmall,
                                        FileOutcome::OpenFailed, FileOutcome::OpenFailed, FileOutcome::Duplicate,
                                        FileOutcome::Duplicate, FileOutcome::Filtered}));
        // After the dry run and one real run, a.bmp is filtered once; the link to it, a Duplicate,
        // adds no second pass.
        EXPECT_EQ(ReadBytes(images + "a.bmp"), kWhiteOnce);
    }
}
#endif

TEST(BatchRun, ReportsProgressBeforeEachFileAfterEachPieceAndAtTheEnd)
{
    TempDir dir;
    const Bytes small = WhiteBmp();
    const Bytes large = WhiteBmp(1000, 800);  // Over two pieces.
    WriteBytes(dir.path("a.bmp"), small);
    WriteBytes(dir.path("large.bmp"), large);
    WriteBytes(dir.path("c.bmp"), small);
    const std::vector<CString> paths = {dir.path("a.bmp"), dir.path("missing.bmp"), dir.path("large.bmp"), dir.path("c.bmp")};

    for (const bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "dry run" : "run");
        std::vector<BatchProgress> reports;
        std::vector<std::string> names;
        BatchOptions options;
        options.dryRun = dryRun;
        // Keeps every report, and its current path with null read as an empty name.
        options.progress = [&](const BatchProgress& progress) {
            reports.push_back(progress);
            names.push_back(progress.currentPath ? progress.currentPath : "");
        };
        RunBatch(paths, GreyPalette(), nullptr, options);

        // At least one report for each file, plus a last one.
        ASSERT_GE(reports.size(), paths.size() + 1);
        std::vector<std::string> started;
        for (std::size_t k = 0; k < reports.size(); ++k) {
            const BatchProgress& report = reports[k];
            EXPECT_EQ(report.filesTotal, paths.size());
            // A file counts as settled only once it is done, so filesSettled never passes
            // filesDone.
            EXPECT_LE(report.filesSettled, report.filesDone);
            if (k > 0) {
                EXPECT_GE(report.filesDone, reports[k - 1].filesDone);
                EXPECT_GE(report.filesSettled, reports[k - 1].filesSettled);
                EXPECT_GE(report.bytesDone, reports[k - 1].bytesDone);
            }
            // A new name is kept only when it differs from the last one kept, so a file reported
            // piece by piece appears once.
            if (!names[k].empty() && (started.empty() || started.back() != names[k]))
                started.push_back(names[k]);
        }
        // Every path, missing.bmp included, is reported before it is handled, in the order given.
        EXPECT_EQ(started, std::vector<std::string>(paths.begin(), paths.end()));
        const BatchProgress& last = reports.back();
        // The last report names no file.
        EXPECT_EQ(names.back(), "");
        EXPECT_EQ(last.filesDone, paths.size());
        EXPECT_EQ(last.filesSettled, paths.size());
        // The missing file adds no bytes: 2 × 70 bytes for the small files plus the large file's
        // size.
        EXPECT_EQ(last.bytesDone, 2 * small.size() + large.size());
        // A run reports the large file piece by piece; a dry run reads no pieces.
        const auto onLarge = std::count(names.begin(), names.end(), dir.path("large.bmp"));
        EXPECT_EQ(onLarge > 1, !dryRun) << onLarge;
    }
}
