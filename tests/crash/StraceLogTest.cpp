// The trace reader on a log of the forms that strace -f -y -v -e write=all prints: a call
// that another thread's call interrupts, the dump of a write after its end, the dump of each
// buffer of a writev, strings with escapes, signals and exits between the calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TraceText.h"

namespace {

const char kLog[] =
    "101   openat(AT_FDCWD</work>, \"/r/a\\tb\\\"c\\303\\251\\0\", O_RDWR|O_CREAT, 0600) = 3</r/a\tb\"c\xC3\xA9>\n"
    "101   pwrite64(3</r/a>, \"BM\"..., 20, 4096 <unfinished ...>\n"
    "102   fsync(4</r/b>)                     = 0\n"
    "101   <... pwrite64 resumed>)            = 20\n"
    " | 00000  42 4d 00 01 02 03 04 05  06 07 08 09 0a 0b 0c 0d  BM.............. |\n"
    " | 00010  0e 0f 10 11                                       ....             |\n"
    "102   --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED} ---\n"
    "101   writev(1</dev/pts/0>, [{iov_base=\"ab\", iov_len=2}, {iov_base=\"c\", iov_len=1}], 2) = 3\n"
    " * 2 bytes in buffer 0\n"
    " | 00000  61 62                                             ab               |\n"
    " * 1 bytes in buffer 1\n"
    " | 00000  63                                                c                |\n"
    "101   newfstatat(3</r/a>, \"\", {st_dev=makedev(0xfe, 0), st_ino=77, st_ctime=1700000000 /* x */, st_ctime_nsec=5}, AT_EMPTY_PATH) = 0\n"
    "101   unlinkat(5</r>, \"gone\", 0)        = -1 ENOENT (No such file or directory)\n"
    "102   +++ exited with 0 +++\n";

TEST(StraceLog, ReadsEachCallWholeWithTheBytesItWrote)
{
    const std::vector<TracedCall> calls = ReadTraceText(std::string(kLog, sizeof kLog - 1));
    ASSERT_EQ(calls.size(), 6u);

    EXPECT_EQ(calls[0].name, "openat");
    ASSERT_EQ(calls[0].args.size(), 4u);
    std::string at;
    EXPECT_EQ(TracedFd(calls[0].args[0], &at), -100);
    EXPECT_EQ(at, "/work");
    EXPECT_EQ(TracedString(calls[0].args[1]), std::string("/r/a\tb\"c\xC3\xA9\0", 11));
    EXPECT_EQ(TracedNumber(calls[0].args[3]), 0600);
    EXPECT_EQ(calls[0].result, 3);
    EXPECT_EQ(calls[0].resultPath, "/r/a\tb\"c\xC3\xA9");

    // The fsync ended first, so it comes first; the write is joined again with its dump.
    EXPECT_EQ(calls[1].name, "fsync");
    EXPECT_EQ(calls[1].pid, 102);
    EXPECT_EQ(calls[2].name, "pwrite64");
    EXPECT_EQ(calls[2].pid, 101);
    ASSERT_EQ(calls[2].args.size(), 4u);
    EXPECT_EQ(TracedNumber(calls[2].args[3]), 4096);
    EXPECT_EQ(calls[2].result, 20);
    std::vector<std::uint8_t> expected = {'B', 'M'};
    for (std::uint8_t byte = 0; byte < 18; ++byte)
        expected.push_back(byte);
    EXPECT_EQ(calls[2].data, expected);

    EXPECT_EQ(calls[3].name, "writev");
    EXPECT_EQ(calls[3].data, (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    EXPECT_EQ(TracedField(calls[4].args[2], "st_ino"), "77");
    EXPECT_EQ(TracedField(calls[4].args[2], "st_ctime"), "1700000000 /* x */");
    EXPECT_EQ(TracedField(calls[4].args[2], "st_ctime_nsec"), "5");
    EXPECT_EQ(TracedField(calls[4].args[2], "st_dev"), "makedev(0xfe, 0)");

    EXPECT_EQ(calls[5].name, "unlinkat");
    EXPECT_EQ(calls[5].result, -1);
    EXPECT_EQ(calls[5].resultPath, "");
}

}  // namespace
