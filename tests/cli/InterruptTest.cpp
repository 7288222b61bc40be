// Stopping tavrel-filter in the middle of a large save: SIGINT, SIGTERM and SIGHUP at several
// moments leave the file either as it was or filtered, with no hidden file and no backup, and
// the process ends as the signal says; after kill -9, the next run removes the hidden file
// the killed one left.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "RunFilter.h"
#include "TestFiles.h"

namespace {

const BmpShape kLarge{.width = 4000, .height = 3000};  // 36 MB.

Bytes LargeImage()
{
    return MakeBmp(kLarge, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row + column), static_cast<std::uint8_t>(row), 250};
    });
}

std::vector<std::string> Leftovers(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".tavrel-") != std::string::npos ||
            entry.path().parent_path().filename() == "tavrel")
            found.push_back(entry.path().string());
    return found;
}

}  // namespace

// Each signal is sent a while after the save's hidden file or backup has appeared, and counts
// as landing in the middle of the save only when that file was still there just before it.
TEST(Interrupt, ASignalDuringASaveLeavesTheFileOldOrNewAndNothingBehind)
{
    const Bytes original = LargeImage();
    const Bytes filtered = FilteredBmp(original, kLarge, GreyLevelPalette());
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    const std::string cache = dir.path("cache");
    Limits limits;
    limits.environment = {{"XDG_CACHE_HOME", cache}};
    for (const bool inPlace : {false, true}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            int midSave = 0;
            for (const int delay : {0, 10, 30, 60, 120}) {
                SCOPED_TRACE(std::string(inPlace ? "in place" : "replaced") + ", signal " + std::to_string(signal) +
                             " " + std::to_string(delay) + " ms into the save");
                std::filesystem::remove(dir.path("x.bmp"));
                std::filesystem::remove(dir.path("link.bmp"));
                WriteBytes(dir.path("x.bmp"), original);
                if (inPlace)
                    std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("link.bmp"));
                FilterProcess run({"p.act", "x.bmp"}, dir.str(), limits);
                bool begun = false;
                for (int waited = 0; waited < 10000 && !begun; ++waited) {
                    begun = !Leftovers(dir.str()).empty();
                    if (!begun)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ASSERT_TRUE(begun) << "the save never began";
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                const bool saving = !Leftovers(dir.str()).empty();
                ::kill(run.pid(), signal);
                const Outcome outcome = run.Wait();
                const Bytes now = ReadBytes(dir.path("x.bmp"));
                if (outcome.status == 128 + signal) {
                    midSave += saving;
                    EXPECT_TRUE(now == original || now == filtered) << "the file is neither old nor new";
                } else {
                    EXPECT_EQ(outcome.status, 0) << outcome.err;
                    EXPECT_TRUE(now == filtered);
                }
                EXPECT_EQ(Leftovers(dir.str()), std::vector<std::string>{});
            }
            EXPECT_GT(midSave, 0) << (inPlace ? "in place" : "replaced") << ", signal " << signal
                                  << ": no signal landed while the save was under way; the test shows nothing";
        }
    }
}

TEST(Interrupt, AfterKillNineTheNextRunRemovesTheHiddenFile)
{
    const Bytes original = LargeImage();
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("x.bmp"), original);
    bool caught = false;
    {
        FilterProcess run({"p.act", "x.bmp"}, dir.str());
        for (int waited = 0; waited < 5000 && !caught; ++waited) {
            caught = dir.names().size() > 2;
            if (!caught)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(run.pid(), SIGKILL);
        run.Wait();
    }
    ASSERT_TRUE(caught) << "the hidden file never appeared";
    ASSERT_EQ(dir.names().size(), 3u) << "kill -9 leaves the hidden file; the next run is to remove it";
    ASSERT_EQ(ReadBytes(dir.path("x.bmp")), original);

    const Outcome again = RunFilter({"p.act", "x.bmp"}, dir.str());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(ReadBytes(dir.path("x.bmp")) == FilteredBmp(original, kLarge, GreyLevelPalette()));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"p.act", "x.bmp"}));
}
