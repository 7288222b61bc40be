// An allocation that fails: a sparse BMP whose pixel area (about 4 GB) cannot be allocated
// under an address-space limit. The batch raises std::bad_alloc at that file; the file
// before it stays written, it and the files after it are untouched, and nothing is left.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <new>

#include "BatchRun.h"
#include "Faults.h"

namespace {

constexpr std::uint32_t kWidth = 8000, kHeight = 170000;  // 24000-byte rows, 4.08 GB of them.
constexpr std::uint64_t kLength = 54 + std::uint64_t{24000} * kHeight;

// The header of a classic 24-bit BMP of that size, with the rest of the file a hole.
bool MakeSparseBmp(const std::string& path)
{
    BmpSpec spec;
    spec.width = 0;
    spec.height = 0;
    Bytes header = MakeBmp(spec);
    PutU32(header, 2, static_cast<std::uint32_t>(kLength));
    PutU32(header, 18, kWidth);
    PutU32(header, 22, kHeight);
    WriteBytes(path, header);
    return ::truncate(path.c_str(), static_cast<off_t>(kLength)) == 0;
}

struct stat StatOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

}  // namespace

TEST(AllocationFault, ABatchThatCannotAllocateRaisesBadAllocAndWritesNothingMore)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves, and reports a failed new itself";
    TempDir dir;
    const std::string a = dir.path("a.bmp"), big = dir.path("big.bmp"), c = dir.path("c.bmp");
    const Bytes small = SmallBmp();
    WriteBytes(a, small);
    WriteBytes(c, small);
    if (!MakeSparseBmp(big))
        GTEST_SKIP() << "this file system holds no sparse 4 GB file";
    std::ifstream in(big, std::ios::binary);
    Bytes header(54);
    in.read(reinterpret_cast<char*>(header.data()), 54);

    const int code = RunInChild([&] {
        rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t{1} << 30;
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return kChildSkipped;
        const size_t descriptors = OpenDescriptors();
        try {
            RunBatch({a.c_str(), big.c_str(), c.c_str()}, NoMatchPalette());
        } catch (const std::bad_alloc&) {
            if (GetBatchOutcomes() != std::vector<FileOutcome>{FileOutcome::Filtered})
                return 3;
            return OpenDescriptors() == descriptors ? kChildPassed : 5;
        }
        return 4;
    });
    if (code == kChildSkipped)
        GTEST_SKIP() << "no address-space limit can be set here";
    EXPECT_EQ(code, kChildPassed) << "3: wrong outcomes before the failure; 4: no std::bad_alloc; 5: a descriptor left open";

    EXPECT_NE(ReadBytes(a), small);
    EXPECT_EQ(ReadBytes(c), small);
    const struct stat info = StatOf(big);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), kLength);
    EXPECT_LT(static_cast<std::uint64_t>(info.st_blocks) * 512, std::uint64_t{1} << 20) << "something was written into the hole";
    std::ifstream again(big, std::ios::binary);
    Bytes headerAfter(54);
    again.read(reinterpret_cast<char*>(headerAfter.data()), 54);
    EXPECT_EQ(headerAfter, header);
    EXPECT_EQ(SortedNames(dir), (std::vector<std::string>{"a.bmp", "big.bmp", "c.bmp"}));
}
