// Keeping the originals of a run and taking the run back, as a user would run it: every way a
// file is rewritten (replaced, in place behind its backup, with several links, on another file
// system than the backup folder, copies to another folder), a file changed after the run, the
// limit of the kept runs, kill -9 while an original is kept and while a run is undone, and runs
// side by side. Windows runs what it has the same way for: the kills, the mounts and the order of
// the system's calls are POSIX's.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "WindowsText.h"
#else
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "RequiredSkip.h"
#include "RunFilter.h"
#include "Sanitizers.h"
#include "TestFiles.h"
#include "TreeState.h"

namespace {

// Every image of these tests has this shape; 24-bit rows of 300 pixels are 900 bytes, already a
// multiple of four, so each image carries 180,000 bytes of pixels plus its headers, and all seeds
// give files of the same size.
const BmpShape kShape{.width = 300, .height = 200};

// One image per seed: the first channel mixes row, column and seed, so two seeds differ somewhere,
// and the cast wraps the sum modulo 256; for row 1, column 2, seed 9 the pixel is {14, 1, 250}.
Bytes Image(std::uint8_t seed)
{
    return MakeBmp(kShape, [seed](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row * 3 + column + seed), static_cast<std::uint8_t>(row), 250};
    });
}

// What the filter makes of an image of kShape with the grey-level palette; it only holds for
// images of that shape, which every image here is.
Bytes Filtered(const Bytes& image)
{
    return FilteredBmp(image, kShape, GreyLevelPalette());
}

#ifdef _WIN32
// Where the kept runs are, below the test's folder: %LOCALAPPDATA%\Tavrel.
constexpr const char kBackupFolder[] = "cache/Tavrel";

// Pointing LOCALAPPDATA below the test's folder puts the kept runs in dir/cache/Tavrel, where
// kBackupFolder finds them, and keeps the user's own cache out of the test.
std::vector<std::pair<std::string, std::string>> CacheEnvironment(const TempDir& dir)
{
    return {{"LOCALAPPDATA", dir.path("cache")}};
}

// What a user sees of a file and expects back from an undo.
struct Seen {
    // The file's content, compared in full after an undo.
    Bytes bytes;
    // The attribute bits as GetFileAttributesW gives them, so an undo that drops the hidden or
    // archive bit shows.
    DWORD attributes = 0;
    // The number of names the file has; it stays 0 when the file cannot be opened or queried.
    DWORD links = 0;
    // The defaulted comparison takes every field, so a file comes back equal only with its bytes,
    // attributes and link count all as they were.
    bool operator==(const Seen&) const = default;
};

// Gathers what See compares: the bytes by path, the attributes by path, and the link count through
// a handle opened only for attributes.
Seen See(const std::string& path)
{
    Seen seen;
    seen.bytes = ReadBytes(path);
    seen.attributes = ::GetFileAttributesW(Wide(path).c_str());
    // Sharing read, write and delete lets this open succeed whatever other handle the file has
    // open, and asking only for attributes needs no read access to the content.
    const HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info {};
    // The link count is only taken when both the open and the query succeed.
    if (file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info))
        seen.links = info.nNumberOfLinks;
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return seen;
}

// A file with attributes of its own.
void MakeRich(const std::string& path, const Bytes& bytes)
{
    // Writes the file, then sets attributes it would not have by default, so that an undo must
    // carry them back for See to match.
    WriteBytes(path, bytes);
    // Hidden and archive together are a set a fresh file does not get, so losing either changes
    // what See reads.
    const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), attributes));
    // Read back at once: a volume that drops attributes would make every later comparison
    // meaningless.
    ASSERT_EQ(::GetFileAttributesW(Wide(path).c_str()), attributes) << "this file system keeps no attributes";
}

// Which file a name leads to: its volume and file id.
std::pair<std::uint64_t, std::uint64_t> FileOf(const std::string& path)
{
    // The volume serial and the file index together name one file whatever path leads to it, so
    // two names giving the same pair are links of one file.
    const HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    // An unknown file is {0, 0}.
    if (!known)
        return {0, 0};
    // The 64-bit index joins its two 32-bit halves, the high one shifted up; a high half of 1 and
    // a low half of 5 give 0x100000005.
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A folder of its own on another volume than the test's folder, removed at the end: under Wine,
// Linux's /dev/shm (a tmpfs) through drive Z:; on Windows, below the folder that
// TAVREL_TEST_OTHER_VOLUME names. Empty where there is none.
class OtherVolumeFolder {
public:
    // The base is TAVREL_TEST_OTHER_VOLUME when that is set and not empty, else Z:\dev\shm under
    // Wine, else nothing; a folder of its own is only made below a base that exists as a
    // directory.
    OtherVolumeFolder()
    {
        const char* given = std::getenv("TAVREL_TEST_OTHER_VOLUME");
        // An empty variable counts as unset, so it falls through to the Wine check.
        const std::string base = given && *given ? given : WineVersion() ? "Z:\\dev\\shm" : "";
        std::error_code missing;
        if (!base.empty() && std::filesystem::is_directory(base, missing))
            m_path = MakeUniqueFolder(base);
    }
    // Removes the whole folder with what the test left in it; errors are ignored so that the
    // test's outcome stands.
    ~OtherVolumeFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    // Empty when no folder on another volume could be made.
    const std::string& str() const { return m_path; }

private:
    // The unique folder made below the base, or empty.
    std::string m_path;
};

// Whether the two folders are on volumes of their own: no hard link goes from one to the other.
bool OnOtherVolumes(const std::string& one, const std::string& other)
{
    // Tries to link a probe file in one folder from the other: a link across volumes is refused,
    // so its failure tells the volumes apart.
    const std::string file = one + "\\probe", link = other + "\\probe";
    WriteBytes(file, Bytes{1});
    const bool linked = ::CreateHardLinkW(Wide(link).c_str(), Wide(file).c_str(), nullptr) != 0;
    // The error is read straight after the link attempt, before the deletions below can replace
    // it.
    const DWORD error = ::GetLastError();
    ::DeleteFileW(Wide(link).c_str());
    ::DeleteFileW(Wide(file).c_str());
    // Any other failure, such as a missing folder, does not count as another volume.
    return !linked && error == ERROR_NOT_SAME_DEVICE;
}
#else
// The POSIX backup folder is lower-case, below XDG_CACHE_HOME.
constexpr const char kBackupFolder[] = "cache/tavrel";

// XDG_CACHE_HOME below the test's folder places the kept runs at dir/cache/tavrel and keeps the
// user's cache out of the test.
std::vector<std::pair<std::string, std::string>> CacheEnvironment(const TempDir& dir)
{
    return {{"XDG_CACHE_HOME", dir.path("cache")}};
}

// Device and inode name one file whatever path leads to it: equal pairs mean the same file, not a
// copy.
std::pair<std::uint64_t, std::uint64_t> FileOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {0, 0};
    // A failed stat gives {0, 0} instead.
    return {info.st_dev, info.st_ino};
}

// Appends the lowest bytes of value, least significant first; 0x0102 in two bytes appends 0x02
// then 0x01.
void PutLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds the binary value of the system.posix_acl_access attribute: a 4-byte header, then entries
// of a 2-byte tag, 2-byte permission and 4-byte id, all little-endian, five of them here for 44
// bytes in all.
std::string AclGivingUser(uid_t user)
{
    std::string acl;
    // The 4-byte header that opens the value, before any entry.
    PutLE(acl, 2, 4);
    // Each entry is 8 bytes: tag, permission bits, then the id it applies to.
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        PutLE(acl, tag, 2);
        PutLE(acl, perm, 2);
        PutLE(acl, id, 4);
    };
    // Entries that name no particular user or group carry an id of all ones.
    entry(0x01, 6, 0xFFFFFFFF);
    // The one entry naming a user by id: the user passed in, with read and write.
    entry(0x02, 6, user);
    entry(0x04, 4, 0xFFFFFFFF);
    entry(0x10, 6, 0xFFFFFFFF);
    // The last entry grants no permission.
    entry(0x20, 0, 0xFFFFFFFF);
    return acl;
}

// Reads one extended attribute of at most 256 bytes; a failed read, whether the attribute is
// missing or the call fails, gives "(none)", so two files without it compare equal.
std::string Attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t got = ::getxattr(path.c_str(), name, value, sizeof value);
    return got < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(got));
}

// What a user sees of a file and expects back from an undo.
struct Seen {
    // The whole content.
    Bytes bytes;
    uid_t owner = 0;
    gid_t group = 0;
    // Only the permission, set-id and sticky bits, without the file type bits of st_mode.
    mode_t mode = 0;
    // The number of names, so an undo that leaves a hard link split from its file shows.
    nlink_t links = 0;
    // The user.note attribute, or "(none)".
    std::string note;
    // The raw ACL value, or "(none)".
    std::string acl;
    // The defaulted comparison takes every field: owner, group, mode, links, attribute and ACL
    // must all come back with the bytes.
    bool operator==(const Seen&) const = default;
};

// Gathers everything Seen compares, by path, so a name that leads to another file afterwards shows
// as different.
Seen See(const std::string& path)
{
    Seen seen;
    seen.bytes = ReadBytes(path);
    struct stat info {};
    ::stat(path.c_str(), &info);
    seen.owner = info.st_uid;
    seen.group = info.st_gid;
    // Masked with 07777 so only the bits chmod sets are compared.
    seen.mode = info.st_mode & 07777;
    seen.links = info.st_nlink;
    seen.note = Attribute(path, "user.note");
    seen.acl = Attribute(path, "system.posix_acl_access");
    return seen;
}

// A file with an owner, a group, a mode, an attribute and an ACL of its own.
void MakeRich(const std::string& path, const Bytes& bytes)
{
    // Gives the file an owner, group, mode, attribute and ACL that a copy made without care would
    // lose, so that See tells a faithful restore from a plain rewrite.
    WriteBytes(path, bytes);
    // Handing a file to other ids needs the privilege to change ownership; without it the
    // assertion stops the test.
    ASSERT_EQ(::chown(path.c_str(), 4243, 4244), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // The ACL names a third id, beside the owner and group set above.
    const std::string acl = AclGivingUser(4245);
    // Four bytes of value, without a terminating zero.
    ASSERT_EQ(::setxattr(path.c_str(), "user.note", "kept", 4, 0), 0) << "this file system takes no attributes";
    ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << "this file system takes no ACL";
}
#endif


// Every file under folder, with its path below it.
std::vector<std::string> TreeOf(const std::string& folder)
{
    // Lists files and folders below folder, as paths relative to it with forward slashes on every
    // system, sorted; a folder that is missing sets the error code and gives an empty list, which
    // is what the tests compare against when nothing should be left.
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, missing))
        names.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of --list-runs, without their time, which each run has its own of.
std::vector<std::string> RunsListed(const Limits& limits, const std::string& cwd)
{
    // Runs --list-runs in cwd with the same environment as the runs, so it reads the same backup
    // folder.
    const Outcome listed = RunFilter({"--list-runs"}, cwd, limits);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    std::vector<std::string> lines;
    // The time each line opens with: a date, a time of day and UTC, then a comma.
    const std::regex when("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC, ");
    std::size_t at = 0;
    for (std::size_t end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = listed.out.substr(at, end - at);
        // Every line is either the empty-store message or opens with that time.
        EXPECT_TRUE(line == "no kept runs" || std::regex_search(line, when)) << line;
        // A line of the time followed by "palette p.act: 1 file(s), N bytes kept" is kept as just
        // that text, so runs made at different times compare equal.
        lines.push_back(std::regex_replace(line, when, ""));
    }
    return lines;
}

#ifndef _WIN32
// True only when the shell can run strace -V and it exits with status 0.
bool HaveStrace()
{
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

// Runs the filter under strace with one system call made to fail or to signal, in cwd, and returns
// the outcome as RunCommand reports it.
Outcome RunInjected(const std::string& inject, const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::pair<std::string, std::string>>& environment)
{
    // The trace is written to /dev/null; only the injection matters, such as
    // "linkat:signal=KILL:when=2", which sends SIGKILL on the second linkat call.
    std::vector<std::string> command = {"strace", "-o", "/dev/null", "-e", "inject=" + inject, TAVREL_FILTER_PATH};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> traced = environment;
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // The sanitizer's options are kept as given, with leak detection turned off for the traced
    // run.
    traced.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    // PWD is set to match the folder the shell changes to.
    traced.emplace_back("PWD", cwd);
    // The shell takes cwd as $0 and the command as $@, changes to cwd, then replaces itself with
    // strace, so no shell process stays between the test and the filter.
    std::vector<std::string> inFolder = {"sh", "-c", "cd \"$0\" && exec \"$@\"", cwd};
    inFolder.insert(inFolder.end(), command.begin(), command.end());
    return RunCommand(inFolder, traced);
}

// A tmpfs of its own for this test process, at folder; with no options, a file bound over itself.
bool MountTmpfs(const std::string& folder, const char* options)
{
    // Done once per test process: unsharing the mount namespace and making every mount private
    // keeps the test's mounts out of the rest of the system; where either call is refused, every
    // later mount attempt returns false.
    static const bool privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // With no options the path is bound onto itself, which makes a file or folder a mount point of
    // its own.
    if (!options)
        return privateMounts && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Otherwise a fresh tmpfs with the given options, such as "size=4m", is mounted at folder.
    return privateMounts && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
}
#endif

// A name the run is given, below the test's folder unless it is a full path.
std::string PathOf(const TempDir& dir, const std::string& name)
{
    // Full paths are kept as given; any other name is taken below the test's folder, as the run
    // reads it with the folder as its working directory.
    return std::filesystem::path(name).is_absolute() ? name : dir.path(name);
}

// One way a file gets rewritten, with what the run, --list-runs and the undo should show for it.
struct Way {
    // The label the loop traces.
    const char* what;
    const char* listed;  // What --list-runs says of the run.
    // Makes the files in the folder and gives the names the run is given.
    std::function<std::vector<std::string>(const TempDir&)> setup;
    // May hold more names than the run is given: extra hard links of a given file must come back
    // too.
    std::vector<std::string> names;  // Every name whose file is to come back.
    // False when the run keeps nothing, and the undo is then expected to find no run.
    bool keeps = true;
    // How many of the given files' originals are kept as the very files they were, not copies.
    std::size_t kept = 0;
};

}  // namespace

// For each way: snapshot the files, run with originals kept, check the filtered content, the
// listing and how many originals were kept as the very files they were, undo, and check that every
// name has all it had and that the backup folder is empty.
TEST(Undo, EveryWayARunRewritesAFileIsTakenBackWithAllTheFileHad)
{
    // Every Image(seed) has the same length, so byte totals follow from the count of files.
    const std::size_t length = Image(0).size();
    // For two kept files of length L, the listing reads "2 file(s), 2L bytes kept".
    const std::string two = "palette p.act: 2 file(s), " + std::to_string(2 * length) + " bytes kept";
    const std::string one = "palette p.act: 1 file(s), " + std::to_string(length) + " bytes kept";
#ifdef _WIN32
    // Lives for the whole test, so the folder the ways below capture exists while they run and is
    // removed at the end.
    const OtherVolumeFolder other;
#endif
    // The label, the expected listing, the setup, the names to check, whether anything is kept,
    // and how many originals are kept as they were.
    const Way ways[] = {
        {"replaced: the original's inode is kept by a link", two.c_str(),
         [](const TempDir& dir) {
             // Each file has a single name, so it is replaced; both originals stay in the backup
             // folder as the same inodes, so two are counted as kept as they were.
             MakeRich(dir.path("x.bmp"), Image(1));
             MakeRich(dir.path("z.bmp"), Image(2));
             return std::vector<std::string>{"x.bmp", "z.bmp"};
         },
         {"x.bmp", "z.bmp"}, true, 2},
        {"in place, behind the backup the rewrite makes anyway, with three links", one.c_str(),
         [](const TempDir& dir) {
             MakeRich(dir.path("x.bmp"), Image(3));
             // Three names for one file and only x.bmp given: the rewrite is in place, its backup
             // is a copy, so none counts as kept as it was, while all three names must show the
             // original again.
             std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("y.bmp"));
             std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("w.bmp"));
             return std::vector<std::string>{"x.bmp"};
         },
         {"x.bmp", "y.bmp", "w.bmp"}},
#ifdef _WIN32
        {"on another volume than the backup folder: the original's bytes are copied", two.c_str(),
         [&other](const TempDir& dir) {
             // An empty list makes the loop skip the way.
             if (other.str().empty() || !OnOtherVolumes(dir.str(), other.str()))
                 return std::vector<std::string>{};
             const std::string x = other.str() + "\\x.bmp", z = other.str() + "\\z.bmp";
             MakeRich(x, Image(4));
             MakeRich(z, Image(5));
             // A second name of z.bmp on the other volume, which must still be z.bmp's after the
             // undo.
             std::filesystem::create_hard_link(z, other.str() + "\\y.bmp");
             return std::vector<std::string>{x, z};
         },
         {other.str() + "\\x.bmp", other.str() + "\\z.bmp", other.str() + "\\y.bmp"}},
#else
        {"on another file system than the backup folder: the original's bytes are copied", two.c_str(),
         [](const TempDir& dir) {
             // Mounting a tmpfs on t puts the files on another file system than the cache, where
             // no link reaches: the originals are copied and none counts as kept as it was.
             std::filesystem::create_directory(dir.path("t"));
             if (!MountTmpfs(dir.path("t"), "size=16m"))
                 return std::vector<std::string>{};
             MakeRich(dir.path("t/x.bmp"), Image(4));
             MakeRich(dir.path("t/z.bmp"), Image(5));
             // y.bmp is a second name of z.bmp, whose link count must come back.
             std::filesystem::create_hard_link(dir.path("t/z.bmp"), dir.path("t/y.bmp"));
             return std::vector<std::string>{"t/x.bmp", "t/z.bmp"};
         },
         {"t/x.bmp", "t/z.bmp", "t/y.bmp"}},
#endif
#ifndef _WIN32
        {"a file that cannot be renamed over (a bind mount's target) falls back to in place and is kept by its backup", one.c_str(),
         [](const TempDir& dir) {
             // A file with a mount on it cannot be renamed over, so the rewrite falls back to in
             // place and its original is kept by the backup.
             MakeRich(dir.path("x.bmp"), Image(8));
             if (!MountTmpfs(dir.path("x.bmp"), nullptr))
                 return std::vector<std::string>{};
             return std::vector<std::string>{"x.bmp"};
         },
         {"x.bmp"}},
#endif
        {"copies to another folder overwrite nothing of the user's, and keep nothing", "no kept runs",
         [](const TempDir& dir) {
             // out/x.bmp already exists with other content; the run overwrites that copy, leaves
             // x.bmp as it was and keeps nothing.
             MakeRich(dir.path("x.bmp"), Image(6));
             std::filesystem::create_directory(dir.path("out"));
             WriteBytes(dir.path("out/x.bmp"), Image(7));
             return std::vector<std::string>{"-o", "out", "x.bmp"};
         },
         {"x.bmp"}, false},
    };
    // Each way gets a fresh folder and environment, so no kept run passes from one way to the
    // next.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        TempDir dir;
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        // The setup returns the arguments after the palette; an empty list means the system
        // refused what the way needs.
        const std::vector<std::string> given = way.setup(dir);
#ifdef _WIN32
        if (given.empty())
            SKIP_WHERE_NOT_ALLOWED("no folder on another volume: under Wine Z:\\dev\\shm must be a tmpfs, on Windows "
                                   "TAVREL_TEST_OTHER_VOLUME must name a folder on another volume");
#else
        if (given.empty())
            SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a tmpfs of its own");
#endif
        // Snapshots are taken before the run, in the order of way.names, which the checks below
        // index by.
        std::vector<Seen> before;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> files;
        for (const std::string& name : way.names) {
            before.push_back(See(PathOf(dir, name)));
            // The file identity of each original, to tell later whether the backup holds that very
            // file.
            files.push_back(FileOf(PathOf(dir, name)));
        }
        Limits limits;
        limits.keepOriginals = true;
        limits.environment = CacheEnvironment(dir);
        // The palette comes first, then the names the setup gave, options included.
        std::vector<std::string> args = {"p.act"};
        args.insert(args.end(), given.begin(), given.end());
        const Outcome run = RunFilter(args, dir.str(), limits);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Only where something is kept are the given files rewritten; with -o they stay as they
        // were.
        for (std::size_t k = 0; k < way.names.size() && way.keeps; ++k)
            ASSERT_TRUE(ReadBytes(PathOf(dir, way.names[k])) == Filtered(before[k].bytes)) << way.names[k] << " was not filtered";
        EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>{way.listed});
        // Counts the entries in the backup folder that are one of the original files themselves,
        // matched by device and inode; copies and folders never match.
        std::size_t keptAsTheyWere = 0;
        for (const std::string& name : TreeOf(dir.path(kBackupFolder)))
            keptAsTheyWere += std::find(files.begin(), files.end(), FileOf(dir.path(kBackupFolder + ("/" + name)))) != files.end();
        EXPECT_EQ(keptAsTheyWere, way.kept) << "an original was copied where it could have been kept as it was, or the other way";
        // -v makes the undo name each file it restores.
        const Outcome undo = RunFilter({"--undo", "-v"}, dir.str(), limits);
        // Nothing kept: the undo refuses with status 2, the copy in out keeps its filtered
        // content, and x.bmp still has all it had.
        if (!way.keeps) {
            EXPECT_EQ(undo.status, 2);
            EXPECT_EQ(undo.err, "tavrel-filter: no kept run to undo\n");
            EXPECT_TRUE(ReadBytes(dir.path("out/x.bmp")) == Filtered(Image(6)));
            EXPECT_EQ(See(dir.path("x.bmp")), before[0]);
            continue;
        }
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(undo.err, "");
        std::string restored;
        // The undo names each restored file by its full resolved path, in the order the run was
        // given them; extra links get no line of their own.
        for (const std::string& name : given)
            restored += "restored " + std::filesystem::canonical(PathOf(dir, name)).string() + "\n";
        // The count is of files the run was given, not of names.
        EXPECT_EQ(undo.out, restored + std::to_string(given.size()) + " file(s) restored, 0 error(s).\n");
        for (std::size_t k = 0; k < way.names.size(); ++k)
            EXPECT_EQ(See(PathOf(dir, way.names[k])), before[k]) << way.names[k] << " did not get back all it had";
        // Where a way has three names, the second's link count is checked on its own: for the
        // bind-mount way with one name it does not apply.
        if (way.names.size() > 2) {
            EXPECT_EQ(See(PathOf(dir, way.names[1])).links, before[1].links);
        }
        // Nothing of the run is left, and there is nothing more to undo.
        EXPECT_EQ(TreeOf(dir.path(kBackupFolder)), std::vector<std::string>{});
        // Status 2 from a second undo shows nothing of the run is left to take back.
        EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).status, 2);
    }
}

// Two files changed after the run must be refused by name, with their originals still kept, while
// the third comes back; the run stays listed as partly undone.
TEST(Undo, AFileChangedSinceTheRunIsLeftAloneAndNamedAndItsOriginalStaysKept)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("a.bmp"), Image(1));
    WriteBytes(dir.path("b.bmp"), Image(2));
    WriteBytes(dir.path("c.bmp"), Image(3));
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = CacheEnvironment(dir);
    // One run keeps all three originals.
    ASSERT_EQ(RunFilter({"p.act", "a.bmp", "b.bmp", "c.bmp"}, dir.str(), limits).status, 0);
    const std::string a = dir.path("a.bmp"), b = dir.path("b.bmp"), c = dir.path("c.bmp");
    // Changed three ways: more bytes, the same bytes rewritten (a new change time), new content of the same length.
    Bytes longer = ReadBytes(a);
    // a.bmp grows by one byte.
    longer.push_back(7);
    WriteBytes(a, longer);
    Bytes other = ReadBytes(c);
    // One byte of c.bmp is flipped, so its length stays the same and only its content tells.
    other[100] ^= 0xFF;
    WriteBytes(c, other);
    // A dry run forecasts the same outcome with "would" and status 1.
    const Outcome dry = RunFilter({"--undo", "-n"}, dir.str(), limits);
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.out, "would restore " + b + "\n1 file(s) would be restored, 2 error(s).\n");
    EXPECT_EQ(dry.err, "tavrel-filter: cannot undo " + a + ": changed since the run; its original stays kept\n"
                       "tavrel-filter: cannot undo " + c + ": changed since the run; its original stays kept\n");
    // The dry run left b.bmp filtered: it wrote nothing.
    EXPECT_TRUE(ReadBytes(b) == Filtered(Image(2))) << "a dry run wrote";
    // The real undo reports the same two errors as the dry run and restores only b.bmp.
    const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.out, "1 file(s) restored, 2 error(s).\n");
    EXPECT_EQ(undo.err, dry.err);
    // The changed files keep the user's changes.
    EXPECT_TRUE(ReadBytes(a) == longer);
    EXPECT_TRUE(ReadBytes(b) == Image(2));
    EXPECT_TRUE(ReadBytes(c) == other);
    // The run stays listed with both refused originals, 2L bytes, marked as undone with what could
    // not be restored.
    const std::string left = "palette p.act: 2 file(s), " + std::to_string(2 * Image(0).size()) +
                             " bytes kept (undone; these could not be restored)";
    EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>{left});
    // Put back as the run left it, the file can still be undone by hand: its original is there.
    std::size_t kept = 0;
    // Kept files are named "k-..." inside a run folder; their records end in ".record" and are
    // skipped, and the remaining two must hold the originals of a.bmp and c.bmp.
    for (const std::string& name : TreeOf(dir.path(kBackupFolder)))
        if (name.find("/k-") != std::string::npos && name.find(".record") == std::string::npos)
            kept += ReadBytes(dir.path(kBackupFolder + ("/" + name))) == Image(1) || ReadBytes(dir.path(kBackupFolder + ("/" + name))) == Image(3);
    EXPECT_EQ(kept, 2u);
    // The partly undone run is not offered to another undo.
    EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).err, "tavrel-filter: no kept run to undo\n");
}

// Ten runs are kept at most: the eleventh drops the oldest and names it on standard error.
TEST(Undo, TheLimitDropsTheOldestRunsAndSaysSo)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = CacheEnvironment(dir);
    // Eleven runs: the first goes when the eleventh keeps its file.
    for (int run = 0; run < 11; ++run) {
        // One file per run, each with a content of its own.
        const std::string name = "f" + std::to_string(run) + ".bmp";
        WriteBytes(dir.path(name), Image(static_cast<std::uint8_t>(run)));
        const std::vector<std::string> before = RunsListed(limits, dir.str());
        const Outcome filtered = RunFilter({"p.act", name}, dir.str(), limits);
        ASSERT_EQ(filtered.status, 0) << filtered.err;
        // The first ten runs fit, so they say nothing.
        if (run < 10) {
            EXPECT_EQ(filtered.err, "") << run;
            continue;
        }
        // The dropped run is named by its time and file count.
        EXPECT_TRUE(std::regex_match(filtered.err, std::regex("tavrel-filter: dropped the originals kept by the run of "
                                                              "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC \\(1 file\\(s\\)\\), "
                                                              "to stay within the limit\n")))
            << filtered.err;
    }
    // Ten runs stay after eleven.
    EXPECT_EQ(RunsListed(limits, dir.str()).size(), 10u);
    // The newest first: the first file's run is gone, so it stays filtered.
    for (int run = 10; run >= 1; --run) {
        const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_TRUE(ReadBytes(dir.path("f" + std::to_string(run) + ".bmp")) == Image(static_cast<std::uint8_t>(run)));
    }
    // f0's run was dropped, so nothing brings its original back.
    EXPECT_TRUE(ReadBytes(dir.path("f0.bmp")) == Filtered(Image(0)));
    // Once ten undos have run, none is left.
    EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).status, 2);
}

#ifndef _WIN32
// A volume small enough for the tenth of its free space to matter is a tmpfs mounted for the test.
TEST(Undo, KeptOriginalsStayWithinATenthOfTheFreeSpaceAndTheRunSaysWhatCannotBeUndone)
{
    TempDir dir;
    // The cache folder becomes a 4 MB tmpfs, so a tenth of its free space is small enough to fill
    // with a few images.
    std::filesystem::create_directory(dir.path("cache"));
    if (!MountTmpfs(dir.path("cache"), "size=4m"))
        SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a tmpfs of its own");
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    // 180 kB each: two fit in a tenth of 4 MB, three do not.
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        WriteBytes(dir.path(name), Image(static_cast<std::uint8_t>(name[0])));
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = CacheEnvironment(dir);
    // The first run keeps a.bmp's original alone.
    const Outcome first = RunFilter({"p.act", "a.bmp"}, dir.str(), limits);
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    // The second run makes room by dropping the first run, keeps b.bmp and c.bmp, and has no room
    // for d.bmp; all three are still filtered and the status is 0.
    const Outcome second = RunFilter({"p.act", "b.bmp", "c.bmp", "d.bmp"}, dir.str(), limits);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "3 file(s) successfully filtered, 0 error(s).\n");
    const std::regex said("tavrel-filter: dropped the originals kept by the run of [^\n]* \\(1 file\\(s\\)\\), to stay within the limit\n"
                          "tavrel-filter: 1 file\\(s\\) cannot be undone: keeping their originals would pass the limit of 10 runs "
                          "and 10% of the free space\n");
    EXPECT_TRUE(std::regex_match(second.err, said)) << second.err;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        EXPECT_TRUE(ReadBytes(dir.path(name)) == Filtered(Image(static_cast<std::uint8_t>(name[0])))) << name;
    // Only the second run is left: b and c come back, d stays filtered, and a stays filtered since
    // its run was dropped.
    const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
    EXPECT_EQ(undo.out, "2 file(s) restored, 0 error(s).\n");
    EXPECT_TRUE(ReadBytes(dir.path("b.bmp")) == Image('b'));
    EXPECT_TRUE(ReadBytes(dir.path("c.bmp")) == Image('c'));
    EXPECT_TRUE(ReadBytes(dir.path("d.bmp")) == Filtered(Image('d')));
    EXPECT_TRUE(ReadBytes(dir.path("a.bmp")) == Filtered(Image('a')));
    // A run none of whose originals fit leaves no run behind, and says why.
    const Bytes big = MakeBmp(BmpShape{.width = 600, .height = 400});
    WriteBytes(dir.path("big.bmp"), big);
    const Outcome none = RunFilter({"p.act", "big.bmp"}, dir.str(), limits);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.err, "tavrel-filter: 1 file(s) cannot be undone: keeping their originals would pass the limit of 10 runs "
                        "and 10% of the free space\n");
    // Not even an empty run folder is left.
    EXPECT_EQ(NamesIn(dir.path("cache/tavrel")), std::vector<std::string>{});
    EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>{"no kept runs"});
}

// SIGKILL, placed by strace at a chosen system call, interrupts either the run while it keeps an
// original or the undo while it restores; the next run or undo must complete the work with the
// file never torn.
TEST(Undo, KillNineWhileAnOriginalIsKeptOrARunIsUndoneLosesNothingAndTheNextRunGoesOn)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so no kill can be placed at a chosen system call");
    // One kill point and what follows from it.
    struct Case {
        const char* what;
        // With a second name, x.bmp is rewritten in place instead of replaced.
        bool inPlace;
        const char* killRun;   // Where the run is killed, or null.
        const char* killUndo;  // Where the undo is killed, or null.
        // True where the next run finds the killed run's backup and restores the file from it
        // before filtering it again.
        bool runRestoredAfter;  // The next run says it restored the file from the killed run's backup.
    };
    // A replaced file's run names its run record (the first linkat), then links the original (the
    // second); in place, the backup's record is named first. An undo renames its replacement over
    // the file, then removes the record (its first unlinkat).
    const Case cases[] = {
        {"replaced, killed as the original is linked", false, "linkat:signal=KILL:when=2", nullptr, false},
        {"in place, killed as the backup is linked", true, "linkat:signal=KILL:when=3", nullptr, true},
        {"undo killed as its replacement is renamed over the file", false, nullptr, "renameat,renameat2:signal=KILL:when=1", false},
        {"undo killed once the file is back, as the record goes", false, nullptr, "unlinkat:signal=KILL:when=1", false},
        {"in-place undo killed as the record goes", true, nullptr, "unlinkat:signal=KILL:when=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string x = dir.path("x.bmp"), cache = dir.path("cache");
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        WriteBytes(x, Image(9));
        // A second name makes the rewrite of x.bmp go in place.
        if (c.inPlace)
            std::filesystem::create_hard_link(x, dir.path("y.bmp"));
        // Used both for the traced runs and for the normal ones, so they share one backup folder.
        const std::vector<std::pair<std::string, std::string>> environment = {{"XDG_CACHE_HOME", cache}};
        Limits limits;
        limits.keepOriginals = true;
        limits.environment = environment;
        if (c.killRun) {
            const Outcome killed = RunInjected(c.killRun, {"p.act", "x.bmp"}, dir.str(), environment);
            // A process killed by signal is reported as 128 plus the signal's number.
            ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
            // Killed before the original was kept: the run has its record, and no file.
            const std::vector<std::string> left = TreeOf(cache + "/tavrel");
            // No kept file means the kill came before the original was kept.
            ASSERT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& name) { return name.find("/k-") != std::string::npos; }), 0)
                << "the kill did not come before the keep";
            // The run's record does exist, so the next run has something left to clean.
            ASSERT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& name) { return name.find("/run.") != std::string::npos; }), 1);
            // The next run, not killed, must handle what the killed one left and filter the file.
            const Outcome next = RunFilter({"p.act", "x.bmp"}, dir.str(), limits);
            EXPECT_EQ(next.status, 0) << next.err;
            EXPECT_EQ(next.err, c.runRestoredAfter ? "tavrel-filter: restored " + x + " from an interrupted run\n" : "");
        } else {
            ASSERT_EQ(RunFilter({"p.act", "x.bmp"}, dir.str(), limits).status, 0);
        }
        // The file holds one filtering of the original; a second filtering on top of the first
        // would not match.
        ASSERT_TRUE(ReadBytes(x) == Filtered(Image(9))) << "not filtered once";
        // Only the run that ended is kept.
        EXPECT_EQ(RunsListed(limits, dir.str()),
                  std::vector<std::string>{"palette p.act: 1 file(s), " + std::to_string(Image(9).size()) + " bytes kept"});
        if (c.killUndo) {
            const Outcome killed = RunInjected(c.killUndo, {"--undo"}, dir.str(), environment);
            ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
            const Bytes now = ReadBytes(x);
            // Killed partway through, the undo leaves the file as either its original or its
            // filtered content, never a mix.
            EXPECT_TRUE(now == Image(9) || now == Filtered(Image(9))) << "the killed undo left the file torn";
        }
        // A full undo then brings the original back whatever the killed one had done.
        const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(undo.out, "1 file(s) restored, 0 error(s).\n");
        EXPECT_TRUE(ReadBytes(x) == Image(9)) << "the original did not come back";
        if (c.inPlace) {
            // In place, the second name shares the restored content.
            EXPECT_TRUE(ReadBytes(dir.path("y.bmp")) == Image(9));
        }
        EXPECT_EQ(TreeOf(cache + "/tavrel"), std::vector<std::string>{});
        // Nothing else is left in the user's folder, such as a hidden file of the rewrite.
        EXPECT_EQ(NamesIn(dir.str()), c.inPlace ? (std::vector<std::string>{"cache", "p.act", "x.bmp", "y.bmp"})
                                                : (std::vector<std::string>{"cache", "p.act", "x.bmp"}));
    }
}

#endif

// What a killed run leaves, as the next run that keeps finds it: a run folder whose run record
// names a run that kept nothing yet, and kept files whose record never took its name beside a
// run's recorded ones. The next run removes them and keeps the rest.
TEST(Undo, WhatAKilledRunLeftGoesWithTheNextRunAndTheRestStaysUndoable)
{
    // Plants the leftovers of two killed runs beside a real one and checks that the next run
    // removes just them.
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("a.bmp"), Image(1));
    WriteBytes(dir.path("b.bmp"), Image(2));
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = CacheEnvironment(dir);
    // A normal run gives one run folder to plant into.
    ASSERT_EQ(RunFilter({"p.act", "a.bmp"}, dir.str(), limits).status, 0);
    // Entries with no slash are the run folders directly below the backup folder.
    std::vector<std::string> first;
    for (const std::string& name : TreeOf(dir.path(kBackupFolder)))
        if (name.find('/') == std::string::npos)
            first.push_back(name);
    ASSERT_EQ(first.size(), 1u);
    const std::string run = kBackupFolder + ("/" + first[0]);
    const std::vector<std::string> recorded = TreeOf(dir.path(run));
    // A finished run of one file holds three entries, against which the cleanup is checked later.
    ASSERT_EQ(recorded.size(), 3u) << "a run record, a kept file and its record";
    // Killed as it kept a file: the file is there, its record only a draft or not at all.
    WriteBytes(dir.path(run + "/k-ORPHAN"), Image(7));
    WriteBytes(dir.path(run + "/k-ORPHAN.QQQQQQ.draft"), Bytes{'x'});
    // Killed before it had a file: a run record and nothing else, older than the run above.
    const std::string killed = kBackupFolder + std::string("/run-19990101T000000.000000000-KILLED");
    std::filesystem::create_directory(dir.path(killed));
    // Owner-only permissions on the planted folder.
    std::filesystem::permissions(dir.path(killed), std::filesystem::perms::owner_all);
    // A record of three lines naming a run that kept nothing.
    const std::string record = "tavrel run 1\nstarted 915148800\npalette p.act\n";
    WriteBytes(dir.path(killed + "/run.AAAAAA.record"), Bytes(record.begin(), record.end()));
    // A kept file with no record at all.
    WriteBytes(dir.path(killed + "/k-LOSTXX"), Image(8));
    const std::string one = "palette p.act: 1 file(s), " + std::to_string(Image(0).size()) + " bytes kept";
    // The killed run is listed, first, with no files and no bytes: its unrecorded file is not
    // counted.
    ASSERT_EQ(RunsListed(limits, dir.str()), (std::vector<std::string>{"palette p.act: 0 file(s), 0 bytes kept", one}))
        << "the killed run was not read as one";

    // A run that keeps something else cleans up as it starts, and says nothing about it.
    const Outcome next = RunFilter({"p.act", "b.bmp"}, dir.str(), limits);
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path(killed))) << "the killed run that kept nothing is still there";
    // The real run folder is back to its own three entries: the orphan and its draft are gone.
    EXPECT_EQ(TreeOf(dir.path(run)), recorded) << "the killed keep's files are still there, or the run's own went";
    // The new run and the older real one, each of one file.
    EXPECT_EQ(RunsListed(limits, dir.str()), (std::vector<std::string>{one, one}));
    // The newest run first restores b.bmp, then the older one a.bmp.
    EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).out, "1 file(s) restored, 0 error(s).\n");
    EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).out, "1 file(s) restored, 0 error(s).\n");
    EXPECT_TRUE(ReadBytes(dir.path("a.bmp")) == Image(1));
    EXPECT_TRUE(ReadBytes(dir.path("b.bmp")) == Image(2));
    EXPECT_EQ(TreeOf(dir.path(kBackupFolder)), std::vector<std::string>{});
}

// A backup folder that cannot be used keeps nothing: a replaced file is still filtered, and the
// run says once why its files cannot be undone.
TEST(Undo, WithoutAUsableBackupFolderAReplacedFileIsFilteredAndTheRunSaysItCannotBeUndone)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("x.bmp"), Image(1));
    WriteBytes(dir.path("z.bmp"), Image(2));
    std::filesystem::create_directory(dir.path("cache"));
    // A plain file where the backup folder should be makes that folder unusable.
    WriteBytes(dir.path(kBackupFolder), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'l', 'd', 'e', 'r'});
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = CacheEnvironment(dir);
    const Outcome run = RunFilter({"p.act", "x.bmp", "z.bmp"}, dir.str(), limits);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "2 file(s) successfully filtered, 0 error(s).\n");
    // One line for both files, naming the folder.
    EXPECT_EQ(run.err, "tavrel-filter: 2 file(s) cannot be undone: the backup folder " + dir.path(kBackupFolder) + " cannot be used\n");
    EXPECT_TRUE(ReadBytes(dir.path("x.bmp")) == Filtered(Image(1)));
    EXPECT_TRUE(ReadBytes(dir.path("z.bmp")) == Filtered(Image(2)));
    // Nothing was kept, so no run is listed.
    EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>{"no kept runs"});
}

TEST(Undo, RunsSideBySideEachKeepTheirOwn)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = CacheEnvironment(dir);
    std::vector<std::unique_ptr<FilterProcess>> runs;
    for (int k = 0; k < 4; ++k) {
        const std::string name = "f" + std::to_string(k) + ".bmp";
        WriteBytes(dir.path(name), Image(static_cast<std::uint8_t>(k)));
    }
    // All four runs are started before any is waited for, so they run at the same time on the same
    // backup folder.
    for (int k = 0; k < 4; ++k)
        runs.push_back(std::make_unique<FilterProcess>(std::vector<std::string>{"p.act", "f" + std::to_string(k) + ".bmp"}, dir.str(), limits));
    for (auto& run : runs) {
        const Outcome outcome = run->Wait();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
    }
    const std::string one = "palette p.act: 1 file(s), " + std::to_string(Image(0).size()) + " bytes kept";
    // Four runs, each keeping its own file.
    EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>(4, one));
    // Each undo takes back one run, whichever order they were made in.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).out, "1 file(s) restored, 0 error(s).\n");
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(ReadBytes(dir.path("f" + std::to_string(k) + ".bmp")) == Image(static_cast<std::uint8_t>(k))) << k;
    EXPECT_EQ(TreeOf(dir.path(kBackupFolder)), std::vector<std::string>{});
}

// A run under way keeps what it has kept while another run, started meanwhile, tidies the
// backup folder: a live run, whose record no other process may read on Windows, is no run of no
// use. The first run's large files keep it under way for as long as the second takes.
TEST(Undo, ARunUnderWayKeepsItsOriginalsWhileAnotherRunTidies)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    // 9,000 bytes a row over 2,000 rows is 18,000,000 bytes of pixels per file, twelve of them, so
    // the first run takes long enough to still be under way.
    const Bytes large = MakeBmp(BmpShape{.width = 3000, .height = 2000});
    std::vector<std::string> first = {"p.act"};
    for (int k = 0; k < 12; ++k) {
        first.push_back("large" + std::to_string(k) + ".bmp");
        WriteBytes(dir.path(first.back()), large);
    }
    WriteBytes(dir.path("small.bmp"), Image(1));
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = CacheEnvironment(dir);
    // Started without waiting, so the second run can start while this one keeps files.
    FilterProcess underWay(first, dir.str(), limits);
    // The originals kept so far, in every run folder. The runs' own renames go on meanwhile: a
    // folder read fails rather than throws.
    const auto kept = [&] {
        int count = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator run(dir.path(kBackupFolder), error), end; !error && run != end; run.increment(error))
            for (std::filesystem::directory_iterator entry(run->path(), error); !error && entry != end; entry.increment(error)) {
                const std::string name = entry->path().filename().string();
                count += name.rfind("k-", 0) == 0 && name.find(".record") == std::string::npos;
            }
        return count;
    };
    // Up to 2,000 waits of 10 ms, until the first run has kept at least one file.
    for (int wait = 0; wait < 2000 && kept() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(kept(), 0) << "the first run kept nothing";
    // The second run tidies the backup folder while the first still writes to it.
    const Outcome second = RunFilter({"p.act", "small.bmp"}, dir.str(), limits);
    EXPECT_EQ(second.status, 0) << second.err;
    // The second run's one, and fewer than the first run's twelve.
    EXPECT_LT(kept(), 13) << "the first run had kept all its files before the second ended: nothing was proved";
    const Outcome outcome = underWay.Wait();
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "12 file(s) successfully filtered, 0 error(s).\n");
    EXPECT_EQ(outcome.err, "");
    // Both runs are listed whole: the tidying took nothing of the first run's.
    EXPECT_EQ(RunsListed(limits, dir.str()),
              (std::vector<std::string>{"palette p.act: 12 file(s), " + std::to_string(12 * large.size()) + " bytes kept",
                                        "palette p.act: 1 file(s), " + std::to_string(Image(1).size()) + " bytes kept"}));
}

TEST(Undo, TheOptionsAreRefusedWhereTheyDoNotFit)
{
    TempDir dir;
    Limits limits;
    limits.keepOriginals = true;
    // Arguments that do not fit together, and the message each must give.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--undo", "p.act", "x.bmp"}, "--undo takes no palette and no images"},
        {{"--list-runs", "x.bmp"}, "--list-runs takes no palette and no images"},
        {{"--undo", "--list-runs"}, "--undo and --list-runs do not go together"},
        {{"--undo", "--keep-none"}, "--keep-none does not go with --undo or --list-runs"},
        {{"--undo", "-o", "out"}, "--output-dir does not go with --undo or --list-runs"},
        {{"--list-runs", "-n"}, "--dry-run does not go with --list-runs"},
    };
    for (const auto& c : cases) {
        // Every refusal gives status 2 and the usage hint after the message.
        const Outcome outcome = RunFilter(c.args, dir.str(), limits);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, std::string("tavrel-filter: ") + c.error + "\nTry 'tavrel-filter --help' for more information.\n");
    }
}

// A group's record names every file of the group, far more than one page of text.
TEST(Undo, ARunOfManyFilesIsTakenBackWhole)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}};
    std::vector<std::string> args = {"p.act"};
    std::vector<std::string> names;
    for (int k = 0; k < 300; ++k) {
        // Full paths of more than 50 characters, 300 of them, make the group's record well over
        // 15,000 bytes.
        names.push_back(dir.path("a-rather-long-name-for-an-image-of-the-batch-" + std::to_string(k) + ".bmp"));
        WriteBytes(names.back(), Image(static_cast<std::uint8_t>(k)));
        args.push_back(names.back());
    }
    const Outcome run = RunFilter(args, dir.str(), limits);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.err, "");
    const std::vector<std::string> listed = RunsListed(limits, dir.str());
    ASSERT_EQ(listed.size(), 1u);
    // Only the file count and the byte total of the listed run are checked.
    EXPECT_NE(listed[0].find(": 300 file(s), " + std::to_string(300 * Image(0).size()) + " bytes kept"), std::string::npos) << listed[0];
    const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
    // All 300 files come back from one undo.
    EXPECT_EQ(undo.out, "300 file(s) restored, 0 error(s).\n");
    EXPECT_EQ(undo.err, "");
    for (int k = 0; k < 300; ++k)
        EXPECT_TRUE(ReadBytes(names[static_cast<std::size_t>(k)]) == Image(static_cast<std::uint8_t>(k))) << names[static_cast<std::size_t>(k)];
    EXPECT_EQ(TreeOf(dir.path("cache/tavrel")), std::vector<std::string>{});
}

TEST(Undo, KeepNoneKeepsNothing)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("x.bmp"), Image(1));
    // A second name makes x.bmp rewritten in place, while z.bmp is replaced: --keep-none must keep
    // neither.
    std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("y.bmp"));
    WriteBytes(dir.path("z.bmp"), Image(2));
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = CacheEnvironment(dir);
    const Outcome run = RunFilter({"--keep-none", "p.act", "x.bmp", "z.bmp"}, dir.str(), limits);
    EXPECT_EQ(run.out, "2 file(s) successfully filtered, 0 error(s).\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadBytes(dir.path("x.bmp")) == Filtered(Image(1)));
    EXPECT_TRUE(ReadBytes(dir.path("z.bmp")) == Filtered(Image(2)));
    // Not even a run folder is made.
    EXPECT_EQ(TreeOf(dir.path(kBackupFolder)), std::vector<std::string>{});
    EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>{"no kept runs"});
}

#ifndef _WIN32
// Reads the order of fsync, linkat and rename calls from a trace of one run keeping two files, and
// checks each record is flushed before it is named and names only flushed files.
TEST(Undo, EachRecordIsOnDiskBeforeItHasANameAndNamesOnlyWhatIsOnDisk)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so the order of the system's calls cannot be read");
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("x.bmp"), Image(1));
    WriteBytes(dir.path("z.bmp"), Image(2));
    std::filesystem::create_hard_link(dir.path("z.bmp"), dir.path("y.bmp"));
    const std::string trace = dir.path("trace");
    // The shell takes the folder as $0, the trace file as $1 and the filter as $2; strace -f
    // follows every thread, -y shows the path behind each descriptor, and only four calls are
    // traced.
    const Outcome run = RunCommand({"sh", "-c", "cd \"$0\" && exec strace -f -y -o \"$1\" -e trace=fsync,linkat,renameat,renameat2 \"$2\" p.act x.bmp z.bmp",
                                    dir.str(), trace, TAVREL_FILTER_PATH},
                                   {{"XDG_CACHE_HOME", dir.path("cache")}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    {
        // The trace is split into lines, one call per line.
        const std::string text = ReadText(trace);
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
    }
    // The index of the first line matching at or after from, or lines.size() when none does, so a
    // missing call fails any comparison with "less than".
    const auto first = [&](const std::regex& pattern, std::size_t from = 0) {
        for (std::size_t k = from; k < lines.size(); ++k)
            if (std::regex_search(lines[k], pattern))
                return k;
        return lines.size();
    };
    // The index of the last matching line, or lines.size() when none matches.
    const auto last = [&](const std::regex& pattern) {
        std::size_t found = lines.size();
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (std::regex_search(lines[k], pattern))
                found = k;
        return found;
    };
    // Both originals kept: the replaced one by a link from the user's folder, the other by its backup's.
    const std::regex keptLink(R"re(linkat\([0-9]+<[^>]*>, "[^"]+", [0-9]+<[^>]*/run-[^>]*>, "k-[A-Za-z0-9]{6}", 0\) = 0)re");
    // Naming the file open as descriptor N through /proc/self/fd, following the link, as a
    // "k-....record" in a run folder; the group captures N.
    const std::regex recordNamed(R"re(linkat\(AT_FDCWD(?:<[^>]*>)?, "/proc/self/fd/([0-9]+)", [0-9]+<[^>]*/run-[^>]*>, "k-[A-Za-z0-9]{6}\.record", AT_SYMLINK_FOLLOW\) = 0)re");
    std::size_t links = 0, records = 0;
    for (const std::string& line : lines) {
        links += std::regex_search(line, keptLink);
        records += std::regex_search(line, recordNamed);
    }
    // Two kept links: x.bmp's original linked from the user's folder and z.bmp's from its
    // backup's.
    ASSERT_EQ(links, 2u) << ReadText(trace);
    // One record for the group of both files, flushed once.
    ASSERT_EQ(records, 1u) << ReadText(trace);
    const std::size_t firstRecord = first(recordNamed);
    // The user's folder, with the rename in it, and the run folder, with the kept files, on disk first.
    const std::size_t renamed = first(std::regex(R"re(rename(at2?)\([0-9]+<[^>]*>, "\.x\.bmp[^"]*", [0-9]+<[^>]*>, "x\.bmp")re"));
    ASSERT_LT(renamed, firstRecord);
    // Each character special in a regular expression is preceded by a backslash, so the folder's
    // path is matched as it stands.
    const std::string folder = std::regex_replace(dir.str(), std::regex(R"re([.^$|()\[\]{}*+?\\])re"), R"re(\$&)re");
    // The user's folder is flushed after the rename and before the first record is named.
    EXPECT_LT(first(std::regex("fsync\\([0-9]+<" + folder + ">"), renamed), firstRecord) << "the user's folder was not flushed before the records";
    const std::size_t lastLink = last(keptLink);
    // Flushed beside the record's content, on a thread of the side-by-side flush, whose call
    // strace shows unfinished.
    EXPECT_LT(first(std::regex(R"re(fsync\([0-9]+<[^>]*/run-[^>/]*>(\)| <unfinished))re"), lastLink), firstRecord)
        << "the run folder was not flushed between the kept files and their records";
    // Each record flushed before its name.
    for (std::size_t k = firstRecord; k < lines.size(); ++k) {
        std::smatch named;
        if (!std::regex_search(lines[k], named, recordNamed))
            continue;
        bool flushed = false;
        for (std::size_t before = 0; before < k && !flushed; ++before)
            flushed = lines[before].find("fsync(" + named[1].str() + "<") != std::string::npos;
        EXPECT_TRUE(flushed) << lines[k];
    }
    // And the run folder once more after them, before the run ends: twice for the group in all,
    // never once per file.
    EXPECT_LT(first(std::regex(R"re(fsync\([0-9]+<[^>]*/run-[^>/]*>\))re"), last(recordNamed)), lines.size());
    // Exactly two flushes of the run folder: one before the records, one after.
    const std::regex runFolderFlushed(R"re(fsync\([0-9]+<[^>]*/run-[^>/]*>(\)| <unfinished))re");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return std::regex_search(line, runFolderFlushed); }), 2)
        << ReadText(trace);
}

namespace {

// A dry run's word on each file's undo, against what the run then keeps and the undo gives back.
struct Forecast {
    // The label the loop traces.
    const char* what;
    // Options put before the palette for both the dry and the real run.
    std::vector<std::string> options;
    // Makes what the case needs beyond p.act and the images; false when this system will not.
    std::function<bool(const TempDir&, const Limits&)> setup;
    // The images given; h2.bmp is made as a link of h1.bmp, not written.
    std::vector<std::string> names;
    std::string dryOut;          // With DIR for the case's folder.
    // The names the undo must bring back; empty when the undo must find no run.
    std::vector<std::string> undoable;
    // Empty when the run writes nothing to standard error.
    std::string runNote;         // The run's last line on standard error, about what cannot be undone.
};

// Replaces each "DIR", scanning from the start every time, so "DIR/cache" becomes the folder's
// path followed by "/cache".
std::string WithFolder(std::string text, const std::string& folder)
{
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, folder);
    return text;
}

// Makes the cache folder a 4 MB tmpfs; false when the system refuses the mount, which makes the
// case skip.
bool TenthOfFourMegabytes(const TempDir& dir, const Limits&)
{
    std::filesystem::create_directory(dir.path("cache"));
    return MountTmpfs(dir.path("cache"), "size=4m");
}

}  // namespace

// For each case, a dry run forecasts per file whether its undo will be possible; the real run, its
// note, and the undo must then bear the forecast out file by file.
TEST(Undo, ADryRunTellsOfEachFileWhetherTheRunCouldBeUndoneAndTheRunBearsItOut)
{
    // The reason given for a file whose original does not fit.
    const std::string limit = "keeping its original would pass the limit of 10 runs and 10% of the free space";
    const Forecast cases[] = {
        {"kept, replaced and in place; a second name of a file gets no word of its own", {},
         [](const TempDir&, const Limits&) { return true; },
         {"a.bmp", "h1.bmp", "h2.bmp"},
         "would filter a.bmp (replaced); it can be undone\n"
         "would filter h1.bmp (in place); it can be undone\n"
         "would skip h2.bmp: the same file as h1.bmp\n"
         "2 file(s) would be filtered, 0 error(s).\n",
         {"a.bmp", "h1.bmp"}, ""},
        {"verbose: after the share", {"-v"},
         [](const TempDir&, const Limits&) { return true; },
         {"a.bmp"},
         "palette p.act: 256 colours (768-byte ACT)\n"
         "would filter a.bmp (replaced): 0% of its pixels match the palette; it can be undone\n"
         "1 file(s) would be filtered, 0 error(s).\n",
         {"a.bmp"}, ""},
        {"--keep-none", {"--keep-none"},
         [](const TempDir&, const Limits&) { return true; },
         {"a.bmp", "h1.bmp"},
         "would filter a.bmp (replaced); it cannot be undone: --keep-none keeps no originals\n"
         "would filter h1.bmp (in place); it cannot be undone: --keep-none keeps no originals\n"
         "2 file(s) would be filtered, 0 error(s).\n",
         {}, ""},
        {"copies to another folder", {"-o", "out"},
         [](const TempDir& dir, const Limits&) { return std::filesystem::create_directory(dir.path("out")); },
         {"a.bmp"},
         "would filter a.bmp to out/a.bmp (new); it cannot be undone: copies made with --output-dir keep no originals\n"
         "1 file(s) would be filtered, 0 error(s).\n",
         {}, ""},
        {"a tenth of the free space holds two of the three", {}, TenthOfFourMegabytes,
         {"a.bmp", "h1.bmp", "c.bmp"},
         "would filter a.bmp (replaced); it can be undone\n"
         "would filter h1.bmp (in place); it can be undone\n"
         "would filter c.bmp (replaced); it cannot be undone: " + limit + "\n"
         "3 file(s) would be filtered, 0 error(s).\n",
         {"a.bmp", "h1.bmp"},
         "tavrel-filter: 1 file(s) cannot be undone: keeping their originals would pass the limit of 10 runs and 10% of the free space"},
        {"an older run would be dropped to make room, so it does not count", {},
         [](const TempDir& dir, const Limits& limits) {
             // A small cache is needed first, so that the old run is what the new one must drop.
             if (!TenthOfFourMegabytes(dir, limits))
                 return false;
             // An old run keeping about 180 kB; with it, a and c fit only once that run is
             // dropped, so the forecast must not count it.
             WriteBytes(dir.path("old.bmp"), Image(9));
             // The setup only holds if the old run kept its file quietly and is the one run
             // listed.
             return RunFilter({"p.act", "old.bmp"}, dir.str(), limits).err.empty() && RunsListed(limits, dir.str()).size() == 1;
         },
         {"a.bmp", "c.bmp", "d.bmp"},
         "would filter a.bmp (replaced); it can be undone\n"
         "would filter c.bmp (replaced); it can be undone\n"
         "would filter d.bmp (replaced); it cannot be undone: " + limit + "\n"
         "3 file(s) would be filtered, 0 error(s).\n",
         {"a.bmp", "c.bmp"},
         "tavrel-filter: 1 file(s) cannot be undone: keeping their originals would pass the limit of 10 runs and 10% of the free space"},
        {"a backup folder others may write in", {},
         [](const TempDir& dir, const Limits&) {
             // A backup folder with mode 0777, that others may write in, is refused.
             std::filesystem::create_directories(dir.path("cache/tavrel"));
             return ::chmod(dir.path("cache/tavrel").c_str(), 0777) == 0;
         },
         {"a.bmp", "c.bmp"},
         "would filter a.bmp (replaced); it cannot be undone: the backup folder DIR/cache/tavrel cannot be used\n"
         "would filter c.bmp (replaced); it cannot be undone: the backup folder DIR/cache/tavrel cannot be used\n"
         "2 file(s) would be filtered, 0 error(s).\n",
         {}, "tavrel-filter: 2 file(s) cannot be undone: the backup folder DIR/cache/tavrel cannot be used"},
    };
    // Each case gets its own folder and cache.
    for (const Forecast& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        Limits limits;
        limits.keepOriginals = true;
        limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}};
        if (!c.setup(dir, limits))
            SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a tmpfs of its own");
        // Seeds 1, 2 and 3 in the order of the names, skipping h2.bmp, which gets h1.bmp's content
        // through the link below.
        std::uint8_t seed = 0;
        for (const std::string& name : c.names)
            if (name != "h2.bmp")
                WriteBytes(dir.path(name), Image(++seed));
        // h1.bmp has a second name, so that it is rewritten in place.
        if (std::find(c.names.begin(), c.names.end(), "h1.bmp") != c.names.end())
            std::filesystem::create_hard_link(dir.path("h1.bmp"), dir.path("h2.bmp"));
        std::map<std::string, Bytes> originals;
        for (const std::string& name : c.names)
            originals[name] = ReadBytes(dir.path(name));
        std::vector<std::string> args = c.options;
        args.push_back("p.act");
        args.insert(args.end(), c.names.begin(), c.names.end());

        // The dry run is the same command with -n first.
        std::vector<std::string> dry = {"-n"};
        dry.insert(dry.end(), args.begin(), args.end());
        // The whole folder, cache included, must be the same after the dry run.
        const std::vector<std::string> treeBefore = TreeOf(dir.str());
        const Outcome foretold = RunFilter(dry, dir.str(), limits);
        EXPECT_EQ(foretold.status, 0);
        EXPECT_EQ(foretold.out, WithFolder(c.dryOut, dir.str()));
        EXPECT_EQ(foretold.err, "");
        EXPECT_EQ(TreeOf(dir.str()), treeBefore) << "the dry run made or removed something";

        // The run keeps exactly what was foretold, and the undo gives exactly those back.
        const Outcome run = RunFilter(args, dir.str(), limits);
        EXPECT_EQ(run.status, 0) << run.err;
        // The standard error without its final newline, so the last line can be cut off and
        // compared: "A\nB\n" gives "B".
        const std::string err = run.err.empty() ? "" : run.err.substr(0, run.err.size() - 1);
        EXPECT_EQ(err.substr(err.rfind('\n') == std::string::npos ? 0 : err.rfind('\n') + 1), WithFolder(c.runNote, dir.str()));
        const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
        // Nothing kept: the undo finds no run.
        if (c.undoable.empty()) {
            EXPECT_EQ(undo.status, 2);
            EXPECT_EQ(undo.err, "tavrel-filter: no kept run to undo\n");
        } else {
            EXPECT_EQ(undo.status, 0) << undo.err;
            EXPECT_EQ(undo.out, std::to_string(c.undoable.size()) + " file(s) restored, 0 error(s).\n");
        }
        for (const std::string& name : c.names) {
            // A name comes back if it is listed, or if it is h2.bmp and h1.bmp, its file, is
            // listed.
            const bool back = std::find(c.undoable.begin(), c.undoable.end(), name) != c.undoable.end() ||
                              (name == "h2.bmp" && std::find(c.undoable.begin(), c.undoable.end(), "h1.bmp") != c.undoable.end());
            // With -o the given files are never rewritten, so they keep their originals whatever
            // the undo does.
            const bool copied = std::find(c.options.begin(), c.options.end(), "-o") != c.options.end();
            const Bytes expected = back || copied ? originals[name] : Filtered(originals[name]);
            EXPECT_TRUE(ReadBytes(dir.path(name)) == expected) << name << (back ? " did not get its original back" : " is not as the run left it");
        }
    }
}

TEST(Undo, WhyARunCannotBeUndoneIsToldInTheUsersLanguage)
{
    // The file layer counts the files it could not keep by its own English words; under the
    // pseudo-translation, which marks each text of the catalogue with "»", they must come marked.
    struct Case {
        // The label the loop traces.
        const char* what;
        // Makes what the case needs; false when the system refuses it.
        std::function<bool(const TempDir&, const Limits&)> setup;
        // The whole expected standard error, with DIR for the case's folder.
        std::string note;
        // The third image's name, which one case replaces with a name holding a line break.
        std::string third = "d.bmp";
    };
    const Case cases[] = {
        {"the limit", TenthOfFourMegabytes,
         "tavrel-filter: »1 file(s) cannot be undone: »keeping their originals would pass the limit of 10 runs and 10% of the free "
         "space\n"},
        {"a backup folder others may write in",
         [](const TempDir& dir, const Limits&) {
             std::filesystem::create_directories(dir.path("cache/tavrel"));
             return ::chmod(dir.path("cache/tavrel").c_str(), 0777) == 0;
         },
         "tavrel-filter: »3 file(s) cannot be undone: »the backup folder DIR/cache/tavrel cannot be used\n"},
        // A record holds one path a line, so such a name cannot be recorded.
        {"a name with a line break", [](const TempDir&, const Limits&) { return true; },
         "tavrel-filter: »1 file(s) cannot be undone: »their names hold a line break\n", "d\n.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        // The first letter of each name seeds its image.
        for (const std::string& name : {std::string("a.bmp"), std::string("c.bmp"), c.third})
            WriteBytes(dir.path(name), Image(static_cast<std::uint8_t>(name[0])));
        Limits limits;
        limits.keepOriginals = true;
        // LANGUAGE picks the pseudo-translation, the emptied LC_ALL and LC_MESSAGES leave LANG to
        // set the locale, and LANG names a locale other than C so that gettext heeds LANGUAGE; the
        // catalogue is read from the folder the build gives.
        limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}, {"LANGUAGE", "qps"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "en_US.UTF-8"},
                              {"TAVREL_LOCALEDIR", TAVREL_LOCALEDIR}};
        if (!c.setup(dir, limits))
            SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a tmpfs of its own");
        // -q silences standard output, so only the note on standard error is compared.
        const Outcome run = RunFilter({"-q", "p.act", "a.bmp", "c.bmp", c.third}, dir.str(), limits);
        EXPECT_EQ(run.status, 0);
        // Both the sentence with the count and the reason inside it must come marked as
        // translated.
        EXPECT_EQ(run.err, WithFolder(c.note, dir.str()));
    }
}
#endif
