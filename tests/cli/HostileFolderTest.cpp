// tavrel-filter against hostile folders and crashes, run as a user would run it: a folder
// swapped for a link while root filters it, a backup folder that is not the user's own, kill -9
// at several moments of an in-place rewrite (strace's fault injection), another program that
// writes the file without a lock, an append-only folder on a real ext4, files named like
// leftovers, and the reasons each refusal gives.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "RequiredSkip.h"
#include "RunFilter.h"
#include "Sanitizers.h"
#include "TestFiles.h"
#include "TestUsers.h"

namespace {

const BmpShape kLarge{.width = 1200, .height = 1000};  // 3.6 MB: four pieces and more.

Bytes LargeImage()
{
    return MakeBmp(kLarge, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row + column), static_cast<std::uint8_t>(row), 250};
    });
}

Bytes FilteredLarge()
{
    return FilteredBmp(LargeImage(), kLarge, GreyLevelPalette());
}

// A header that is right in every way for a file of one pixel.
Bytes SmallBmpHeader()
{
    return MakeBmp(BmpShape{});
}

bool HaveStrace()
{
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

// tavrel-filter under strace with one fault injected, in folder cwd (absolute names only).
Outcome RunInjected(const std::string& inject, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& environment)
{
    std::vector<std::string> command = {"strace", "-o", "/dev/null", "-e", "inject=" + inject, TAVREL_FILTER_PATH};
    command.insert(command.end(), args.begin(), args.end());
    // A sanitized build's leak check cannot run in a traced process; the untraced runs have it.
    std::vector<std::pair<std::string, std::string>> traced = environment;
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    traced.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    return RunCommand(command, traced);
}

// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
    for (int waited = 0; waited < milliseconds; ++waited) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void AppendWithoutLock(const std::string& path, const Bytes& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

struct Users {
    std::optional<TestUser> owner = TestUserNamed("tavrelowner");
    std::optional<TestUser> member = TestUserNamed("tavrelmember");
    bool ok() const { return owner && member; }
};

}  // namespace

TEST(HostileFolder, RootFilteringAUsersFolderThatTheUserSwapsForALinkNeverTouchesRootsFolder)
{
    const Users users;
    if (!users.ok())
        SKIP_WHERE_NOT_ALLOWED("no unprivileged test users can be made here (not root, or no useradd)");
    TempDir dir;
    ::chmod(dir.str().c_str(), 0755);
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    // Root's own folder, with root's private file of the same name.
    std::filesystem::create_directory(dir.path("root"));
    ::chmod(dir.path("root").c_str(), 0700);
    const BmpShape shape{.width = 64, .height = 64};
    const Bytes secret = MakeBmp(shape, [](std::uint32_t row, std::uint32_t) {
        return std::array<std::uint8_t, 3>{7, 8, static_cast<std::uint8_t>(row)};
    });
    const Bytes secretFiltered = FilteredBmp(secret, shape, GreyLevelPalette());
    WriteBytes(dir.path("root/target.bmp"), secret);
    ::chmod(dir.path("root/target.bmp").c_str(), 0600);
    struct stat rootFile {};
    ASSERT_EQ(::stat(dir.path("root/target.bmp").c_str(), &rootFile), 0);
    // The user's folder, which the user may swap at will.
    const std::string home = dir.path("home");
    std::filesystem::create_directories(home + "/pics");
    WriteBytes(home + "/pics/target.bmp", MakeBmp(shape));
    for (const std::string& path : {home, home + "/pics", home + "/pics/target.bmp"})
        ASSERT_EQ(::chown(path.c_str(), users.owner->uid, users.owner->gid), 0);

    // The user swaps pics for a link to root's folder and back, as fast as it can.
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        ::close(stop[1]);
        ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
        if (::setgid(users.owner->gid) != 0 || ::setuid(users.owner->uid) != 0 || ::chdir(home.c_str()) != 0)
            ::_exit(1);
        char done;
        while (::read(stop[0], &done, 1) < 0) {
            ::rename("pics", "pics.real");
            ::symlink(dir.path("root").c_str(), "pics");
            ::usleep(200);
            ::unlink("pics");
            ::rename("pics.real", "pics");
            ::usleep(200);
        }
        ::_exit(0);
    }
    ::close(stop[0]);
    // As many runs as it takes for several to meet the swap between their read and their write.
    int refused = 0, filtered = 0;
    for (int run = 0; run < 600 && (refused < 3 || run < 20); ++run) {
        const Outcome outcome = RunFilter({dir.path("p.act"), home + "/pics/target.bmp"}, dir.str());
        if (outcome.status == 0)
            ++filtered;
        else if (outcome.err.find("changed while being filtered") != std::string::npos)
            ++refused;
        // Whatever the run met, root's folder holds root's file alone, as root's, untouched or
        // filtered by root; never a file the user made.
        ASSERT_EQ(NamesIn(dir.path("root")), std::vector<std::string>{"target.bmp"}) << "run " << run;
        struct stat now {};
        ASSERT_EQ(::stat(dir.path("root/target.bmp").c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, 0u) << "run " << run << ": root's file was handed to the user";
        EXPECT_EQ(now.st_mode & 07777, 0600u) << "run " << run;
        const Bytes content = ReadBytes(dir.path("root/target.bmp"));
        // Filtered is what root asked for when the name led there as it was opened.
        EXPECT_TRUE(content == secret || content == secretFiltered) << "run " << run << ": root's file holds something root did not write";
        WriteBytes(dir.path("root/target.bmp"), secret);  // Back to the secret, same inode.
    }
    [[maybe_unused]] const ssize_t told = ::write(stop[1], "x", 1);
    ::close(stop[1]);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_GT(refused, 0) << "no run met the swap in the middle (" << filtered << " filtered): the test shows nothing";
    EXPECT_EQ(NamesIn(dir.path("root")), std::vector<std::string>{"target.bmp"});
}

TEST(HostileFolder, ABackupFolderThatIsNotTheUsersOwnIsRefusedAndNamed)
{
    const Users users;
    struct Case {
        const char* what;
        bool needsUsers;
        std::function<void(const std::string& folder)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"another user's folder, open to all", true,
         [&](const std::string& folder) {
             std::filesystem::create_directory(folder);
             ::chown(folder.c_str(), users.owner->uid, users.owner->gid);
             ::chmod(folder.c_str(), 0777);
         },
         "it belongs to another user"},
        {"our own folder that others may write in", false,
         [](const std::string& folder) {
             std::filesystem::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
         },
         "other users may write in it"},
        {"a link to a folder", false,
         [](const std::string& folder) {
             std::filesystem::create_directory(folder + ".real");
             ::chmod((folder + ".real").c_str(), 0700);
             std::filesystem::create_directory_symlink(folder + ".real", folder);
         },
         "it is a symbolic link"},
        {"a file", false, [](const std::string& folder) { WriteBytes(folder, Bytes(3, 1)); }, "it is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsUsers && !users.ok()) {
            ADD_FAILURE() << "skipped: no unprivileged test users can be made here (not root, or no useradd)";
            continue;
        }
        TempDir dir;
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        WriteBytes(dir.path("x.bmp"), LargeImage());
        std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("y.bmp"));
        std::filesystem::create_directory(dir.path("shared"));
        ::chmod(dir.path("shared").c_str(), 01777);
        const std::string folder = dir.path("shared/tavrel");
        c.make(folder);
        const std::vector<std::string> before = NamesIn(folder);
        Limits limits;
        limits.environment = {{"XDG_CACHE_HOME", dir.path("shared")}};
        const std::string expected =
            "tavrel-filter: cannot filter x.bmp: no backup for rewriting it in place can be made in " + folder + ": " + c.reason + "\n";
        for (const char* option : {"-n", "-q"}) {
            const Outcome outcome = RunFilter({option, "p.act", "x.bmp"}, dir.str(), limits);
            EXPECT_EQ(outcome.status, 1) << option;
            EXPECT_EQ(outcome.err, expected) << option;
        }
        EXPECT_EQ(ReadBytes(dir.path("x.bmp")), LargeImage());
        EXPECT_EQ(NamesIn(folder), before) << "something was made in the refused folder";
    }
}

TEST(HostileFolder, WithoutAnAbsoluteCacheFolderTheBackupsGoToAPrivateFolderInTheHomesCache)
{
    const Users users;
    struct Case {
        const char* what;
        std::optional<std::string> cache;  // XDG_CACHE_HOME, unset when none.
        bool asUser;
    };
    const Case cases[] = {
        {"unset", std::nullopt, false},
        {"empty", "", false},
        {"relative, which the rule ignores", "cache", false},
        {"unset, for a user", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asUser && !users.ok()) {
            PartNotAllowedHere("a user's own cache folder (no unprivileged test users can be made here)");
            continue;
        }
        TempDir dir;
        ::chmod(dir.str().c_str(), 0755);
        const std::string home = dir.path("home"), work = dir.path("work");
        for (const std::string& folder : {home, work})
            std::filesystem::create_directory(folder);
        WriteBytes(work + "/p.act", GreyLevelPalette());
        WriteBytes(work + "/x.bmp", LargeImage());
        std::filesystem::create_hard_link(work + "/x.bmp", work + "/y.bmp");  // So that it is rewritten in place.
        const uid_t owner = c.asUser ? users.member->uid : ::geteuid();
        if (c.asUser)
            for (const std::string& path : {home, work, work + "/x.bmp"})
                ASSERT_EQ(::chown(path.c_str(), users.member->uid, users.member->gid), 0);
        Limits limits;
        limits.user = c.asUser ? &*users.member : nullptr;
        limits.environment = {{"HOME", home}};
        if (c.cache)
            limits.environment.emplace_back("XDG_CACHE_HOME", *c.cache);
        else
            limits.unset = {"XDG_CACHE_HOME"};
        // With no mask, whatever mode the folders get is the program's own choice.
        const mode_t mask = ::umask(0);
        const Outcome outcome = RunFilter({"-v", "p.act", "x.bmp"}, work, limits);
        ::umask(mask);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, "palette p.act: 256 colours (768-byte ACT)\n" "filtered x.bmp (in place): 1% of its pixels matched the palette\n1 file(s) successfully filtered, 0 error(s).\n");
        EXPECT_TRUE(ReadBytes(work + "/x.bmp") == FilteredLarge());
        for (const std::string& folder : {home + "/.cache", home + "/.cache/tavrel"}) {
            struct stat info {};
            ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder << " was not made";
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
            EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
            EXPECT_EQ(info.st_uid, owner) << folder;
        }
        EXPECT_EQ(NamesIn(home), std::vector<std::string>{".cache"});
        EXPECT_EQ(NamesIn(home + "/.cache"), std::vector<std::string>{"tavrel"});
        EXPECT_EQ(NamesIn(home + "/.cache/tavrel"), std::vector<std::string>{}) << "the backup was not removed";
        EXPECT_EQ(NamesIn(work), (std::vector<std::string>{"p.act", "x.bmp", "y.bmp"}));
    }
}

TEST(HostileFolder, KillNineDuringAnInPlaceRewriteIsUndoneByTheNextRun)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so no kill can be placed at a chosen system call");
    struct Case {
        const char* what;
        const char* inject;
        bool damaged;    // The file was partly overwritten when the writer died.
        bool restored;   // The next run says it restored the file.
        bool left = true;  // The killed run left a backup or a record.
    };
    // The run's writes: the record's text, its "complete" and its "writing", the four pieces
    // of the image, then the record's change time once the image is on disk.
    const Case cases[] = {
        {"killed while the backup is copied", "copy_file_range:signal=KILL", false, false},
        {"killed as its record is written, before it has a name", "pwrite64:signal=KILL:when=1", false, false, false},
        {"killed as the first piece goes in", "pwrite64:signal=KILL:when=4", false, true},
        {"killed after the first piece went in", "pwrite64:signal=KILL:when=5", true, true},
        {"killed with most of the file overwritten", "pwrite64:signal=KILL:when=7", true, true},
        {"killed with the new content on disk, before the record has its change time", "pwrite64:signal=KILL:when=8", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string x = dir.path("x.bmp"), cache = dir.path("cache");
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        WriteBytes(x, LargeImage());
        std::filesystem::create_hard_link(x, dir.path("y.bmp"));
        WriteBytes(dir.path("other.bmp"), LargeImage());
        const std::vector<std::pair<std::string, std::string>> environment = {{"XDG_CACHE_HOME", cache}};
        const Outcome killed = RunInjected(c.inject, {dir.path("p.act"), x}, environment);
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        ASSERT_EQ(ReadBytes(x) != LargeImage(), c.damaged);
        // A record never has its name before its text: killed before that, nothing is left.
        ASSERT_EQ(NamesIn(cache + "/tavrel").empty(), !c.left) << "the killed run left the wrong files behind";

        Limits limits;
        limits.environment = environment;
        const std::string told = "tavrel-filter: restored " + x + " from an interrupted run\n";
        // A dry run tells and changes nothing.
        const std::vector<std::string> left = NamesIn(cache + "/tavrel");
        const Bytes now = ReadBytes(x);
        const Outcome dry = RunFilter({"-n", "p.act", "other.bmp"}, dir.str(), limits);
        EXPECT_EQ(dry.err, c.restored ? "tavrel-filter: would restore " + x + " from an interrupted run\n" : "");
        EXPECT_EQ(NamesIn(cache + "/tavrel"), left);
        EXPECT_EQ(ReadBytes(x), now);
        // Any run, on any file, first puts it right.
        const Outcome next = RunFilter({"p.act", "other.bmp"}, dir.str(), limits);
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.err, c.restored ? told : "");
        EXPECT_EQ(next.out, "1 file(s) successfully filtered, 0 error(s).\n");
        EXPECT_EQ(ReadBytes(x), LargeImage()) << "the file did not get its original content back";
        EXPECT_EQ(NamesIn(cache + "/tavrel"), std::vector<std::string>{}) << "the backup was not removed";
        // And the file is then filtered once, not twice.
        const Outcome again = RunFilter({"p.act", "x.bmp"}, dir.str(), limits);
        EXPECT_EQ(again.err, "");
        EXPECT_TRUE(ReadBytes(dir.path("y.bmp")) == FilteredLarge());
    }
}

TEST(HostileFolder, ABackupWhoseFileWasReplacedSinceIsKeptAndNamedOnEveryRun)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so no kill can be placed at a chosen system call");
    TempDir dir;
    const std::string x = dir.path("x.bmp"), cache = dir.path("cache");
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(x, LargeImage());
    std::filesystem::create_hard_link(x, dir.path("y.bmp"));
    const std::vector<std::pair<std::string, std::string>> environment = {{"XDG_CACHE_HOME", cache}};
    ASSERT_EQ(RunInjected("pwrite64:signal=KILL:when=6", {dir.path("p.act"), x}, environment).status, 128 + SIGKILL);
    std::filesystem::remove(x);
    WriteBytes(x, Bytes(100, 7));  // The user put another file in its place.
    std::vector<std::string> backups;
    for (const std::string& name : NamesIn(cache + "/tavrel"))
        if (name.find(".record") == std::string::npos)
            backups.push_back(cache + "/tavrel/" + name);
    ASSERT_EQ(backups.size(), 1u);
    Limits limits;
    limits.environment = environment;
    WriteBytes(dir.path("other.bmp"), LargeImage());
    for (int run = 0; run < 2; ++run) {
        const Outcome outcome = RunFilter({"-q", "p.act", "other.bmp"}, dir.str(), limits);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "tavrel-filter: kept " + backups[0] + ", the content of " + x +
                                   " before an interrupted run, because the file has been replaced or changed since; "
                                   "remove it once it is no longer needed\n")
            << "run " << run;
        EXPECT_EQ(ReadBytes(backups[0]), LargeImage());
        EXPECT_EQ(ReadBytes(x), Bytes(100, 7));
    }
}

TEST(HostileFolder, AProgramThatWritesWithoutALockKeepsItsChangeAndTheFileIsAnError)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so the run cannot be held at a chosen system call");
    const Bytes appended(1 << 20, 0x5A);
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "replaced");
        // Under the sanitizers the slowed in-place run has so far always ended before the
        // other program's append was seen; the plain build holds the case.
        if (inPlace && kAddressSanitizer) {
            PartNotInThisBuild("the in-place case, under AddressSanitizer");
            continue;
        }
        TempDir dir;
        const std::string x = dir.path("x.bmp"), cache = dir.path("cache");
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        WriteBytes(x, LargeImage());
        if (inPlace)
            std::filesystem::create_hard_link(x, dir.path("y.bmp"));
        // Replaced: held in the flush of the hidden file, complete by then. In place: every
        // read of the image slowed, so that the file is caught with its first piece in while
        // the next is read, before the check that comes before its write, with time to spare on
        // a loaded machine.
        const std::string inject = inPlace ? "read:delay_enter=300000" : "fsync:delay_enter=1500000:when=1";
        std::atomic<bool> changed = false;
        std::thread other([&] {
            const bool caught = WaitFor([&] {
                if (inPlace) {
                    const Bytes now = ReadBytes(x);
                    return now.size() == LargeImage().size() && now != LargeImage();
                }
                for (const std::string& name : NamesIn(dir.str()))
                    if (name.find(".tavrel-") != std::string::npos)
                        return std::filesystem::file_size(dir.path(name)) == LargeImage().size();
                return false;
            });
            if (caught) {
                AppendWithoutLock(x, appended);
                changed = true;
            }
        });
        const Outcome outcome = RunInjected(inject, {dir.path("p.act"), x}, {{"XDG_CACHE_HOME", cache}});
        other.join();
        ASSERT_TRUE(changed) << "the run was never caught in the middle";
        EXPECT_EQ(outcome.status, 1);
        const std::string reason = "tavrel-filter: cannot filter " + x + ": changed by another program while being filtered";
        ASSERT_EQ(outcome.err.substr(0, reason.size()), reason) << outcome.err;
        const Bytes now = ReadBytes(x);
        ASSERT_EQ(now.size(), LargeImage().size() + appended.size()) << "the other program's append was lost";
        EXPECT_TRUE(std::equal(appended.begin(), appended.end(), now.end() - static_cast<long>(appended.size())));
        if (!inPlace) {
            EXPECT_EQ(outcome.err, reason + "\n");
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<long>(LargeImage().size()), LargeImage().begin()));
            EXPECT_EQ(NamesIn(dir.str()), (std::vector<std::string>{"p.act", "x.bmp"}));
            continue;
        }
        // In place, our bytes and the other program's are mixed: the backup holds the file as read.
        std::vector<std::string> backups;
        for (const std::string& name : NamesIn(cache + "/tavrel"))
            if (name.find(".record") == std::string::npos)
                backups.push_back(cache + "/tavrel/" + name);
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_EQ(outcome.err, reason + "; its content as it was read is kept in " + backups[0] + "\n");
        EXPECT_EQ(ReadBytes(backups[0]), LargeImage());
    }
}

TEST(HostileFolder, AnImageWrittenWithoutALockWhileItsCopyIsMadeGetsNoCopy)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so the run cannot be held at a chosen system call");
    TempDir dir;
    const std::string x = dir.path("x.bmp"), out = dir.path("out");
    std::filesystem::create_directory(out);
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(x, LargeImage());
    const Bytes appended(4096, 0x5A);
    // Every read slowed, so that the image is caught with the first piece of its copy written.
    std::atomic<bool> changed = false;
    std::thread other([&] {
        const bool caught = WaitFor([&] {
            for (const std::string& name : NamesIn(out))
                if (name.find(".tavrel-") != std::string::npos && std::filesystem::file_size(out + "/" + name) > 0)
                    return true;
            return false;
        });
        if (caught) {
            AppendWithoutLock(x, appended);
            changed = true;
        }
    });
    const Outcome outcome = RunInjected("read:delay_enter=100000", {"-o", out, dir.path("p.act"), x}, {{"XDG_CACHE_HOME", dir.path("cache")}});
    other.join();
    ASSERT_TRUE(changed) << "the run was never caught in the middle";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tavrel-filter: cannot filter " + x + ": changed by another program while being filtered\n");
    EXPECT_EQ(outcome.out, "0 file(s) successfully filtered, 1 error(s).\n");
    EXPECT_TRUE(NamesIn(out).empty()) << "a torn copy or its hidden file was left";
    const Bytes now = ReadBytes(x);
    ASSERT_EQ(now.size(), LargeImage().size() + appended.size());
    EXPECT_TRUE(std::equal(appended.begin(), appended.end(), now.end() - static_cast<long>(appended.size())));
}

namespace {

// A small ext4 file system on a loop device, mounted under a temporary folder until the
// object ends.
class LoopExt4 {
public:
    LoopExt4()
    {
        const std::string image = m_dir.path("fs.img");
        m_mount = m_dir.path("mnt");
        std::filesystem::create_directory(m_mount);
        m_ok = std::system(("truncate -s 32M " + image + " && mkfs.ext4 -q -F " + image + " >/dev/null 2>&1 && mount -o loop " +
                            image + " " + m_mount + " >/dev/null 2>&1")
                               .c_str()) == 0;
    }
    ~LoopExt4()
    {
        if (!m_ok)
            return;
        [[maybe_unused]] const int undone = std::system(("chattr -R -a " + m_mount + " >/dev/null 2>&1").c_str());
        ::umount2(m_mount.c_str(), MNT_DETACH);
    }
    bool ok() const { return m_ok; }
    std::string path(const std::string& name) const { return m_mount + "/" + name; }

private:
    TempDir m_dir;
    std::string m_mount;
    bool m_ok = false;
};

}  // namespace

TEST(HostileFolder, AnAppendOnlyFolderIsRewrittenInPlaceAndAStuckLeftoverIsNamed)
{
    LoopExt4 fs;
    if (!fs.ok())
        SKIP_WHERE_NOT_ALLOWED("this machine does not let the test mount an ext4 image on a loop device (not root, or no loop devices)");
    const std::string folder = fs.path("ao");
    std::filesystem::create_directory(folder);
    WriteBytes(fs.path("p.act"), GreyLevelPalette());
    WriteBytes(folder + "/x.bmp", LargeImage());
    struct stat original {};
    ASSERT_EQ(::stat((folder + "/x.bmp").c_str(), &original), 0);
    // What a killed run left: provably a rewrite's of x.bmp, but the folder will not let it go.
    const std::string leftover = ".x.bmp.tavrel-" + std::to_string(original.st_ino) + "-Kil1ed";
    WriteBytes(folder + "/" + leftover, Bytes(1000, 3));
    ASSERT_EQ(std::system(("chattr +a " + folder).c_str()), 0);
    const std::string cache = fs.path("cache");
    Limits limits;
    limits.environment = {{"XDG_CACHE_HOME", cache}};

    const Outcome dry = RunFilter({"-n", "p.act", "ao/x.bmp"}, fs.path(""), limits);
    EXPECT_EQ(dry.out, "would filter ao/x.bmp (in place)\n1 file(s) would be filtered, 0 error(s).\n");
    const Outcome run = RunFilter({"-v", "p.act", "ao/x.bmp"}, fs.path(""), limits);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "palette p.act: 256 colours (768-byte ACT)\n" "filtered ao/x.bmp (in place): 1% of its pixels matched the palette\n1 file(s) successfully filtered, 0 error(s).\n");
    EXPECT_EQ(run.err, "tavrel-filter: ao/x.bmp: its hidden file " + folder + "/" + leftover + " could not be removed\n");
    EXPECT_TRUE(ReadBytes(folder + "/x.bmp") == FilteredLarge());
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{leftover, "x.bmp"})) << "the run left another hidden copy";
    EXPECT_EQ(std::filesystem::file_size(folder + "/" + leftover), 0u) << "the stuck leftover still takes its space";
    EXPECT_EQ(NamesIn(cache + "/tavrel"), std::vector<std::string>{});
}

TEST(HostileFolder, OnlyLeftoversProvablyOfThisFileAreRemoved)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("p.bmp"), LargeImage());
    struct stat original {};
    ASSERT_EQ(::stat(dir.path("p.bmp").c_str(), &original), 0);
    const std::string ours = ".p.bmp.tavrel-" + std::to_string(original.st_ino) + "-";
    const std::vector<std::string> kept = {
        ".p.bmp.tavrel-Abc123",                                   // The user's own, named like an old leftover.
        ".p.bmp.tavrel-" + std::to_string(original.st_ino + 1) + "-Abc123",  // Another file's.
        ours + "Large1",                                          // Longer than the original.
    };
    for (const std::string& name : kept)
        WriteBytes(dir.path(name), name == ours + "Large1" ? Bytes(LargeImage().size() + 1, 1) : Bytes(10, 1));
    WriteBytes(dir.path(ours + "Left01"), Bytes(1000, 2));  // A killed run's.
    const Outcome outcome = RunFilter({"p.act", "p.bmp"}, dir.str());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> expected = kept;
    expected.push_back("p.act");
    expected.push_back("p.bmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.names(), expected);
}

TEST(HostileFolder, EachRefusalNamesItsRealCause)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("x.bmp"), LargeImage());
    // A header that is right in every way but one: 4 GiB of pixels and more.
    const Bytes small = SmallBmpHeader();
    WriteBytes(dir.path("huge.bmp"), small);
    ASSERT_EQ(::truncate(dir.path("huge.bmp").c_str(), (off_t{1} << 32) + 54), 0);
    std::filesystem::create_directory(dir.path("folder.act"));
    ASSERT_EQ(::mkfifo(dir.path("fifo.act").c_str(), 0644), 0);
    WriteBytes(dir.path("short.act"), Bytes(700, 0));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"folder.act", "x.bmp"}, 2, "tavrel-filter: folder.act: a folder\n"},
        {{"fifo.act", "x.bmp"}, 2, "tavrel-filter: fifo.act: not a regular file\n"},
        {{"/dev/null", "x.bmp"}, 2, "tavrel-filter: /dev/null: not a regular file\n"},
        {{"short.act", "x.bmp"}, 2, "tavrel-filter: short.act: 700 bytes, but an ACT palette is exactly 768 bytes (256 colours of 3 bytes)\n"},
        {{"x.bmp", "p.act"}, 2,
         "tavrel-filter: x.bmp: a BMP image, not a palette: the palette comes first (tavrel-filter PALETTE.act IMAGE.bmp...)\n"},
        {{"p.act", "huge.bmp"}, 1,
         "tavrel-filter: cannot filter huge.bmp: too large for a BMP: more than 4 GiB of pixels, beyond what its size fields can hold\n"},
        {{"p.act", "a\xC2\x9B" "31m.bmp", "b\xFF.bmp"}, 1,
         "tavrel-filter: cannot filter a\\xC2\\x9B31m.bmp: no such file\ntavrel-filter: cannot filter b\\xFF.bmp: no such file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Outcome outcome = RunFilter(c.args, dir.str());
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
    }
    EXPECT_EQ(ReadBytes(dir.path("x.bmp")), LargeImage());

    // Too few descriptors for the hidden file (the three standard ones, the image and its
    // folder fill five): said so, not blamed on a backup. The sanitizers' runtime needs
    // descriptors of its own (it opens a pipe to tell whether memory may be read), so a
    // sanitized program cannot be held to six.
    if (kAddressSanitizer) {
        PartNotInThisBuild("a run held to five and six descriptors, under the sanitizers");
        return;
    }
    const auto underLimit = [&](int descriptors) {
        return RunCommand({"sh", "-c", "cd '" + dir.str() + "' && exec 3>&- 4>&- 5>&- && ulimit -n " + std::to_string(descriptors) +
                                           " && exec " TAVREL_FILTER_PATH " -q p.act x.bmp"});
    };
    const Outcome lacking = underLimit(5);
    EXPECT_EQ(lacking.err, "tavrel-filter: cannot filter x.bmp: too many open files\n");
    EXPECT_EQ(ReadBytes(dir.path("x.bmp")), LargeImage());
    const Outcome enough = underLimit(6);
    EXPECT_EQ(enough.err, "") << "one descriptor more is enough";
    EXPECT_TRUE(ReadBytes(dir.path("x.bmp")) == FilteredLarge());
}

TEST(HostileFolder, ACacheFolderThatCannotBeMadeIsToldAlikeByTheDryRunAndTheRun)
{
    const Users users;
    if (!users.ok())
        SKIP_WHERE_NOT_ALLOWED("no unprivileged test users can be made here (not root, or no useradd)");
    TempDir dir;
    ::chmod(dir.str().c_str(), 0755);
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("x.bmp"), LargeImage());
    std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("y.bmp"));
    ASSERT_EQ(::chown(dir.path("x.bmp").c_str(), users.member->uid, users.member->gid), 0);
    std::filesystem::create_directory(dir.path("closed"));  // Root's, 0755: the user cannot make the cache in it.
    Limits limits;
    limits.user = &*users.member;
    limits.environment = {{"XDG_CACHE_HOME", dir.path("closed/cache")}};
    const std::string expected = "tavrel-filter: cannot filter x.bmp: no backup for rewriting it in place can be made in " +
                                 dir.path("closed/cache/tavrel") + ": permission denied\n";
    EXPECT_EQ(RunFilter({"-n", "p.act", "x.bmp"}, dir.str(), limits).err, expected);
    EXPECT_EQ(RunFilter({"p.act", "x.bmp"}, dir.str(), limits).err, expected);
    EXPECT_EQ(ReadBytes(dir.path("x.bmp")), LargeImage());
}

TEST(HostileFolder, ABackupFolderWithNoFreeInodesIsToldSo)
{
    // The cache is a tmpfs of its own with every inode taken but none of its space, so that the
    // backup cannot be made for want of an inode, which the system reports as a full disk.
    TempDir dir;
    const std::string cache = dir.path("cache"), work = dir.path("work");
    for (const std::string& folder : {cache, work})
        std::filesystem::create_directory(folder);
    WriteBytes(work + "/p.act", GreyLevelPalette());
    WriteBytes(work + "/x.bmp", LargeImage());
    std::filesystem::create_hard_link(work + "/x.bmp", work + "/y.bmp");
    const std::string listing = "ls -A '" + cache + "/tavrel'";
    const std::string script = "mount -t tmpfs -o size=64m,nr_inodes=16,mode=0700 tmpfs '" + cache + "' || exit 99; mkdir -m 0700 '" +
                               cache + "/tavrel' || exit 98; i=0; while touch '" + cache + "/tavrel/f'$i 2>/dev/null; do i=$((i+1)); done; " +
                               "stat -f -c 'free inodes: %d' '" + cache + "'; before=$(" + listing + "); cd '" + work +
                               "' && XDG_CACHE_HOME='" + cache + "' " TAVREL_FILTER_PATH " p.act x.bmp; status=$?; [ \"$before\" = \"$(" +
                               listing + ")\" ] && echo kept; exit $status";
    const Outcome outcome = RunCommand({"unshare", "-m", "--propagation", "private", "sh", "-c", script});
    if (outcome.status >= 98)
        SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a tmpfs with few inodes (" + outcome.err + ")");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tavrel-filter: cannot filter x.bmp: no backup for rewriting it in place can be made in " + cache +
                               "/tavrel: no free inodes\n");
    EXPECT_EQ(outcome.out, "free inodes: 0\n0 file(s) successfully filtered, 1 error(s).\nkept\n");
    EXPECT_EQ(ReadBytes(work + "/x.bmp"), LargeImage());
}
