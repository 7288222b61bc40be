// Keeping the originals of a run and taking the run back, as a user would run it: every way a
// file is rewritten (replaced, in place behind its backup, with several links, on another file
// system than the backup folder, copies to another folder), a file changed after the run, the
// limit of the kept runs, kill -9 while an original is kept and while a run is undone, and runs
// side by side.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>

#include "RequiredSkip.h"
#include "RunFilter.h"
#include "Sanitizers.h"
#include "TestFiles.h"

namespace {

const BmpShape kShape{.width = 300, .height = 200};

Bytes Image(std::uint8_t seed)
{
    return MakeBmp(kShape, [seed](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row * 3 + column + seed), static_cast<std::uint8_t>(row), 250};
    });
}

Bytes Filtered(const Bytes& image)
{
    return FilteredBmp(image, kShape, GreyLevelPalette());
}

void PutLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string AclGivingUser(uid_t user)
{
    std::string acl;
    PutLE(acl, 2, 4);
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        PutLE(acl, tag, 2);
        PutLE(acl, perm, 2);
        PutLE(acl, id, 4);
    };
    entry(0x01, 6, 0xFFFFFFFF);
    entry(0x02, 6, user);
    entry(0x04, 4, 0xFFFFFFFF);
    entry(0x10, 6, 0xFFFFFFFF);
    entry(0x20, 0, 0xFFFFFFFF);
    return acl;
}

std::string Attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t got = ::getxattr(path.c_str(), name, value, sizeof value);
    return got < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(got));
}

// What a user sees of a file and expects back from an undo.
struct Seen {
    Bytes bytes;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    std::string note;
    std::string acl;
    bool operator==(const Seen&) const = default;
};

Seen See(const std::string& path)
{
    Seen seen;
    seen.bytes = ReadBytes(path);
    struct stat info {};
    ::stat(path.c_str(), &info);
    seen.owner = info.st_uid;
    seen.group = info.st_gid;
    seen.mode = info.st_mode & 07777;
    seen.links = info.st_nlink;
    seen.note = Attribute(path, "user.note");
    seen.acl = Attribute(path, "system.posix_acl_access");
    return seen;
}

// A file with an owner, a group, a mode, an attribute and an ACL of its own.
void MakeRich(const std::string& path, const Bytes& bytes)
{
    WriteBytes(path, bytes);
    ASSERT_EQ(::chown(path.c_str(), 4243, 4244), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string acl = AclGivingUser(4245);
    ASSERT_EQ(::setxattr(path.c_str(), "user.note", "kept", 4, 0), 0) << "this file system takes no attributes";
    ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0) << "this file system takes no ACL";
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file under folder, with its path below it.
std::vector<std::string> TreeOf(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, missing))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of --list-runs, without their time, which each run has its own of.
std::vector<std::string> RunsListed(const Limits& limits, const std::string& cwd)
{
    const Outcome listed = RunFilter({"--list-runs"}, cwd, limits);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    std::vector<std::string> lines;
    const std::regex when("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC, ");
    std::size_t at = 0;
    for (std::size_t end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = listed.out.substr(at, end - at);
        EXPECT_TRUE(line == "no kept runs" || std::regex_search(line, when)) << line;
        lines.push_back(std::regex_replace(line, when, ""));
    }
    return lines;
}

bool HaveStrace()
{
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

Outcome RunInjected(const std::string& inject, const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::pair<std::string, std::string>>& environment)
{
    std::vector<std::string> command = {"strace", "-o", "/dev/null", "-e", "inject=" + inject, TAVREL_FILTER_PATH};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> traced = environment;
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    traced.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    traced.emplace_back("PWD", cwd);
    std::vector<std::string> inFolder = {"sh", "-c", "cd \"$0\" && exec \"$@\"", cwd};
    inFolder.insert(inFolder.end(), command.begin(), command.end());
    return RunCommand(inFolder, traced);
}

// A tmpfs of its own for this test process, at folder; with no options, a file bound over itself.
bool MountTmpfs(const std::string& folder, const char* options)
{
    static const bool privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!options)
        return privateMounts && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return privateMounts && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
}

struct Way {
    const char* what;
    const char* listed;  // What --list-runs says of the run.
    // Makes the files in the folder and gives the names the run is given.
    std::function<std::vector<std::string>(const TempDir&)> setup;
    std::vector<std::string> names;  // Every name whose file is to come back.
    bool keeps = true;
};

}  // namespace

TEST(Undo, EveryWayARunRewritesAFileIsTakenBackWithAllTheFileHad)
{
    const std::size_t length = Image(0).size();
    const std::string two = "palette p.act: 2 file(s), " + std::to_string(2 * length) + " bytes kept";
    const std::string one = "palette p.act: 1 file(s), " + std::to_string(length) + " bytes kept";
    const Way ways[] = {
        {"replaced: the original's inode is kept by a link", two.c_str(),
         [](const TempDir& dir) {
             MakeRich(dir.path("x.bmp"), Image(1));
             MakeRich(dir.path("z.bmp"), Image(2));
             return std::vector<std::string>{"x.bmp", "z.bmp"};
         },
         {"x.bmp", "z.bmp"}},
        {"in place, behind the backup the rewrite makes anyway, with three links", one.c_str(),
         [](const TempDir& dir) {
             MakeRich(dir.path("x.bmp"), Image(3));
             std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("y.bmp"));
             std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("w.bmp"));
             return std::vector<std::string>{"x.bmp"};
         },
         {"x.bmp", "y.bmp", "w.bmp"}},
        {"on another file system than the backup folder: the original's bytes are copied", two.c_str(),
         [](const TempDir& dir) {
             std::filesystem::create_directory(dir.path("t"));
             if (!MountTmpfs(dir.path("t"), "size=16m"))
                 return std::vector<std::string>{};
             MakeRich(dir.path("t/x.bmp"), Image(4));
             MakeRich(dir.path("t/z.bmp"), Image(5));
             std::filesystem::create_hard_link(dir.path("t/z.bmp"), dir.path("t/y.bmp"));
             return std::vector<std::string>{"t/x.bmp", "t/z.bmp"};
         },
         {"t/x.bmp", "t/z.bmp", "t/y.bmp"}},
        {"a file that cannot be renamed over (a bind mount's target) falls back to in place and is kept by its backup", one.c_str(),
         [](const TempDir& dir) {
             MakeRich(dir.path("x.bmp"), Image(8));
             if (!MountTmpfs(dir.path("x.bmp"), nullptr))
                 return std::vector<std::string>{};
             return std::vector<std::string>{"x.bmp"};
         },
         {"x.bmp"}},
        {"copies to another folder overwrite nothing of the user's, and keep nothing", "no kept runs",
         [](const TempDir& dir) {
             MakeRich(dir.path("x.bmp"), Image(6));
             std::filesystem::create_directory(dir.path("out"));
             WriteBytes(dir.path("out/x.bmp"), Image(7));
             return std::vector<std::string>{"-o", "out", "x.bmp"};
         },
         {"x.bmp"}, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        TempDir dir;
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        const std::vector<std::string> given = way.setup(dir);
        if (given.empty())
            SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a tmpfs of its own");
        std::vector<Seen> before;
        for (const std::string& name : way.names)
            before.push_back(See(dir.path(name)));
        Limits limits;
        limits.keepOriginals = true;
        limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}};
        std::vector<std::string> args = {"p.act"};
        args.insert(args.end(), given.begin(), given.end());
        const Outcome run = RunFilter(args, dir.str(), limits);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        for (std::size_t k = 0; k < way.names.size() && way.keeps; ++k)
            ASSERT_TRUE(ReadBytes(dir.path(way.names[k])) == Filtered(before[k].bytes)) << way.names[k] << " was not filtered";
        EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>{way.listed});
        const Outcome undo = RunFilter({"--undo", "-v"}, dir.str(), limits);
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
        for (const std::string& name : given)
            restored += "restored " + std::filesystem::canonical(dir.path(name)).string() + "\n";
        EXPECT_EQ(undo.out, restored + std::to_string(given.size()) + " file(s) restored, 0 error(s).\n");
        for (std::size_t k = 0; k < way.names.size(); ++k)
            EXPECT_EQ(See(dir.path(way.names[k])), before[k]) << way.names[k] << " did not get back all it had";
        if (way.names.size() > 2) {
            EXPECT_EQ(See(dir.path(way.names[1])).links, before[1].links);
        }
        // Nothing of the run is left, and there is nothing more to undo.
        EXPECT_EQ(TreeOf(dir.path("cache/tavrel")), std::vector<std::string>{});
        EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).status, 2);
    }
}

TEST(Undo, AFileChangedSinceTheRunIsLeftAloneAndNamedAndItsOriginalStaysKept)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("a.bmp"), Image(1));
    WriteBytes(dir.path("b.bmp"), Image(2));
    WriteBytes(dir.path("c.bmp"), Image(3));
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}};
    ASSERT_EQ(RunFilter({"p.act", "a.bmp", "b.bmp", "c.bmp"}, dir.str(), limits).status, 0);
    const std::string a = dir.path("a.bmp"), b = dir.path("b.bmp"), c = dir.path("c.bmp");
    // Changed three ways: more bytes, the same bytes rewritten (a new change time), new content of the same length.
    Bytes longer = ReadBytes(a);
    longer.push_back(7);
    WriteBytes(a, longer);
    Bytes other = ReadBytes(c);
    other[100] ^= 0xFF;
    WriteBytes(c, other);
    const Outcome dry = RunFilter({"--undo", "-n"}, dir.str(), limits);
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.out, "would restore " + b + "\n1 file(s) would be restored, 2 error(s).\n");
    EXPECT_EQ(dry.err, "tavrel-filter: cannot undo " + a + ": changed since the run; its original stays kept\n"
                       "tavrel-filter: cannot undo " + c + ": changed since the run; its original stays kept\n");
    EXPECT_TRUE(ReadBytes(b) == Filtered(Image(2))) << "a dry run wrote";
    const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.out, "1 file(s) restored, 2 error(s).\n");
    EXPECT_EQ(undo.err, dry.err);
    EXPECT_TRUE(ReadBytes(a) == longer);
    EXPECT_TRUE(ReadBytes(b) == Image(2));
    EXPECT_TRUE(ReadBytes(c) == other);
    const std::string left = "palette p.act: 2 file(s), " + std::to_string(2 * Image(0).size()) +
                             " bytes kept (undone; these could not be restored)";
    EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>{left});
    // Put back as the run left it, the file can still be undone by hand: its original is there.
    std::size_t kept = 0;
    for (const std::string& name : TreeOf(dir.path("cache/tavrel")))
        if (name.find("/k-") != std::string::npos && name.find(".record") == std::string::npos)
            kept += ReadBytes(dir.path("cache/tavrel/" + name)) == Image(1) || ReadBytes(dir.path("cache/tavrel/" + name)) == Image(3);
    EXPECT_EQ(kept, 2u);
    EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).err, "tavrel-filter: no kept run to undo\n");
}

TEST(Undo, TheLimitDropsTheOldestRunsAndSaysSo)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}};
    // Eleven runs: the first goes when the eleventh keeps its file.
    for (int run = 0; run < 11; ++run) {
        const std::string name = "f" + std::to_string(run) + ".bmp";
        WriteBytes(dir.path(name), Image(static_cast<std::uint8_t>(run)));
        const std::vector<std::string> before = RunsListed(limits, dir.str());
        const Outcome filtered = RunFilter({"p.act", name}, dir.str(), limits);
        ASSERT_EQ(filtered.status, 0) << filtered.err;
        if (run < 10) {
            EXPECT_EQ(filtered.err, "") << run;
            continue;
        }
        EXPECT_TRUE(std::regex_match(filtered.err, std::regex("tavrel-filter: dropped the originals kept by the run of "
                                                              "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC \\(1 file\\(s\\)\\), "
                                                              "to stay within the limit\n")))
            << filtered.err;
    }
    EXPECT_EQ(RunsListed(limits, dir.str()).size(), 10u);
    // The newest first: the first file's run is gone, so it stays filtered.
    for (int run = 10; run >= 1; --run) {
        const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_TRUE(ReadBytes(dir.path("f" + std::to_string(run) + ".bmp")) == Image(static_cast<std::uint8_t>(run)));
    }
    EXPECT_TRUE(ReadBytes(dir.path("f0.bmp")) == Filtered(Image(0)));
    EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).status, 2);
}

TEST(Undo, KeptOriginalsStayWithinATenthOfTheFreeSpaceAndTheRunSaysWhatCannotBeUndone)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path("cache"));
    if (!MountTmpfs(dir.path("cache"), "size=4m"))
        SKIP_WHERE_NOT_ALLOWED("this system does not let the test mount a tmpfs of its own");
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    // 180 kB each: two fit in a tenth of 4 MB, three do not.
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        WriteBytes(dir.path(name), Image(static_cast<std::uint8_t>(name[0])));
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}};
    const Outcome first = RunFilter({"p.act", "a.bmp"}, dir.str(), limits);
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    const Outcome second = RunFilter({"p.act", "b.bmp", "c.bmp", "d.bmp"}, dir.str(), limits);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "3 file(s) successfully filtered, 0 error(s).\n");
    const std::regex said("tavrel-filter: dropped the originals kept by the run of [^\n]* \\(1 file\\(s\\)\\), to stay within the limit\n"
                          "tavrel-filter: 1 file\\(s\\) cannot be undone: keeping their originals would pass the limit of 10 runs "
                          "and 10% of the free space\n");
    EXPECT_TRUE(std::regex_match(second.err, said)) << second.err;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        EXPECT_TRUE(ReadBytes(dir.path(name)) == Filtered(Image(static_cast<std::uint8_t>(name[0])))) << name;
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
    EXPECT_EQ(NamesIn(dir.path("cache/tavrel")), std::vector<std::string>{});
    EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>{"no kept runs"});
}

TEST(Undo, KillNineWhileAnOriginalIsKeptOrARunIsUndoneLosesNothingAndTheNextRunGoesOn)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so no kill can be placed at a chosen system call");
    struct Case {
        const char* what;
        bool inPlace;
        const char* killRun;   // Where the run is killed, or null.
        const char* killUndo;  // Where the undo is killed, or null.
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
        if (c.inPlace)
            std::filesystem::create_hard_link(x, dir.path("y.bmp"));
        const std::vector<std::pair<std::string, std::string>> environment = {{"XDG_CACHE_HOME", cache}};
        Limits limits;
        limits.keepOriginals = true;
        limits.environment = environment;
        if (c.killRun) {
            const Outcome killed = RunInjected(c.killRun, {"p.act", "x.bmp"}, dir.str(), environment);
            ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
            // Killed before the original was kept: the run has its record, and no file.
            const std::vector<std::string> left = TreeOf(cache + "/tavrel");
            ASSERT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& name) { return name.find("/k-") != std::string::npos; }), 0)
                << "the kill did not come before the keep";
            ASSERT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& name) { return name.find("/run.") != std::string::npos; }), 1);
            const Outcome next = RunFilter({"p.act", "x.bmp"}, dir.str(), limits);
            EXPECT_EQ(next.status, 0) << next.err;
            EXPECT_EQ(next.err, c.runRestoredAfter ? "tavrel-filter: restored " + x + " from an interrupted run\n" : "");
        } else {
            ASSERT_EQ(RunFilter({"p.act", "x.bmp"}, dir.str(), limits).status, 0);
        }
        ASSERT_TRUE(ReadBytes(x) == Filtered(Image(9))) << "not filtered once";
        // Only the run that ended is kept.
        EXPECT_EQ(RunsListed(limits, dir.str()),
                  std::vector<std::string>{"palette p.act: 1 file(s), " + std::to_string(Image(9).size()) + " bytes kept"});
        if (c.killUndo) {
            const Outcome killed = RunInjected(c.killUndo, {"--undo"}, dir.str(), environment);
            ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
            const Bytes now = ReadBytes(x);
            EXPECT_TRUE(now == Image(9) || now == Filtered(Image(9))) << "the killed undo left the file torn";
        }
        const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(undo.out, "1 file(s) restored, 0 error(s).\n");
        EXPECT_TRUE(ReadBytes(x) == Image(9)) << "the original did not come back";
        if (c.inPlace) {
            EXPECT_TRUE(ReadBytes(dir.path("y.bmp")) == Image(9));
        }
        EXPECT_EQ(TreeOf(cache + "/tavrel"), std::vector<std::string>{});
        EXPECT_EQ(NamesIn(dir.str()), c.inPlace ? (std::vector<std::string>{"cache", "p.act", "x.bmp", "y.bmp"})
                                                : (std::vector<std::string>{"cache", "p.act", "x.bmp"}));
    }
}

TEST(Undo, RunsSideBySideEachKeepTheirOwn)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}};
    std::vector<std::unique_ptr<FilterProcess>> runs;
    for (int k = 0; k < 4; ++k) {
        const std::string name = "f" + std::to_string(k) + ".bmp";
        WriteBytes(dir.path(name), Image(static_cast<std::uint8_t>(k)));
    }
    for (int k = 0; k < 4; ++k)
        runs.push_back(std::make_unique<FilterProcess>(std::vector<std::string>{"p.act", "f" + std::to_string(k) + ".bmp"}, dir.str(), limits));
    for (auto& run : runs) {
        const Outcome outcome = run->Wait();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
    }
    const std::string one = "palette p.act: 1 file(s), " + std::to_string(Image(0).size()) + " bytes kept";
    EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>(4, one));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(RunFilter({"--undo"}, dir.str(), limits).out, "1 file(s) restored, 0 error(s).\n");
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(ReadBytes(dir.path("f" + std::to_string(k) + ".bmp")) == Image(static_cast<std::uint8_t>(k))) << k;
    EXPECT_EQ(TreeOf(dir.path("cache/tavrel")), std::vector<std::string>{});
}

TEST(Undo, TheOptionsAreRefusedWhereTheyDoNotFit)
{
    TempDir dir;
    Limits limits;
    limits.keepOriginals = true;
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
        names.push_back(dir.path("a-rather-long-name-for-an-image-of-the-batch-" + std::to_string(k) + ".bmp"));
        WriteBytes(names.back(), Image(static_cast<std::uint8_t>(k)));
        args.push_back(names.back());
    }
    const Outcome run = RunFilter(args, dir.str(), limits);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.err, "");
    const std::vector<std::string> listed = RunsListed(limits, dir.str());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].find(": 300 file(s), " + std::to_string(300 * Image(0).size()) + " bytes kept"), std::string::npos) << listed[0];
    const Outcome undo = RunFilter({"--undo"}, dir.str(), limits);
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
    std::filesystem::create_hard_link(dir.path("x.bmp"), dir.path("y.bmp"));
    WriteBytes(dir.path("z.bmp"), Image(2));
    Limits limits;
    limits.keepOriginals = true;
    limits.environment = {{"XDG_CACHE_HOME", dir.path("cache")}};
    const Outcome run = RunFilter({"--keep-none", "p.act", "x.bmp", "z.bmp"}, dir.str(), limits);
    EXPECT_EQ(run.out, "2 file(s) successfully filtered, 0 error(s).\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadBytes(dir.path("x.bmp")) == Filtered(Image(1)));
    EXPECT_TRUE(ReadBytes(dir.path("z.bmp")) == Filtered(Image(2)));
    EXPECT_EQ(TreeOf(dir.path("cache/tavrel")), std::vector<std::string>{});
    EXPECT_EQ(RunsListed(limits, dir.str()), std::vector<std::string>{"no kept runs"});
}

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
    const Outcome run = RunCommand({"sh", "-c", "cd \"$0\" && exec strace -f -y -o \"$1\" -e trace=fsync,linkat,renameat,renameat2 \"$2\" p.act x.bmp z.bmp",
                                    dir.str(), trace, TAVREL_FILTER_PATH},
                                   {{"XDG_CACHE_HOME", dir.path("cache")}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    {
        const std::string text = ReadText(trace);
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
    }
    const auto first = [&](const std::regex& pattern, std::size_t from = 0) {
        for (std::size_t k = from; k < lines.size(); ++k)
            if (std::regex_search(lines[k], pattern))
                return k;
        return lines.size();
    };
    const auto last = [&](const std::regex& pattern) {
        std::size_t found = lines.size();
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (std::regex_search(lines[k], pattern))
                found = k;
        return found;
    };
    // Both originals kept: the replaced one by a link from the user's folder, the other by its backup's.
    const std::regex keptLink(R"re(linkat\([0-9]+<[^>]*>, "[^"]+", [0-9]+<[^>]*/run-[^>]*>, "k-[A-Za-z0-9]{6}", 0\) = 0)re");
    const std::regex recordNamed(R"re(linkat\(AT_FDCWD(?:<[^>]*>)?, "/proc/self/fd/([0-9]+)", [0-9]+<[^>]*/run-[^>]*>, "k-[A-Za-z0-9]{6}\.record", AT_SYMLINK_FOLLOW\) = 0)re");
    std::size_t links = 0, records = 0;
    for (const std::string& line : lines) {
        links += std::regex_search(line, keptLink);
        records += std::regex_search(line, recordNamed);
    }
    ASSERT_EQ(links, 2u) << ReadText(trace);
    // One record for the group of both files, flushed once.
    ASSERT_EQ(records, 1u) << ReadText(trace);
    const std::size_t firstRecord = first(recordNamed);
    // The user's folder, with the rename in it, and the run folder, with the kept files, on disk first.
    const std::size_t renamed = first(std::regex(R"re(rename(at2?)\([0-9]+<[^>]*>, "\.x\.bmp[^"]*", [0-9]+<[^>]*>, "x\.bmp")re"));
    ASSERT_LT(renamed, firstRecord);
    const std::string folder = std::regex_replace(dir.str(), std::regex(R"re([.^$|()\[\]{}*+?\\])re"), R"re(\$&)re");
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
    const std::regex runFolderFlushed(R"re(fsync\([0-9]+<[^>]*/run-[^>/]*>(\)| <unfinished))re");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return std::regex_search(line, runFolderFlushed); }), 2)
        << ReadText(trace);
}
