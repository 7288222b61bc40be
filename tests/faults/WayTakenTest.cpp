// The way a file was actually rewritten, as a batch reports it: a rename refused at the end
// (a bind-mounted file) is reported as in place, not as the replacement first chosen.

#include "BatchRun.h"
#include "Faults.h"

TEST(WayTaken, ARenameRefusedAtTheEndIsReportedAsInPlace)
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
        std::vector<FileResult> foretold, results;
        BatchOptions dryRun;
        dryRun.dryRun = true;
        RunBatch({target.c_str(), after.c_str()}, NoMatchPalette(), &foretold, dryRun);
        RunBatch({target.c_str(), after.c_str()}, NoMatchPalette(), &results);
        if (foretold.size() != 2 || foretold[0].inPlace)
            return 3;  // Only the attempt shows that the rename is refused.
        if (results.size() != 2 || results[0] != FileResult(FileOutcome::Filtered, CFileFailure{}, false, true) ||
            results[1] != FileResult(FileOutcome::Filtered))
            return 4;
        return kChildPassed;
    });
    if (code == kChildSkipped)
        SKIP_WHERE_NOT_ALLOWED("this system does not let the test make a bind mount");
    EXPECT_EQ(code, kChildPassed) << "2: an exception; 3: the dry run foresaw the refusal; 4: the way taken is not told";
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"after.bmp", "cache", "source.bmp", "target.bmp"}));
}
