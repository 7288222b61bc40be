// A long batch over small files of every outcome: no descriptor stays open, no temporary
// file stays behind, and running it again gives the same summary.

#include <sys/resource.h>
#include <sys/stat.h>

#include <map>

#include "BatchRun.h"
#include "Faults.h"

TEST(Soak, TwoThousandFilesLeaveNoDescriptorAndNoTemporaryFile)
{
    TempDir dir;
    std::vector<CString> paths;
    std::vector<std::string> names;
    // Every name goes into paths, but only written files go into names; a null bytes pointer
    // leaves a chosen path that does not exist on disk.
    const auto add = [&](const std::string& name, const Bytes* bytes) {
        paths.emplace_back(dir.path(name).c_str());
        if (bytes) {
            WriteBytes(dir.path(name), *bytes);
            names.push_back(name);
        }
    };
    // The last row's padding may be missing, its pixels may not.
    Bytes paddingCut = SmallBmp(5, 5);
    // Dropping one byte removes only the last row's padding: a row of 5 pixels is 15 bytes plus 1
    // of padding, so the file still filters.
    paddingCut.resize(paddingCut.size() - 1);
    Bytes tooShort = SmallBmp(5, 5);
    // Removes Stride(5) - 1 bytes, more than the padding, so the last row loses pixels and the
    // file counts as too small.
    tooShort.resize(tooShort.size() - Stride(5) + 1);
    Bytes indexed = SmallBmp(4, 4);
    // Offset 28 holds the BMP bits per pixel; 8 makes it an indexed image, which counts as
    // unsupported.
    PutU16(indexed, 28, 8);
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bmp";
        // Below 2000, the cases 7, 57 and 99 mod 200 give 10 files each, 150 mod 400 gives 5 (150
        // to 1750), and 1999 falls in none of them.
        if (i % 200 == 7) {
            add(name, &paddingCut);
        } else if (i % 200 == 57) {
            add(name, &tooShort);
        } else if (i % 200 == 99) {
            add(name, &indexed);
        } else if (i % 400 == 150) {
            const Bytes bmp = SmallBmp();
            add(name, &bmp);
            ::chmod(dir.path(name).c_str(), 0444);
        } else if (i == 1999) {
            add(name, nullptr);  // Chosen, then gone.
        } else {
            // Widths 1 to 13 and heights 1 to 5 vary the row padding across the batch.
            const Bytes bmp = SmallBmp(1 + i % 13, 1 + i % 5);
            add(name, &bmp);
        }
    }
    std::sort(names.begin(), names.end());
    const Palette palette = NoMatchPalette();

    const size_t before = OpenDescriptors();
    std::vector<FileResult> outcomes;
    const BatchResult first = RunBatch(paths, palette, &outcomes);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(dir.names(), names);
    std::map<FileOutcome, int> counted;
    for (const FileResult& outcome : outcomes)
        ++counted[outcome.outcome];
    // 1974 filtered: 2000 less 10 too small, 10 unsupported, 5 read-only and 1 missing; the 10
    // with cut padding count as filtered.
    EXPECT_EQ(counted, (std::map<FileOutcome, int>{{FileOutcome::Filtered, 2000 - 10 - 10 - 5 - 1},
                                                     {FileOutcome::TooSmall, 10},
                                                     {FileOutcome::Unsupported, 10},
                                                     {FileOutcome::WriteFailed, 5},
                                                     {FileOutcome::OpenFailed, 1}}));
    Bytes paddingCutFiltered = BlackenedSmallBmp(5, 5);
    // The filtered file still lacks the byte that was cut.
    paddingCutFiltered.pop_back();
    EXPECT_EQ(ReadBytes(dir.path("f7.bmp")), paddingCutFiltered);
    EXPECT_EQ(ReadBytes(dir.path("f57.bmp")), tooShort);
    EXPECT_EQ(ReadBytes(dir.path("f150.bmp")), SmallBmp());
    EXPECT_EQ(ReadBytes(dir.path("f1000.bmp")), BlackenedSmallBmp(1 + 1000 % 13, 1 + 1000 % 5));
    // The rerun meets files already black; an equal summary shows they still count as filtered and
    // the same 26 fail again.
    const BatchResult second = RunBatch(paths, palette);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(dir.names(), names);

    EXPECT_EQ(first.filtered, 2000 - 10 - 10 - 5 - 1);
    EXPECT_EQ(first.errors, 10 + 10 + 5 + 1);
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
        // 32 descriptors for 100 files, set in the child so the test process keeps its own limit.
        const rlimit limit{32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return kChildSkipped;
        const BatchResult result = RunBatch(paths, NoMatchPalette());
        return result.filtered == 100 && result.errors == 0 ? kChildPassed : 3;
    });
    if (code == kChildSkipped)
        SKIP_WHERE_NOT_ALLOWED("no descriptor limit can be set here");
    EXPECT_EQ(code, kChildPassed) << "2: an exception; 3: not every file filtered";
    for (const CString& path : paths)
        EXPECT_EQ(ReadBytes(path.str()), BlackenedSmallBmp()) << path.str();
}
