// Writes that fail part-way: a file-size limit and a full file system. The file being
// rewritten stays byte-identical, no temporary file is left, the error names the user's
// file, and files written before it stay written.

#include <sys/statvfs.h>

#include <cstdio>

#include "BatchOutcomes.h"
#include "BatchRun.h"
#include "Faults.h"

namespace {

const Palette kPalette = NoMatchPalette();

}  // namespace

TEST(WriteFault, AWriteStoppedByTheFileSizeLimitLeavesTheOriginal)
{
    TempDir dir;
    const Bytes small = SmallBmp(), large = SmallBmp(64, 64);  // 126 and 12342 bytes.
    WriteBytes(dir.path("a.bmp"), small);
    WriteBytes(dir.path("b.bmp"), large);
    WriteBytes(dir.path("c.bmp"), small);
    const std::vector<CString> paths = {dir.path("a.bmp").c_str(), dir.path("b.bmp").c_str(), dir.path("c.bmp").c_str()};

    const size_t descriptors = OpenDescriptors();
    int cause = -1;
    CString message;
    std::vector<FileResult> outcomes;
    {
        FileSizeLimit limit(4096);  // The header and part of b's pixels get out.
        try {
            RunBatch(paths, kPalette, &outcomes);
        } catch (const CFileException& e) {
            cause = e.m_cause;
            message = e.GetErrorMessage();
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(cause, CFileException::diskFull);
    EXPECT_EQ(message, CString(("Disk full while accessing " + dir.path("b.bmp") + ".").c_str()));
    EXPECT_EQ(OutcomesOf(outcomes), std::vector<FileOutcome>{FileOutcome::Filtered});
    EXPECT_EQ(ReadBytes(dir.path("a.bmp")), BlackenedSmallBmp());
    EXPECT_EQ(ReadBytes(dir.path("b.bmp")), large);
    EXPECT_EQ(ReadBytes(dir.path("c.bmp")), small);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
}

// The child mounts a small tmpfs over a fresh folder, fills it, and runs the batch there; the
// mount vanishes with the child. Where mounting is not permitted the test is skipped.
TEST(WriteFault, AFullFileSystemLeavesTheOriginal)
{
    TempDir dir;
    const std::string mountPoint = dir.path("full");
    std::filesystem::create_directory(mountPoint);
    const int code = RunInChild([&] {
        if (!PrivateMounts() || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
            return kChildSkipped;
        const std::string a = mountPoint + "/a.bmp", b = mountPoint + "/b.bmp";
        const Bytes small = SmallBmp(), large = SmallBmp(80, 160);  // 126 and 38454 bytes.
        WriteBytes(a, small);
        WriteBytes(b, large);
        // Leave two pages free: enough for a's rewrite, not for b's.
        struct statvfs space {};
        if (::statvfs(mountPoint.c_str(), &space) != 0)
            return 3;
        const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
        const std::uint64_t pages = 2 * static_cast<std::uint64_t>(space.f_frsize);
        if (free < pages + 1)
            return 4;
        WriteBytes(mountPoint + "/filler", Bytes(free - pages, 0x5A));

        const size_t descriptors = OpenDescriptors();
        int cause = -1;
        CString name;
        try {
            RunBatch({a.c_str(), b.c_str()}, kPalette);
        } catch (const CFileException& e) {
            cause = e.m_cause;
            name = e.m_strFileName;
        }
        if (cause != CFileException::diskFull || !(name == CString(b.c_str())))
            return 5;
        if (OpenDescriptors() != descriptors)
            return 8;
        if (ReadBytes(a) != BlackenedSmallBmp() || ReadBytes(b) != large)
            return 6;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mountPoint))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        if (names != std::vector<std::string>{"a.bmp", "b.bmp", "filler"})
            return 7;
        return kChildPassed;
    });
    if (code == kChildSkipped)
        SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a small tmpfs");
    EXPECT_EQ(code, kChildPassed) << "3, 4: no free-space figure; 5: wrong error; 6: a file changed wrongly; 7: leftover file; 8: a descriptor left open";
}

// An in-place rewrite (the file has a second link) whose overwrite runs out of room on a full
// tmpfs: the file's holes need pages that are not there, so writing the original bytes back
// fails too. The error then names the backup, which holds the original.
TEST(WriteFault, AnInPlaceRewriteThatCannotBeUndoneNamesItsBackup)
{
    TempDir dir;
    const std::string mountPoint = dir.path("full"), cache = dir.path("cache");
    std::filesystem::create_directory(mountPoint);
    const int code = RunInChild([&] {
        if (!PrivateMounts() || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
            return kChildSkipped;
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        const std::string a = mountPoint + "/a.bmp";
        // A header, then 120 KiB of rows that are a hole.
        Bytes header = MakeBmp(BmpShape{0, 0});
        PutU32(header, 18, 1024);
        PutU32(header, 22, 40);
        WriteBytes(a, header);
        const std::uint64_t length = 54 + std::uint64_t{1024} * 3 * 40;
        if (::truncate(a.c_str(), static_cast<off_t>(length)) != 0 || ::link(a.c_str(), (mountPoint + "/b.bmp").c_str()) != 0)
            return 3;
        Bytes original = header;
        original.resize(length, 0);
        struct statvfs space {};
        if (::statvfs(mountPoint.c_str(), &space) != 0)
            return 3;
        WriteBytes(mountPoint + "/filler", Bytes(static_cast<size_t>(space.f_bavail) * space.f_frsize, 0x5A));

        CString backup;
        int cause = -1;
        try {
            RunBatch({a.c_str()}, NoMatchPalette());
        } catch (const CFileException& e) {
            cause = e.m_cause;
            backup = e.m_strBackup;
            if (e.GetErrorMessage().str() != "Disk full while accessing " + a + ". Its original content is kept in " + backup.str() + ".")
                return 4;
        }
        if (cause != CFileException::diskFull || backup.IsEmpty())
            return 5;
        if (backup.str().rfind(cache + "/tavrel/a.bmp.", 0) != 0 || ReadBytes(backup.str()) != original)
            return 6;
        return kChildPassed;
    });
    if (code == kChildSkipped)
        SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a small tmpfs");
    EXPECT_EQ(code, kChildPassed) << "3: no fixture; 4: the message is not the disk-full sentence naming the file and its backup; 5: wrong error or no backup named; "
                                     "6: the backup is not the original";
}

// Two files over a group's 64 MiB on a file system with room for one more copy of either, not for two:
// each large file goes alone, so every file is filtered.
TEST(WriteFault, EachLargeFileGoesAloneOnASmallFileSystem)
{
    TempDir dir;
    const std::string mountPoint = dir.path("small");
    std::filesystem::create_directory(mountPoint);
    constexpr std::uint32_t kSide = 4800;  // 69120054 bytes.
    const int code = RunInChild([&] {
        if (!PrivateMounts() || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=240m") != 0)
            return kChildSkipped;
        const Bytes large = SmallBmp(kSide, kSide);
        if (large.size() <= kGroupBytes)
            return 3;
        const std::vector<std::string> names = {"a.bmp", "b.bmp", "c.bmp", "d.bmp"};
        std::vector<CString> paths;
        for (const std::string& name : names) {
            WriteBytes(mountPoint + "/" + name, name == "b.bmp" || name == "c.bmp" ? large : SmallBmp());
            paths.emplace_back((mountPoint + "/" + name).c_str());
        }
        struct statvfs space {};
        if (::statvfs(mountPoint.c_str(), &space) != 0)
            return 3;
        const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
        if (free < large.size() + 4 * 4096 || free >= 2 * large.size())
            return 4;
        std::vector<FileResult> outcomes;
        try {
            RunBatch(paths, kPalette, &outcomes);
        } catch (const CFileException&) {
            return 5;
        }
        if (OutcomesOf(outcomes) != std::vector<FileOutcome>(4, FileOutcome::Filtered))
            return 5;
        const Bytes blackened = BlackenedSmallBmp(kSide, kSide);
        if (ReadBytes(paths[0].str()) != BlackenedSmallBmp() || ReadBytes(paths[1].str()) != blackened ||
            ReadBytes(paths[2].str()) != blackened || ReadBytes(paths[3].str()) != BlackenedSmallBmp())
            return 6;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(mountPoint))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        return left == names ? kChildPassed : 7;
    });
    if (code == kChildSkipped)
        SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a small tmpfs");
    EXPECT_EQ(code, kChildPassed) << "3: no fixture; 4: the file system's room is not as planned; 5: an error, such as "
                                     "a full disk; 6: a file is not as filtered; 7: a leftover file";
}
