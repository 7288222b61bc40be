// Memory: an allocation that fails in the middle of a batch, and a file far larger than the
// memory the process may take.

#include <new>

#include "AddressSpaceLimit.h"
#include "BatchOutcomes.h"
#include "BatchRun.h"
#include "FailingNew.h"
#include "Faults.h"

// The batch raises std::bad_alloc at the file that needs a full piece; the file before it
// stays written, it and the files after it are untouched, and nothing is left behind.
TEST(AllocationFault, ABatchThatCannotAllocateRaisesBadAllocAndWritesNothingMore)
{
    TempDir dir;
    const std::string a = dir.path("a.bmp"), big = dir.path("big.bmp"), c = dir.path("c.bmp");
    const Bytes small = SmallBmp(), large = SmallBmp(1000, 700);  // 126 bytes and 2.1 MB.
    WriteBytes(a, small);
    WriteBytes(big, large);
    WriteBytes(c, small);

    const size_t descriptors = OpenDescriptors();
    std::vector<FileResult> outcomes;
    bool raised = false;
    try {
        const FailingNew failing(kPieceSize / 2);
        RunBatch({a.c_str(), big.c_str(), c.c_str()}, NoMatchPalette(), &outcomes);
    } catch (const std::bad_alloc&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(OutcomesOf(outcomes), std::vector<FileOutcome>{FileOutcome::Filtered});
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(ReadBytes(a), BlackenedSmallBmp());
    EXPECT_EQ(ReadBytes(big), large);
    EXPECT_EQ(ReadBytes(c), small);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "big.bmp", "c.bmp"}));
}

// A 96 MB file under a limit of 16 MiB more than the process has mapped: it streams through.
TEST(AllocationFault, AFileMuchLargerThanTheMemoryLimitIsFiltered)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
    TempDir dir;
    const BmpShape shape{.width = 4001, .height = 8000, .trailing = 5};  // Rows of 12003 bytes and 1 of padding.
    const Bytes image = MakeBmp(shape, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column), 250};
    });
    const std::string path = dir.path("large.bmp");
    WriteBytes(path, image);

    const int code = RunInChild([&] {
        const AddressSpaceLimit limit(std::uint64_t{16} << 20);
        if (!limit.set())
            return kChildSkipped;
        const BatchResult result = RunBatch({path.c_str()}, NoMatchPalette());
        return result.filtered == 1 ? kChildPassed : 3;
    });
    if (code == kChildSkipped)
        SKIP_WHERE_NOT_ALLOWED("no address-space limit can be set here");
    ASSERT_EQ(code, kChildPassed) << "2: an exception, such as std::bad_alloc; 3: not filtered";

    Bytes expected = MakeBmp(shape, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 3>{0, 0, 0}; });
    EXPECT_TRUE(ReadBytes(path) == expected) << "every pixel black, padding and trailing bytes kept";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"large.bmp"});
}
