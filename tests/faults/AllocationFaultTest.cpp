// An allocation that fails: a sparse BMP whose pixel area (about 4 GB) cannot be allocated
// under an address-space limit. The batch raises std::bad_alloc at that file; the file
// before it stays written, it and the files after it are untouched, and nothing is left.

#include <new>

#include "BatchRun.h"
#include "Faults.h"
#include "HugeBmp.h"

TEST(AllocationFault, ABatchThatCannotAllocateRaisesBadAllocAndWritesNothingMore)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves, and reports a failed new itself";
    TempDir dir;
    const std::string a = dir.path("a.bmp"), big = dir.path("big.bmp"), c = dir.path("c.bmp");
    const Bytes small = SmallBmp();
    WriteBytes(a, small);
    WriteBytes(c, small);
    if (!MakeHugeBmp(big))
        GTEST_SKIP() << "this file system holds no sparse 4 GB file";

    // In a child, so the limit cannot touch anything else the test process does.
    const int code = RunInChild([&] {
        const AddressSpaceLimit limit(std::uint64_t{512} << 20);
        if (!limit.set())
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
    EXPECT_TRUE(IsUntouchedHugeBmp(big));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "big.bmp", "c.bmp"}));
}
