// A file that is the target of a bind mount cannot be renamed over (EBUSY): it is rewritten
// in place instead, and the batch goes on.

#include "BatchOutcomes.h"
#include "BatchRun.h"
#include "Faults.h"

// The private mount namespace and the bind mount exist only in the child, so target stops being a
// mount point when the child exits; if either step fails, the test is skipped.
TEST(MountFault, ABindMountedFileIsRewrittenInPlace)
{
    TempDir dir;
    const std::string source = dir.path("source.bmp"), target = dir.path("target.bmp"), after = dir.path("after.bmp");
    const Bytes bmp = SmallBmp();
    WriteBytes(source, bmp);
    WriteBytes(target, Bytes{0});
    WriteBytes(after, bmp);
    const std::string cache = dir.path("cache");
    const int code = RunInChild([&] {
        if (!PrivateMounts() || ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kChildSkipped;
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        std::vector<FileResult> results;
        const BatchResult result = RunBatch({target.c_str(), after.c_str()}, NoMatchPalette(), &results);
        if (result.filtered != 2 || results.size() != 2)
            return 3;
        // Inside the child, target shows source's bytes through the mount; outside it is again the
        // one-byte file written above.
        return ReadBytes(target) == BlackenedSmallBmp() ? kChildPassed : 4;
    });
    if (code == kChildSkipped)
        SKIP_WHERE_NOT_ALLOWED("this system does not let the test make a bind mount");
    EXPECT_EQ(code, kChildPassed) << "2: an exception; 3: not both filtered; 4: not the filtered bytes";
    EXPECT_EQ(ReadBytes(source), BlackenedSmallBmp()) << "the mounted file holds the new content";
    EXPECT_EQ(ReadBytes(after), BlackenedSmallBmp());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"after.bmp", "cache", "source.bmp", "target.bmp"}));
    // The cache subfolder exists but holds nothing, so no copy of the file was left behind.
    EXPECT_TRUE(std::filesystem::is_empty(cache + "/tavrel"));
}
