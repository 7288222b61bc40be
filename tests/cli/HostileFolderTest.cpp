// tavrel-filter against hostile folders and crashes, run as a user would run it: a folder
// swapped for a link while root filters it, a backup folder that is not the user's own, kill -9
// at several moments of an in-place rewrite (strace's fault injection), another program that
// writes the file without a lock, an append-only folder on a real ext4, files named like
// leftovers (another user's among them), an output folder with a link planted in it or swapped
// mid-run, and the reasons each refusal gives.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
#include "TreeState.h"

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
    std::vector<std::string> command = {"strace", "-o", "/dev/null", "-e", "inject=" + inject, TAVREL_FILTER_PATH, "--keep-none"};
    command.insert(command.end(), args.begin(), args.end());
    // A sanitized build's leak check cannot run in a traced process; the untraced runs have it.
    std::vector<std::pair<std::string, std::string>> traced = environment;
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    traced.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    return RunCommand(command, traced);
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

// Root's private folder dir/root, 0700, holding one 0600 picture named name: what another user
// must never reach through a name root filters.
struct RootsFile {
    std::string folder, path, name;
    Bytes secret, filtered;  // What the file may hold after a run of root's.

    RootsFile(const TempDir& dir, const std::string& leaf, std::uint8_t blue)
        : folder(dir.path("root")), path(dir.path("root/" + leaf)), name(leaf)
    {
        const BmpShape shape{.width = 64, .height = 64};
        secret = MakeBmp(shape, [blue](std::uint32_t row, std::uint32_t) {
            return std::array<std::uint8_t, 3>{blue, 8, static_cast<std::uint8_t>(row)};
        });
        filtered = FilteredBmp(secret, shape, GreyLevelPalette());
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        WriteBytes(path, secret);
        ::chmod(path.c_str(), 0600);
    }
};

// A process of user's, in folder, that does swap over and over, as fast as it can, until the
// object goes. A swap that cannot be made ends the process, and the test fails when the object
// goes: runs that never met a swap would prove nothing.
class Swapper {
public:
    Swapper(const TestUser& user, const std::string& folder, const std::function<bool()>& swap)
    {
        // The runs started meanwhile must not inherit the writing end, or the process would not
        // see the pipe end when the object goes.
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_stop[1]);
            ::fcntl(m_stop[0], F_SETFL, O_NONBLOCK);
            if (::setgid(user.gid) != 0 || ::setuid(user.uid) != 0 || ::chdir(folder.c_str()) != 0)
                ::_exit(1);
            char done;
            while (::read(m_stop[0], &done, 1) < 0)
                if (!swap())
                    ::_exit(2);
            ::_exit(0);
        }
        ::close(m_stop[0]);
    }
    ~Swapper()
    {
        // Closing the pipe is the stop, seen as its end: a write would raise SIGPIPE here once the
        // process has ended early.
        ::close(m_stop[1]);
        if (m_pid > 0) {
            int status = 0;
            EXPECT_EQ(::waitpid(m_pid, &status, 0), m_pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the user's swapping process ended "
                << (WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                                      : "by signal " + std::to_string(WTERMSIG(status)))
                << " (1: it could not become the user, 2: a swap failed)";
        }
    }
    bool Started() const { return m_pid > 0; }

private:
    int m_stop[2] = {-1, -1};
    pid_t m_pid = -1;
};

// As many runs of root's as it takes for several to meet the swap between their read and their
// write; after each, root's folder holds root's file alone, as root's, 0600, untouched or
// filtered by root (what root asked for when the name led there as it was opened), never a file
// the user made. Each run's file is given its secret back, in the same inode.
void RunUntilTheSwapIsMet(const std::vector<std::string>& args, const std::string& cwd, const RootsFile& roots)
{
    int refused = 0, filtered = 0;
    for (int run = 0; run < 600 && (refused < 3 || run < 20); ++run) {
        const Outcome outcome = RunFilter(args, cwd);
        if (outcome.status == 0)
            ++filtered;
        else if (outcome.err.find("changed while being filtered") != std::string::npos)
            ++refused;
        ASSERT_EQ(NamesIn(roots.folder), std::vector<std::string>{roots.name}) << "run " << run;
        struct stat now {};
        ASSERT_EQ(::stat(roots.path.c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, 0u) << "run " << run << ": root's file was handed to the user";
        EXPECT_EQ(now.st_mode & 07777, 0600u) << "run " << run;
        const Bytes content = ReadBytes(roots.path);
        EXPECT_TRUE(content == roots.secret || content == roots.filtered)
            << "run " << run << ": root's file holds something root did not write";
        WriteBytes(roots.path, roots.secret);
    }
    EXPECT_GT(refused, 0) << "no run met the swap in the middle (" << filtered << " filtered): the test shows nothing";
}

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
    const RootsFile roots(dir, "target.bmp", 7);
    // The user's folder, which the user may swap at will.
    const std::string home = dir.path("home");
    std::filesystem::create_directories(home + "/pics");
    WriteBytes(home + "/pics/target.bmp", MakeBmp(BmpShape{.width = 64, .height = 64}));
    for (const std::string& path : {home, home + "/pics", home + "/pics/target.bmp"})
        ASSERT_EQ(::chown(path.c_str(), users.owner->uid, users.owner->gid), 0);

    {
        // The user swaps pics for a link to root's folder and back.
        const Swapper swapper(*users.owner, home, [&] {
            ::rename("pics", "pics.real");
            if (::symlink(roots.folder.c_str(), "pics") != 0)
                return false;
            ::usleep(200);
            ::unlink("pics");
            ::rename("pics.real", "pics");
            ::usleep(200);
            return true;
        });
        ASSERT_TRUE(swapper.Started());
        RunUntilTheSwapIsMet({dir.path("p.act"), home + "/pics/target.bmp"}, dir.str(), roots);
    }
    EXPECT_EQ(NamesIn(roots.folder), std::vector<std::string>{"target.bmp"});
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
             ASSERT_EQ(::chown(folder.c_str(), users.owner->uid, users.owner->gid), 0) << folder;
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
        ASSERT_NO_FATAL_FAILURE(c.make(folder));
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
        if (c.asUser) {
            for (const std::string& path : {home, work, work + "/x.bmp"})
                ASSERT_EQ(::chown(path.c_str(), users.member->uid, users.member->gid), 0) << path;
        }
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
    EXPECT_EQ(dry.out, std::string("would filter ao/x.bmp (in place)") + kKeepNoneUndo + "\n1 file(s) would be filtered, 0 error(s).\n");
    const Outcome run = RunFilter({"-v", "p.act", "ao/x.bmp"}, fs.path(""), limits);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "palette p.act: 256 colours (768-byte ACT)\n" "filtered ao/x.bmp (in place): 1% of its pixels matched the palette\n1 file(s) successfully filtered, 0 error(s).\n");
    EXPECT_EQ(run.err, "tavrel-filter: 1 hidden file could not be removed: " + folder + "/" + leftover + "\n");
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
                                           " && exec " TAVREL_FILTER_PATH " --keep-none -q p.act x.bmp"});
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
                               "' && XDG_CACHE_HOME='" + cache + "' " TAVREL_FILTER_PATH " --keep-none p.act x.bmp; status=$?; [ \"$before\" = \"$(" +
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

namespace {

void Own(const std::string& path, const TestUser& user)
{
    ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
}

struct FileFacts {
    Bytes content;
    uid_t owner = 0;
    mode_t mode = 0;
    bool operator==(const FileFacts&) const = default;
};

FileFacts FactsOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    return FileFacts{ReadBytes(path), info.st_uid, info.st_mode & 07777};
}

std::string LinkTarget(const std::string& path)
{
    std::error_code none;
    return std::filesystem::read_symlink(path, none).string();
}

// The name a killed rewrite of the file at path would have left in its folder.
std::string LeftoverName(const std::string& folder, const std::string& leaf, const std::string& random)
{
    struct stat image {};
    if (::stat((folder + "/" + leaf).c_str(), &image) != 0)
        return std::string();
    return "." + leaf + ".tavrel-" + std::to_string(image.st_ino) + "-" + random;
}

}  // namespace

TEST(HostileFolder, ALinkPlantedInTheOutputFolderIsRefusedAndWhatItLeadsToIsUntouched)
{
    const Users users;
    if (!users.ok())
        SKIP_WHERE_NOT_ALLOWED("no unprivileged test users can be made here (not root, or no useradd)");
    struct Place {
        const char* what;
        bool sticky;  // A folder anyone may write in, as /tmp; otherwise the other user's own.
    };
    for (const Place place : {Place{"a folder of the other user's", false}, Place{"a sticky folder", true}}) {
        SCOPED_TRACE(place.what);
        TempDir dir;
        ::chmod(dir.str().c_str(), 0755);
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        std::filesystem::create_directory(dir.path("imgs"));
        WriteBytes(dir.path("imgs/a.bmp"), MakeBmp(BmpShape{.width = 8, .height = 8}));
        // Root's private file, which the other user can name but not read.
        std::filesystem::create_directory(dir.path("root-only"));
        ::chmod(dir.path("root-only").c_str(), 0700);
        WriteBytes(dir.path("root-only/config"), Bytes(300, 0x5A));
        ::chmod(dir.path("root-only/config").c_str(), 0600);
        const FileFacts config = FactsOf(dir.path("root-only/config"));
        const std::string out = dir.path("out");
        std::filesystem::create_directory(out);
        if (place.sticky)
            ::chmod(out.c_str(), 01777);
        else
            Own(out, *users.owner);
        // What the other user plants there, named like the copy.
        ASSERT_EQ(::symlink(dir.path("root-only/config").c_str(), (out + "/a.bmp").c_str()), 0);
        Own(out + "/a.bmp", *users.owner);

        const std::string refusal = "tavrel-filter: cannot filter imgs/a.bmp: out/a.bmp: a symbolic link\n";
        const Outcome dry = RunFilter({"-n", "-o", "out", "p.act", "imgs/a.bmp"}, dir.str());
        EXPECT_EQ(dry.status, 1);
        EXPECT_EQ(dry.err, refusal);
        EXPECT_EQ(dry.out, "0 file(s) would be filtered, 1 error(s).\n");
        const Outcome run = RunFilter({"-o", "out", "p.act", "imgs/a.bmp"}, dir.str());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(run.out, "0 file(s) successfully filtered, 1 error(s).\n");
        EXPECT_EQ(FactsOf(dir.path("root-only/config")), config) << "root's file was written through the link";
        EXPECT_EQ(NamesIn(out), std::vector<std::string>{"a.bmp"}) << "the run left something in the folder";
        EXPECT_EQ(LinkTarget(out + "/a.bmp"), dir.path("root-only/config"));
        EXPECT_EQ(NamesIn(dir.path("root-only")), std::vector<std::string>{"config"});
    }
}

TEST(HostileFolder, AnOutputFolderSwappedMidRunChangesNothingForTheRun)
{
    const Users users;
    if (!users.ok())
        SKIP_WHERE_NOT_ALLOWED("no unprivileged test users can be made here (not root, or no useradd)");
    TempDir dir;
    ::chmod(dir.str().c_str(), 0755);
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    constexpr int kImages = 600;
    const BmpShape shape{.width = 16, .height = 16};
    std::filesystem::create_directory(dir.path("imgs"));
    std::filesystem::create_directory(dir.path("root"));
    ::chmod(dir.path("root").c_str(), 0700);
    std::vector<std::string> args = {"-o", "parent/out", "p.act"};
    std::vector<std::string> names;
    for (int k = 0; k < kImages; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "i%03d.bmp", k);
        names.push_back(name);
        WriteBytes(dir.path("imgs/") + name, MakeBmp(shape, [k](std::uint32_t row, std::uint32_t column) {
                       return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(row * 16),
                                                          static_cast<std::uint8_t>(column * 16)};
                   }));
        args.push_back("imgs/" + std::string(name));
        // Root's own files, named as the copies are.
        WriteBytes(dir.path("root/") + name, Bytes(40, static_cast<std::uint8_t>(k)));
        ::chmod((dir.path("root/") + name).c_str(), 0600);
    }
    const auto rootBefore = TreeState(dir.path("root"));
    // The other user owns the folder above the output folder, and may swap what is in it.
    const std::string parent = dir.path("parent");
    std::filesystem::create_directories(parent + "/out");
    Own(parent, *users.owner);
    Own(parent + "/out", *users.owner);

    int swapped[2];
    ASSERT_EQ(::pipe(swapped), 0);
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        ::close(swapped[0]);
        ::alarm(60);
        if (::setgid(users.owner->gid) != 0 || ::setuid(users.owner->uid) != 0 || ::chdir(parent.c_str()) != 0)
            ::_exit(1);
        // As soon as the first copy is there, the folder goes and a link to root's takes its name.
        struct stat first {};
        while (::stat("out/i000.bmp", &first) != 0)
            ::usleep(50);
        if (::rename("out", "out.held") != 0 || ::symlink((dir.path("root")).c_str(), "out") != 0)
            ::_exit(2);
        [[maybe_unused]] const ssize_t told = ::write(swapped[1], "x", 1);
        ::_exit(0);
    }
    ::close(swapped[1]);
    Limits limits;
    limits.openFiles = 64;  // Groups of a few files, so that the copies go in all through the run.
    FilterProcess run(args, dir.str(), limits);
    char done = 0;
    const bool told = ::read(swapped[0], &done, 1) == 1;
    ::close(swapped[0]);
    std::size_t copiesAtSwap = 0;
    for (const std::string& name : NamesIn(parent + "/out.held"))
        copiesAtSwap += name[0] != '.';
    const Outcome outcome = run.Wait();
    int swapStatus = -1;
    ::waitpid(swapper, &swapStatus, 0);
    ASSERT_TRUE(told) << "the swap was not made (status " << swapStatus << ")";
    EXPECT_LT(copiesAtSwap, static_cast<std::size_t>(kImages)) << "the run was over before the swap: the test shows nothing";

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, std::to_string(kImages) + " file(s) successfully filtered, 0 error(s).\n");
    const auto rootAfter = TreeState(dir.path("root"));
    std::vector<std::string> changed;
    for (const auto& [path, state] : rootAfter)
        if (const auto was = rootBefore.find(path); was == rootBefore.end() || was->second != state)
            changed.push_back(path);
    EXPECT_EQ(changed, std::vector<std::string>{}) << "copies went to root's folder";
    EXPECT_EQ(rootAfter.size(), rootBefore.size());
    EXPECT_EQ(NamesIn(parent + "/out.held"), names) << "not every copy is in the folder the run began with";
    for (int k = 0; k < kImages; k += 37)
        EXPECT_EQ(ReadBytes(parent + "/out.held/" + names[k]), FilteredBmp(ReadBytes(dir.path("imgs/") + names[k]), shape, GreyLevelPalette()))
            << names[k];
}

TEST(HostileFolder, LeftoverLikeFilesOfAnotherUserAreKeptAndNotTold)
{
    const Users users;
    if (!users.ok())
        SKIP_WHERE_NOT_ALLOWED("no unprivileged test users can be made here (not root, or no useradd)");
    enum Who { root, owner, member };
    struct Case {
        const char* what;
        mode_t folderMode;
        Who folderOwner;
        Who runner;
        Who imageOwner;
        std::vector<std::pair<Who, bool>> leftovers;  // Each one's owner, and whether it is to go.
    };
    const Case cases[] = {
        {"a sticky folder, the user's run", 01777, root, member, member, {{owner, false}, {member, true}}},
        {"a folder of the other user's that the user may write in", 0777, owner, member, member, {{owner, false}, {member, true}}},
        {"a folder of the other user's, root's run on root's file", 0755, owner, root, root, {{owner, false}, {root, true}}},
        {"root's run on the user's file", 0755, owner, root, member, {{owner, false}, {member, true}}},
    };
    const auto user = [&users](Who who) -> const TestUser* {
        return who == owner ? &*users.owner : who == member ? &*users.member : nullptr;
    };
    const BmpShape shape{.width = 20, .height = 20};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ::chmod(dir.str().c_str(), 0755);
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        ::chmod(dir.path("p.act").c_str(), 0644);
        const std::string folder = dir.path("pics");
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), c.folderMode);
        if (const TestUser* who = user(c.folderOwner))
            Own(folder, *who);
        const Bytes image = MakeBmp(shape);
        WriteBytes(folder + "/a.bmp", image);
        ::chmod((folder + "/a.bmp").c_str(), 0644);
        if (const TestUser* who = user(c.imageOwner))
            Own(folder + "/a.bmp", *who);
        std::vector<std::pair<std::string, FileFacts>> kept;
        int k = 0;
        for (const auto& [who, goes] : c.leftovers) {
            const std::string name = LeftoverName(folder, "a.bmp", "Plant" + std::to_string(k++));
            WriteBytes(folder + "/" + name, Bytes(64, 0x33));
            // Another user's file that anyone may write: a run that took it for its own would empty it.
            ::chmod((folder + "/" + name).c_str(), who == owner ? 0666 : 0600);
            if (const TestUser* by = user(who))
                Own(folder + "/" + name, *by);
            if (!goes)
                kept.emplace_back(name, FactsOf(folder + "/" + name));
        }
        const std::string cache = dir.path("cache");
        std::filesystem::create_directory(cache);
        Limits limits;
        limits.user = user(c.runner);
        if (limits.user)
            Own(cache, *limits.user);
        limits.environment = {{"XDG_CACHE_HOME", cache}};

        const Outcome dry = RunFilter({"-n", "p.act", "pics/a.bmp"}, dir.str(), limits);
        EXPECT_EQ(dry.err, "");
        EXPECT_EQ(dry.out, std::string("would filter pics/a.bmp (replaced)") + kKeepNoneUndo + "\n1 file(s) would be filtered, 0 error(s).\n");
        const Outcome run = RunFilter({"p.act", "pics/a.bmp"}, dir.str(), limits);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "") << "another user's file was told of";
        EXPECT_EQ(run.out, "1 file(s) successfully filtered, 0 error(s).\n");
        EXPECT_EQ(ReadBytes(folder + "/a.bmp"), FilteredBmp(image, shape, GreyLevelPalette()));
        for (const auto& [name, facts] : kept)
            EXPECT_EQ(FactsOf(folder + "/" + name), facts) << name << " of another user was touched";
        std::vector<std::string> expected = {"a.bmp"};
        for (const auto& [name, facts] : kept)
            expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(NamesIn(folder), expected) << "a leftover that is the run's own to remove was kept";
    }
}

TEST(HostileFolder, ManyLeftoversThatCannotBeRemovedAreToldOnceWithTheirCount)
{
    const Users users;
    if (!users.ok())
        SKIP_WHERE_NOT_ALLOWED("no unprivileged test users can be made here (not root, or no useradd)");
    TempDir dir;
    ::chmod(dir.str().c_str(), 0755);
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    ::chmod(dir.path("p.act").c_str(), 0644);
    // The other user's folder, which the user may not write in, holding the user's own files:
    // they are rewritten in place, and their leftovers cannot be removed.
    const std::string folder = dir.path("theirs");
    std::filesystem::create_directory(folder);
    constexpr int kImages = 200;
    const BmpShape shape{.width = 4, .height = 4};
    const Bytes image = MakeBmp(shape);
    std::vector<std::string> args = {"p.act"};
    std::vector<std::string> leftovers;
    for (int k = 0; k < kImages; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "i%03d.bmp", k);
        WriteBytes(folder + "/" + name, image);
        Own(folder + "/" + name, *users.member);
        leftovers.push_back(LeftoverName(folder, name, "Stuck0"));
        WriteBytes(folder + "/" + leftovers.back(), Bytes(30, 0x44));
        ::chmod((folder + "/" + leftovers.back()).c_str(), 0600);
        Own(folder + "/" + leftovers.back(), *users.member);
        args.push_back("theirs/" + std::string(name));
    }
    Own(folder, *users.owner);
    ::chmod(folder.c_str(), 0755);
    const std::string cache = dir.path("cache");
    std::filesystem::create_directory(cache);
    Own(cache, *users.member);
    Limits limits;
    limits.user = &*users.member;
    limits.environment = {{"XDG_CACHE_HOME", cache}};

    const Outcome run = RunFilter(args, dir.str(), limits);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "tavrel-filter: " + std::to_string(kImages) + " hidden files could not be removed; the first is " +
                           std::filesystem::canonical(folder).string() + "/" + leftovers.front() + "\n");
    EXPECT_EQ(run.out, std::to_string(kImages) + " file(s) successfully filtered, 0 error(s).\n");
    for (int k = 0; k < kImages; ++k) {
        ASSERT_TRUE(std::filesystem::exists(folder + "/" + leftovers[k])) << leftovers[k];
        EXPECT_EQ(std::filesystem::file_size(folder + "/" + leftovers[k]), 0u) << "the stuck leftover still takes its space";
    }
    EXPECT_EQ(ReadBytes(folder + "/i000.bmp"), FilteredBmp(image, shape, GreyLevelPalette()));
    EXPECT_EQ(NamesIn(folder).size(), 2u * kImages) << "the run left hidden files of its own";
}

TEST(HostileFolder, AnImagesOwnNameSwappedForALinkMidRunIsNeverWrittenThrough)
{
    const Users users;
    if (!users.ok())
        SKIP_WHERE_NOT_ALLOWED("no unprivileged test users can be made here (not root, or no useradd)");
    TempDir dir;
    ::chmod(dir.str().c_str(), 0755);
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    const RootsFile roots(dir, "secret.bmp", 9);
    const std::string pics = dir.path("pics");
    std::filesystem::create_directory(pics);
    WriteBytes(pics + "/target.bmp", MakeBmp(BmpShape{.width = 64, .height = 64}));
    Own(pics, *users.owner);
    Own(pics + "/target.bmp", *users.owner);

    {
        // The user swaps the image's own name for a link to root's file and back.
        const Swapper swapper(*users.owner, pics, [&] {
            ::rename("target.bmp", "kept.bmp");
            // Root's run may have renamed its filtered file to the name in between.
            if (::symlink(roots.path.c_str(), "target.bmp") != 0 && errno != EEXIST)
                return false;
            ::usleep(200);
            ::rename("kept.bmp", "target.bmp");
            ::usleep(200);
            return true;
        });
        ASSERT_TRUE(swapper.Started());
        RunUntilTheSwapIsMet({"p.act", pics + "/target.bmp"}, dir.str(), roots);
    }
    for (const std::string& name : NamesIn(pics))
        EXPECT_TRUE(name == "target.bmp" || name == "kept.bmp") << name << " left in the user's folder";
}
