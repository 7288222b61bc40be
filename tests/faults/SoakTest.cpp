// A long batch over small files of every outcome: no descriptor stays open, no temporary
// file stays behind, and running it again gives the same summary.

#include <sys/resource.h>
#include <sys/stat.h>

#include "BatchRun.h"
#include "Faults.h"

TEST(Soak, TwoThousandFilesLeaveNoDescriptorAndNoTemporaryFile)
{
    TempDir dir;
    std::vector<CString> paths;
    std::vector<std::string> names;
    const auto add = [&](const std::string& name, const Bytes* bytes) {
        paths.emplace_back(dir.path(name).c_str());
        if (bytes) {
            WriteBytes(dir.path(name), *bytes);
            names.push_back(name);
        }
    };
    Bytes truncated = SmallBmp(5, 5);
    truncated.resize(truncated.size() - 1);
    Bytes indexed = SmallBmp(4, 4);
    PutU16(indexed, 28, 8);
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bmp";
        if (i % 200 == 7) {
            add(name, &truncated);
        } else if (i % 200 == 99) {
            add(name, &indexed);
        } else if (i % 400 == 150) {
            const Bytes bmp = SmallBmp();
            add(name, &bmp);
            ::chmod(dir.path(name).c_str(), 0444);
        } else if (i == 1999) {
            add(name, nullptr);  // Chosen, then gone.
        } else {
            const Bytes bmp = SmallBmp(1 + i % 13, 1 + i % 5);
            add(name, &bmp);
        }
    }
    std::sort(names.begin(), names.end());
    const Palette palette = NoMatchPalette();

    const size_t before = OpenDescriptors();
    const BatchResult first = RunBatch(paths, palette);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(dir.names(), names);
    const BatchResult second = RunBatch(paths, palette);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(dir.names(), names);

    EXPECT_EQ(first.filtered, 2000 - 10 - 5 - 1);
    EXPECT_EQ(first.errors, 10 + 5 + 1);
    EXPECT_EQ(FormatBatchSummary(second), FormatBatchSummary(first));
}

// A group of replacements waiting to be put in place holds descriptors; under a low limit the
// groups shrink instead of running out.
TEST(Soak, ALowDescriptorLimitStillFiltersEveryFile)
{
    TempDir dir;
    std::vector<CString> paths;
    const Bytes bmp = SmallBmp();
    for (int i = 0; i < 100; ++i) {
        const std::string path = dir.path("f" + std::to_string(i) + ".bmp");
        WriteBytes(path, bmp);
        paths.emplace_back(path.c_str());
    }
    const int code = RunInChild([&] {
        const rlimit limit{32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return kChildSkipped;
        const BatchResult result = RunBatch(paths, NoMatchPalette());
        return result.filtered == 100 && result.errors == 0 ? kChildPassed : 3;
    });
    if (code == kChildSkipped)
        GTEST_SKIP() << "no descriptor limit can be set here";
    EXPECT_EQ(code, kChildPassed) << "2: an exception; 3: not every file filtered";
    for (const CString& path : paths)
        EXPECT_NE(ReadBytes(path.str()), bmp) << path.str();
}
