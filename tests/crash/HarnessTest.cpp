// The harness must fail on writers that a power loss catches out, and pass the one that flushes
// in the right order: otherwise its passing the real program would prove nothing.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "CrashFixture.h"

namespace {

struct ToyCase {
    const char* name;
    const char* mode;
    bool recovers;     // Its recovery removes its leftovers.
    bool attributes;   // The check asks for the file's owner, mode and attributes too.
    bool linked;       // The file has a second name, which must stay the same file.
    std::size_t states;
    std::size_t losing;
    std::size_t junk;
    const char* finding;  // What the first finding says, in part.
};

// Named in test listings by its name rather than its bytes.
void PrintTo(const ToyCase& toy, std::ostream* out)
{
    *out << toy.name;
}

class ToyWriters : public ::testing::TestWithParam<ToyCase> {};

TEST_P(ToyWriters, AreCaughtOrPassedAsTheirOrderDeserves)
{
    REQUIRE_CRASH_TOOLS();
    const ToyCase& toy = GetParam();
    CrashFolders folders;
    const std::string file = folders.user + "/a.bmp";
    WriteBytes(file, ThreePageBmp(1));
    GiveAttributes(file);
    if (toy.linked) {
        ASSERT_EQ(::link(file.c_str(), (file + ".link").c_str()), 0);
    }
    CrashScenario scenario = folders.Scenario({TOY_WRITER_PATH, toy.mode, file},
                                              toy.recovers ? std::vector<std::string>{TOY_WRITER_PATH, "recover", folders.user}
                                                           : std::vector<std::string>{});
    scenario.laterRun = scenario.recovery;
    CrashRecording recording;
    const CrashCount count = folders.RecordAndCheck(scenario, recording, [&](std::vector<ExpectedFile>& expected) {
        for (ExpectedFile& expect : expected) {
            expect.checkAttributes = toy.attributes;
            if (toy.linked && expect.path == file)
                expect.linkedWith = file + ".link";
        }
    });
    std::printf("%s: %s\n", toy.name, count.Summary().c_str());
    ASSERT_EQ(recording.status, 0) << recording.out;
    ASSERT_EQ(recording.out, "filtered " + file + (std::string(toy.mode) == "overwrite" ? " (in place)\n" : " (replaced)\n"));
    EXPECT_EQ(count.states, toy.states) << count.Summary();
    EXPECT_EQ(count.losing, toy.losing) << count.Summary();
    EXPECT_EQ(count.junk, toy.junk) << count.Summary();
    if (toy.finding[0]) {
        ASSERT_FALSE(count.findings.empty());
        EXPECT_NE(count.findings[0].what.find(toy.finding), std::string::npos) << count.Summary();
    } else {
        EXPECT_TRUE(count.findings.empty()) << count.Summary();
    }
}

// A file of 10,854 bytes is three pages. The counts follow from the model (CrashStates.h), a
// crash after each change, and the toy's report written after its last change:
// - rename-unflushed: create, write of 3 pages, rename, nothing flushed. Before the report: the
//   original, and the original beside a leftover of 0 to 3 pages (5 states, which recovery
//   cleans). After it, the folder keeps none, one or both of its changes and the new file 0 to
//   3 pages: 9 states, of which 8 lose the reported content: the rename not kept (1), the
//   rename kept with 0, 1 or 2 pages (3), or only the create kept (4).
// - overwrite: a write of 3 pages, then a flush, then the report: the original, 1 or 2 new
//   pages (both torn), all 3; after the flush, the new content, reported (5 states, 2 torn).
// - rename-flushed: create, write, flush, rename, flush of the folder, then the report: every
//   state is the old file or the new, the new one only once the folder is flushed (7 states);
//   the 4 with a leftover (empty, or 1 to 3 pages) need its recovery, and without it stay.
//   The new file is a new inode made by the toy, with none of the original's owner, mode and
//   attributes, and not the second name's file: the 2 states in which it has taken the name (the
//   folder flushed, before the report and after it) lose them.
// - keep-*: a run folder made and flushed in its parent, a whole run record, the original's
//   copy and its record, the folder flushed after each, then rename-flushed. Its recovery
//   removes a run folder with no record of its copy yet. A copy not flushed may have lost pages
//   once its flushed record names it: an undo would restore them (21 states lose the original).
//   A record not flushed may be named but empty once the copy is there: 7 states leave a run
//   folder that is no one's undo and that recovery keeps. Both flushed: nothing is lost or left.
const ToyCase kToys[] = {
    {"RenameWithoutFlush", "rename-unflushed", true, false, false, 14, 8, 0, "holds"},
    {"OverwriteWithoutBackup", "overwrite", true, false, false, 5, 2, 0, "holds"},
    {"FlushedRename", "rename-flushed", true, false, false, 7, 0, 0, ""},
    {"FlushedRenameLeavingItsLeftover", "rename-flushed", false, false, false, 7, 0, 4, "left "},
    {"FlushedRenameDroppingAttributes", "rename-flushed", true, true, false, 7, 2, 0, "lost its owner, mode or attributes"},
    {"FlushedRenameBreakingLinks", "rename-flushed", true, false, true, 7, 2, 0, "is no longer the same file as"},
    {"KeepingAnUnflushedCopy", "keep-copy-unflushed", true, false, false, 47, 21, 0, "the kept original of"},
    {"KeepingWithAnUnflushedRecord", "keep-record-unflushed", true, false, false, 26, 0, 7, "left "},
    {"KeepingFlushed", "keep-flushed", true, false, false, 21, 0, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(CrashHarness, ToyWriters, ::testing::ValuesIn(kToys),
                         [](const ::testing::TestParamInfo<ToyCase>& info) { return std::string(info.param.name); });

}  // namespace
