// The replay of a trace over the model, where a run's inode numbers are freed and taken again.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CrashModel.h"
#include "TraceText.h"

namespace {

// A replacement of /r/a through a hidden name that holds a's inode number, then a new file
// /r/b that the file system gives the number a's old inode freed.
const char kReusedNumber[] =
    "7 openat(AT_FDCWD</w>, \"/r/a\", O_RDONLY|O_CLOEXEC) = 3</r/a>\n"
    "7 newfstatat(3</r/a>, \"\", {st_ino=100, st_ctime=1700000000, st_ctime_nsec=5}, AT_EMPTY_PATH) = 0\n"
    "7 openat(AT_FDCWD</w>, \"/r/.a.tavrel-100-abcdef\", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 4</r/.a.tavrel-100-abcdef>\n"
    "7 renameat(AT_FDCWD</w>, \"/r/.a.tavrel-100-abcdef\", AT_FDCWD</w>, \"/r/a\") = 0\n"
    "7 close(3</r/a>) = 0\n"
    "7 openat(AT_FDCWD</w>, \"/r/b\", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 3</r/b>\n"
    "7 newfstatat(3</r/b>, \"\", {st_ino=100, st_ctime=1700000001, st_ctime_nsec=0}, AT_EMPTY_PATH) = 0\n";

TEST(TraceReplay, AHiddenNameMeansTheFileItsNumberWasWhenTheNameWasGiven)
{
    std::vector<Node> nodes(2);
    nodes[0].folder = true;
    nodes[0].entries["a"] = 1;
    std::map<ino_t, int> byInode = {{100, 1}};
    std::vector<Op> ops;
    std::string output;
    ChangeRoles roles;
    ReplayTrace("/r", ReadTraceText(kReusedNumber), nodes, ops, output, byInode, roles);

    ASSERT_EQ(nodes.size(), 4u);  // The root, a's old file, the hidden file and b.
    EXPECT_EQ(nodes[2].hiddenNameOf, (std::map<std::string, int>{{".a.tavrel-100-abcdef", 1}}));
    EXPECT_EQ(byInode.at(100), 3) << "the number now belongs to b";
    EXPECT_EQ(HiddenNameInode(".a.tavrel-100-abcdef"), "100");
    for (const char* other : {"a.bmp", ".a.tavrel--abcdef", ".a.tavrel-100", ".a.tavrel-10x-abcdef"})
        EXPECT_EQ(HiddenNameInode(other), "") << other;
}

}  // namespace
