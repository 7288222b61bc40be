// Several tavrel-filter processes at once, as `xargs -P` runs them: they share one palette
// without a clash, and on one file every run either filters it or is refused for the lock,
// so no update is lost.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "WindowsText.h"
#else
#include <sys/file.h>
#endif

#include <memory>

#include "RunFilter.h"
#include "TestFiles.h"

namespace {

// Large enough (3.6 MB) that a run holds the file's lock for a while, so that runs started
// together meet on it even where starting a process takes long, as under Wine.
const BmpShape kShape{.width = 1200, .height = 1000};

// White, which the grey palette darkens by one level on every run: 255, 225, 195, ...
Bytes White()
{
    return MakeBmp(kShape, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 3>{255, 255, 255}; });
}

}  // namespace

TEST(Concurrency, ManyProcessesShareOnePalette)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    // Another reader holds the palette all along, as a slow process of the same batch would.
#ifdef _WIN32
    const HANDLE reader = ::CreateFileW(Wide(dir.path("p.act")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
#else
    const int reader = ::open(dir.path("p.act").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
#endif
    constexpr int kProcesses = 8, kFilesEach = 40;
    std::vector<std::unique_ptr<FilterProcess>> runs;
    for (int p = 0; p < kProcesses; ++p) {
        std::vector<std::string> args{"p.act"};
        for (int f = 0; f < kFilesEach; ++f) {
            const std::string name = "f" + std::to_string(p) + "-" + std::to_string(f) + ".bmp";
            WriteBytes(dir.path(name), White());
            args.push_back(name);
        }
        runs.push_back(std::make_unique<FilterProcess>(args, dir.str()));
    }
    for (int p = 0; p < kProcesses; ++p) {
        const Outcome outcome = runs[p]->Wait();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
    // And many short runs at once, each reading the palette while the others do.
    std::vector<std::unique_ptr<FilterProcess>> shortRuns;
    for (int p = 0; p < 32; ++p)
        shortRuns.push_back(std::make_unique<FilterProcess>(std::vector<std::string>{"p.act", "f0-0.bmp"}, dir.str()));
    for (auto& run : shortRuns) {
        const Outcome outcome = run->Wait();
        EXPECT_TRUE(outcome.status == 0 || outcome.err.find("f0-0.bmp: locked by another process") != std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.err.find("p.act"), std::string::npos) << outcome.err;
    }
#ifdef _WIN32
    ::CloseHandle(reader);
#else
    ::close(reader);
#endif
}

TEST(Concurrency, RunsOnOneFileLoseNoUpdate)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    const Bytes palette = GreyLevelPalette();
    // Rounds go on until two runs have met on the file at least once: a lock refused. The six
    // runs of a round are all made before any of them runs, then let go together, so that
    // however long a process takes to be made (under Wine, longer than a run) they start side
    // by side.
    int refused = 0;
    for (int round = 0; round < 4 || (refused == 0 && round < 120); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteBytes(dir.path("x.bmp"), White());
        std::vector<std::unique_ptr<FilterProcess>> runs;
        Limits held;
        held.held = true;
        for (int p = 0; p < 6; ++p)
            runs.push_back(std::make_unique<FilterProcess>(std::vector<std::string>{"p.act", "x.bmp"}, dir.str(), held));
        ASSERT_EQ(ReadBytes(dir.path("x.bmp")), White()) << "a run went ahead before it was released";
        for (auto& run : runs)
            ASSERT_TRUE(run->Release()) << "a run was not held";
        int filtered = 0;
        for (auto& run : runs) {
            const Outcome outcome = run->Wait();
            if (outcome.status == 0) {
                ++filtered;
            } else {
                ++refused;
                EXPECT_EQ(outcome.status, 1);
                EXPECT_EQ(outcome.err, "tavrel-filter: cannot filter x.bmp: locked by another process\n");
            }
        }
        // Every run that says it filtered the file darkened it once more.
        std::array<std::uint8_t, 3> expected{255, 255, 255};
        for (int k = 0; k < filtered; ++k)
            expected = ExpectedFilter(expected, palette);
        EXPECT_EQ(ReadBytes(dir.path("x.bmp")),
                  MakeBmp(kShape, [&](std::uint32_t, std::uint32_t) { return expected; }))
            << filtered << " runs filtered";
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"p.act", "x.bmp"}));
    }
    EXPECT_GT(refused, 0) << "the runs never overlapped, so no lock was tested";
}
