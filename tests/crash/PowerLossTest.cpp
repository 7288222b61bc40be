// What a power loss at any point of a real tavrel-filter run may leave, recovered by the next
// run and checked: each file its original or its filtered content with everything it had, and
// nothing left behind that no run removes or names.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "CrashFixture.h"
#include "RunCommand.h"

namespace {

// olderRun: present, and holding the originals an earlier run kept of a file outside the root;
// fullOfRuns: holding as many such runs as are kept, so that the run drops the oldest.
enum class BackupFolder { absent, present, cacheMissing, olderRun, fullOfRuns };

struct PowerLossCase {
    const char* name;
    int replaced;           // Files with one link, replaced.
    int inPlace;            // Files with a second link, rewritten in place.
    BackupFolder folder;
    bool copies;            // -o to a folder that already holds one of the copies.
};

// Named in test listings by its name rather than its bytes.
void PrintTo(const PowerLossCase& test, std::ostream* out)
{
    *out << test.name;
}

class PowerLoss : public ::testing::TestWithParam<PowerLossCase> {};

// The images of a case, the in-place ones each with a second name.
std::vector<std::string> MakeImages(const CrashFolders& folders, const PowerLossCase& test)
{
    std::vector<std::string> images;
    for (int i = 0; i < test.replaced + test.inPlace; ++i) {
        const std::string path = folders.user + "/" + static_cast<char>('a' + i) + ".bmp";
        WriteBytes(path, ThreePageBmp(static_cast<unsigned>(i)));
        GiveAttributes(path);
        if (i >= test.replaced) {
            EXPECT_EQ(::link(path.c_str(), (path + ".link").c_str()), 0);
        }
        images.push_back(path);
    }
    if (test.folder != BackupFolder::cacheMissing)
        ::mkdir(folders.cache.c_str(), 0755);
    if (test.folder != BackupFolder::absent && test.folder != BackupFolder::cacheMissing)
        ::mkdir((folders.cache + "/tavrel").c_str(), 0700);
    const int olderRuns = test.folder == BackupFolder::olderRun ? 1 : test.folder == BackupFolder::fullOfRuns ? 10 : 0;
    for (int run = 0; run < olderRuns; ++run) {
        const std::string older = folders.dir.path("older.bmp");
        WriteBytes(older, ThreePageBmp(7 + static_cast<unsigned>(run)));
        const Outcome earlier = RunCommand({TAVREL_FILTER_PATH, folders.palette, older}, folders.Scenario({}, {}).environment);
        EXPECT_EQ(earlier.status, 0) << earlier.out << earlier.err;
    }
    return images;
}

TEST_P(PowerLoss, LeavesEveryFileWholeAfterRecovery)
{
    REQUIRE_CRASH_TOOLS();
    const PowerLossCase& test = GetParam();
    CrashFolders folders;
    const std::vector<std::string> images = MakeImages(folders, test);
    std::vector<std::string> command = {TAVREL_FILTER_PATH, "-v"};
    const std::string out = folders.root + "/copies";
    if (test.copies) {
        ::mkdir(out.c_str(), 0755);
        // The second image's copy replaces a file that is there already.
        WriteBytes(out + "/b.bmp", ThreePageBmp(9));
        GiveAttributes(out + "/b.bmp");
        command.insert(command.end(), {"-o", out});
    }
    command.push_back(folders.palette);
    command.insert(command.end(), images.begin(), images.end());
    CrashScenario scenario = folders.Scenario(command, {TAVREL_FILTER_PATH, folders.palette, folders.absent});
    if (test.copies)
        scenario.userFolders.push_back(out);
    CrashRecording recording;
    const CrashCount count = folders.RecordAndCheck(scenario, recording, [&](std::vector<ExpectedFile>& expected) {
        for (ExpectedFile& file : expected) {
            if (file.path.size() > 5 && file.path.compare(file.path.size() - 5, 5, ".link") == 0)
                file.linkedWith = file.path.substr(0, file.path.size() - 5);
            if (test.copies && file.path.rfind(out, 0) == 0)
                file.reportedBy = "filtered " + folders.user + file.path.substr(out.size()) + " to " + file.path;
        }
    });
    std::printf("%s: %s\n", test.name, count.Summary().c_str());
    // The run took the ways the case is about.
    ASSERT_EQ(recording.status, 0) << recording.out;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string way = test.copies ? (i == 1 ? " (replaced)" : " (new)")
                                : static_cast<int>(i) < test.replaced ? " (replaced)" : " (in place)";
        const std::string target = test.copies ? " to " + out + images[i].substr(folders.user.size()) : "";
        EXPECT_NE(recording.out.find("filtered " + images[i] + target + way), std::string::npos) << recording.out;
    }
    if (test.folder == BackupFolder::fullOfRuns) {
        EXPECT_NE(recording.out.find("dropped the originals kept by the run of "), std::string::npos) << recording.out;
    }
    // The states that matter came about: a hidden file that the next run removed, a backup
    // that recovery wrote back.
    if (test.replaced > 0) {
        EXPECT_GT(count.leftoversRemoved, 0u) << "no state left a replacement behind: " << count.Summary();
    }
    if (test.inPlace > 0) {
        EXPECT_GT(count.restored, 0u) << "no state needed the backup: " << count.Summary();
    }
    EXPECT_EQ(count.losing, 0u) << count.Summary();
    EXPECT_EQ(count.junk, 0u) << count.Summary();
}

const PowerLossCase kCases[] = {
    {"OneFileReplaced", 1, 0, BackupFolder::present, false},
    {"BatchReplaced", 4, 0, BackupFolder::present, false},
    {"InPlaceFirstRunEver", 0, 1, BackupFolder::absent, false},
    {"InPlaceBackupFolderPresent", 0, 1, BackupFolder::present, false},
    {"InPlaceCacheFolderMissing", 0, 1, BackupFolder::cacheMissing, false},
    {"MixedBatch", 2, 1, BackupFolder::present, false},
    {"CopiesToAnotherFolder", 2, 0, BackupFolder::present, true},
    {"KeptBatchBesideAnOlderRun", 2, 1, BackupFolder::olderRun, false},
    {"KeptBatchDroppingTheOldestRun", 2, 0, BackupFolder::fullOfRuns, false},
};

INSTANTIATE_TEST_SUITE_P(CrashStates, PowerLoss, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PowerLossCase>& info) { return std::string(info.param.name); });

// Recovery itself is a rewrite in place: a power loss during it must leave what the next
// recovery can finish. It starts from a run killed just after its first overwrite.
TEST(PowerLossDuringRecovery, LeavesWhatTheNextRecoveryFinishes)
{
    REQUIRE_CRASH_TOOLS();
    CrashFolders folders;
    const PowerLossCase test = {"", 0, 1, BackupFolder::present, false};
    const std::vector<std::string> images = MakeImages(folders, test);
    const Bytes original = ReadBytes(images[0]);
    const std::vector<std::string> recover = {TAVREL_FILTER_PATH, folders.palette, folders.absent};
    const CrashScenario rewrite = folders.Scenario({TAVREL_FILTER_PATH, "-v", folders.palette, images[0]}, recover);
    CrashStateSet killed(folders.root);
    const CrashRecording first = RecordRun(rewrite, folders.trace);
    ASSERT_EQ(first.status, 0) << first.out;
    const Bytes filtered = ReadBytes(images[0]);
    ASSERT_NE(filtered, original);
    killed.BuildKilledAt(first, killed.PointAfterWrite(first, images[0], 1));
    ASSERT_EQ(ReadBytes(images[0]), filtered) << "the killed state does not hold the first overwrite";

    CrashScenario recovery = rewrite;
    recovery.command = recover;
    CrashRecording recorded;
    CrashCount count = folders.RecordAndCheck(recovery, recorded, [&](std::vector<ExpectedFile>& expected) {
        for (ExpectedFile& file : expected) {
            file.accepted = {original, filtered};
            file.reportedBy.clear();
            if (file.path.size() > 5 && file.path.compare(file.path.size() - 5, 5, ".link") == 0)
                file.linkedWith = file.path.substr(0, file.path.size() - 5);
        }
    });
    std::printf("PowerLossDuringRecovery: %s\n", count.Summary().c_str());
    EXPECT_NE(recorded.out.find("restored " + images[0] + " from an interrupted run"), std::string::npos) << recorded.out;
    EXPECT_GT(count.restored, 0u) << "no state needed recovery again: " << count.Summary();
    EXPECT_EQ(count.losing, 0u) << count.Summary();
    EXPECT_EQ(count.junk, 0u) << count.Summary();
}

// An undo restores each file as a rewrite of its own: a power loss at any point of it must
// leave each file filtered with its run still kept, so that the undo can be done again, or its
// original, and nothing that the next undo does not remove.
TEST(PowerLossDuringUndo, LeavesEachFileFilteredAndKeptOrItsOriginal)
{
    REQUIRE_CRASH_TOOLS();
    CrashFolders folders;
    const PowerLossCase test = {"", 2, 1, BackupFolder::present, false};
    const std::vector<std::string> images = MakeImages(folders, test);
    std::vector<std::string> run = {TAVREL_FILTER_PATH, folders.palette};
    run.insert(run.end(), images.begin(), images.end());
    const std::vector<std::pair<std::string, std::string>> environment = folders.Scenario({}, {}).environment;
    std::vector<Bytes> originals;
    for (const std::string& image : images)
        originals.push_back(ReadBytes(image));
    const Outcome filtered = RunCommand(run, environment);
    ASSERT_EQ(filtered.status, 0) << filtered.out << filtered.err;
    for (std::size_t i = 0; i < images.size(); ++i)
        ASSERT_NE(ReadBytes(images[i]), originals[i]);

    const CrashScenario undo =
        folders.Scenario({TAVREL_FILTER_PATH, "--undo", "-v"}, {TAVREL_FILTER_PATH, folders.palette, folders.absent});
    CrashStateSet before(folders.root);
    CrashRecording recorded;
    const CrashCount count = folders.RecordAndCheck(undo, recorded, [&](std::vector<ExpectedFile>& expected) {
        for (ExpectedFile& file : expected) {
            if (file.path.size() > 5 && file.path.compare(file.path.size() - 5, 5, ".link") == 0) {
                file.linkedWith = file.path.substr(0, file.path.size() - 5);
                file.reportedBy = "restored " + file.linkedWith;
                continue;
            }
            // Before the undo the file holds what the run left, and its kept original is the
            // content the undo gives back.
            ASSERT_EQ(file.accepted.size(), 2u) << file.path;
            file.keptWhile = file.accepted[0];
            file.kept = file.accepted[1];
            file.reportedBy = "restored " + file.path;
        }
    });
    std::printf("PowerLossDuringUndo: %s\n", count.Summary().c_str());
    ASSERT_EQ(recorded.status, 0) << recorded.out;
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_NE(recorded.out.find("restored " + images[i] + "\n"), std::string::npos) << recorded.out;
        EXPECT_EQ(ReadBytes(images[i]), originals[i]) << images[i];
    }
    // A state as the harness builds it is one the undo can prove its files in: built as it was
    // before the undo, with new inodes and change times, the undo restores every file.
    before.BuildKilledAt(recorded, 0);
    const Outcome again = RunCommand(undo.command, environment);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_NE(again.out.find("restored " + images[i] + "\n"), std::string::npos) << again.out << again.err;
        EXPECT_EQ(ReadBytes(images[i]), originals[i]) << images[i];
    }
    // The states that matter came about: an undo in place that the next run rolled back, a
    // replacement of an undo that a later one removed.
    EXPECT_GT(count.restored, 0u) << "no state needed the undo's backup: " << count.Summary();
    EXPECT_GT(count.leftoversRemoved, 0u) << "no state left anything for a later undo: " << count.Summary();
    EXPECT_EQ(count.losing, 0u) << count.Summary();
    EXPECT_EQ(count.junk, 0u) << count.Summary();
}

}  // namespace
