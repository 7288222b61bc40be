// Runs the built tavrel-filter in a child process on real files and checks what a script
// sees: standard output, standard error, the exit status and the files on disk.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Processes.h"
#include "RunFilter.h"
#include "Sanitizers.h"
#include "TestFiles.h"

namespace {

// Every "@" becomes the folder's path and a separator.
std::string InFolder(std::string text, const TempDir& dir)
{
    const std::string folder = dir.path("");
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

using Bgr = std::array<std::uint8_t, 3>;

// Greys, which the palette below keeps at their level, beside colours it turns black.
Bgr Pixel(std::uint32_t row, std::uint32_t column)
{
    const auto grey = static_cast<std::uint8_t>(row * 41 + column * 23 + 5);
    if ((row + column) % 2 == 0)
        return {grey, grey, grey};
    return {static_cast<std::uint8_t>(column * 60), static_cast<std::uint8_t>(row * 90), 200};
}

Bytes Image(const BmpShape& shape)
{
    return MakeBmp(shape, Pixel);
}

// The file the filter makes of Image(shape) with GreyLevelPalette().
Bytes Filtered(const BmpShape& shape)
{
    const Bytes palette = GreyLevelPalette();
    return MakeBmp(shape, [&](std::uint32_t row, std::uint32_t column) { return ExpectedFilter(Pixel(row, column), palette); });
}

const BmpShape kSmall{.width = 3, .height = 2, .trailing = 3};
// Its rows start 10 bytes after the headers, where its pixel-data offset says.
const BmpShape kOther{.width = 2, .height = 3, .gap = 10};

// One byte short of the last row's pixels; its padding may be missing, its pixels not.
Bytes TooShort()
{
    Bytes bytes = Image(kOther);
    bytes.resize(bytes.size() - (Stride(kOther.width) - kOther.width * 3) - 1);
    return bytes;
}

enum class After { Filtered, Untouched, Absent };

struct Fixture {
    std::string name;
    Bytes bytes;  // Left out of the folder when expected Absent.
    After after;
    BmpShape shape{};  // For Filtered: the image the bytes hold.
    bool readOnly = false;
};

void CreateFixtures(const TempDir& dir, const std::vector<Fixture>& fixtures)
{
    for (const Fixture& fixture : fixtures) {
        if (fixture.after == After::Absent)
            continue;
        WriteBytes(dir.path(fixture.name), fixture.bytes);
        if (fixture.readOnly) {
            ASSERT_EQ(::chmod(dir.path(fixture.name).c_str(), 0444), 0);
        }
    }
}

void ExpectFixturesAfterRun(const TempDir& dir, const std::vector<Fixture>& fixtures)
{
    for (const Fixture& fixture : fixtures) {
        const std::string path = dir.path(fixture.name);
        switch (fixture.after) {
        case After::Absent:
            EXPECT_FALSE(std::filesystem::exists(path)) << fixture.name;
            break;
        case After::Untouched:
            EXPECT_EQ(ReadBytes(path), fixture.bytes) << fixture.name << " changed";
            break;
        case After::Filtered:
            ASSERT_NE(Filtered(fixture.shape), fixture.bytes) << "the fixture would not show the filter";
            EXPECT_EQ(ReadBytes(path), Filtered(fixture.shape)) << fixture.name << " not filtered";
            break;
        }
    }
    // The rewrite leaves no hidden file behind, whatever happened.
    std::vector<std::string> expected;
    for (const Fixture& fixture : fixtures)
        if (fixture.after != After::Absent)
            expected.push_back(fixture.name);
    std::vector<std::string> names = dir.names();
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

struct Case {
    const char* what;
    std::vector<Fixture> fixtures;
    std::vector<std::string> args;  // "@" stands for the folder, see InFolder.
    int status;
    std::string out;
    std::string err;
};

}  // namespace

TEST(TavrelFilter, RunsTheBatchAndReportsEachFileAsTheCaseSays)
{
    const Bytes palette = GreyLevelPalette();
    const Bytes wide = MakeBmp(BmpShape{.width = 2, .height = 2, .bitCount = 32});
    const std::string usageHint = "Try 'tavrel-filter --help' for more information.\n";
    const Case cases[] = {
        {"every file filtered",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Filtered, kSmall},
          {"b.bmp", Image(kOther), After::Filtered, kOther}},
         {"@p.act", "@a.bmp", "@b.bmp"}, 0, "2 file(s) successfully filtered, 0 error(s).\n", ""},
        {"relative names against the current folder",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Filtered, kSmall}},
         {"p.act", "a.bmp"}, 0, "1 file(s) successfully filtered, 0 error(s).\n", ""},
        {"each failure named in order, the good files still filtered",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Filtered, kSmall},
          {"missing.bmp", {}, After::Absent}, {"ro.bmp", Image(kOther), After::Untouched, {}, true},
          {"short.bmp", TooShort(), After::Untouched}, {"wide.bmp", wide, After::Untouched},
          {"b.bmp", Image(kOther), After::Filtered, kOther}},
         {"@p.act", "@a.bmp", "@missing.bmp", "@ro.bmp", "@short.bmp", "@wide.bmp", "@b.bmp"}, 1,
         "2 file(s) successfully filtered, 4 error(s).\n",
         "tavrel-filter: cannot filter @missing.bmp: no such file\n"
         "tavrel-filter: cannot filter @ro.bmp: read-only\n"
         "tavrel-filter: cannot filter @short.bmp: too short for its dimensions\n"
         "tavrel-filter: cannot filter @wide.bmp: not a 24-bit uncompressed BMP\n"},
        {"palette one byte short",
         {{"p.act", GreyLevelPalette(767), After::Untouched}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"@p.act", "@a.bmp"}, 2, "",
         "tavrel-filter: @p.act: 767 bytes, but an ACT palette is exactly 768 bytes (256 colours of 3 bytes)\n"},
        {"palette one byte short of a trailing entry count",
         {{"p.act", GreyLevelPalette(771), After::Untouched}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"@p.act", "@a.bmp"}, 2, "",
         "tavrel-filter: @p.act: 771 bytes, but an ACT palette is exactly 768 bytes (256 colours of 3 bytes)\n"},
        {"palette that is not there",
         {{"p.act", {}, After::Absent}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"@p.act", "@a.bmp"}, 2, "", "tavrel-filter: @p.act: no such file\n"},
        {"a name after -- may start with a dash",
         {{"p.act", palette, After::Untouched}, {"-a.bmp", Image(kSmall), After::Filtered, kSmall}},
         {"--", "p.act", "-a.bmp"}, 0, "1 file(s) successfully filtered, 0 error(s).\n", ""},
        {"a dashed name without -- is read as options",
         {{"p.act", palette, After::Untouched}, {"-a.bmp", Image(kSmall), After::Untouched}},
         {"p.act", "-a.bmp"}, 2, "", "tavrel-filter: invalid option -- 'a'\n" + usageHint},
        {"unknown long option, nothing touched",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"--fast", "@p.act", "@a.bmp"}, 2, "", "tavrel-filter: unrecognized option '--fast'\n" + usageHint},
        {"an abbreviation that fits two options",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"@p.act", "@a.bmp", "--ver"}, 2, "",
         "tavrel-filter: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n" + usageHint},
        {"a value for an option that takes none",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"--dry=yes", "@p.act", "@a.bmp"}, 2, "",
         "tavrel-filter: option '--dry-run' doesn't allow an argument\n" + usageHint},
        {"an output folder missing at the end, short",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"@p.act", "@a.bmp", "-o"}, 2, "", "tavrel-filter: option requires an argument -- 'o'\n" + usageHint},
        {"an output folder missing at the end, long",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"@p.act", "@a.bmp", "--output"}, 2, "", "tavrel-filter: option '--output-dir' requires an argument\n" + usageHint},
        {"an empty output folder",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"--output-dir=", "@p.act", "@a.bmp"}, 2, "", "tavrel-filter: an empty name for the output folder\n" + usageHint},
        {"options anywhere before --, bundled, and a file named -v after it",
         {{"p.act", palette, After::Untouched}, {"-v", Image(kSmall), After::Filtered, kSmall},
          {"a.bmp", Image(kOther), After::Filtered, kOther}},
         {"p.act", "-qv", "a.bmp", "--", "-v"}, 0,
         "palette p.act: 256 colours (768-byte ACT)\n"
         "filtered a.bmp (replaced): 50% of its pixels matched the palette\n"
         "filtered -v (replaced): 50% of its pixels matched the palette\n", ""},
        {"no arguments", {}, {}, 2, "", "tavrel-filter: no palette given\n" + usageHint},
        {"a palette and no images",
         {{"p.act", palette, After::Untouched}},
         {"@p.act"}, 2, "", "tavrel-filter: no images given\n" + usageHint},
        {"only --", {}, {"--"}, 2, "", "tavrel-filter: no palette given\n" + usageHint},
        {"--version among the files runs nothing",
         {{"p.act", palette, After::Untouched}, {"a.bmp", Image(kSmall), After::Untouched}},
         {"@p.act", "@a.bmp", "--version"}, 0, "tavrel-filter " TAVREL_VERSION "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CreateFixtures(dir, c.fixtures);
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(InFolder(arg, dir));
        const Outcome outcome = RunFilter(args, dir.str());
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, InFolder(c.out, dir));
        EXPECT_EQ(outcome.err, InFolder(c.err, dir));
        ExpectFixturesAfterRun(dir, c.fixtures);
    }
}

TEST(TavrelFilter, HelpAndVersionPrintAndExitZero)
{
    TempDir dir;
    for (const char* option : {"--help", "-h", "--he"}) {
        SCOPED_TRACE(option);
        const Outcome help = RunFilter({option}, dir.str());
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("Usage: tavrel-filter [OPTION]... [--] PALETTE.act IMAGE.bmp...\n", 0), 0u) << help.out;
        for (const char* listed : {"-n, --dry-run", "-v, --verbose", "-q, --quiet", "-h, --help", "-V, --version"})
            EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
        EXPECT_EQ(help.err, "");
    }
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const Outcome version = RunFilter({option}, dir.str());
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "tavrel-filter " TAVREL_VERSION "\n");
        EXPECT_EQ(version.err, "");
    }
    EXPECT_TRUE(dir.names().empty());
}

#ifndef _WIN32
// A full disk is a file size limit here, which only POSIX systems give.
TEST(TavrelFilter, AWriteFailingAfterTheOpenEndsTheRunAtThatFile)
{
    TempDir dir;
    const BmpShape large{.width = 64, .height = 64};
    const std::vector<Fixture> fixtures = {
        {"p.act", GreyLevelPalette(), After::Untouched},
        {"missing.bmp", {}, After::Absent},
        {"a.bmp", Image(kSmall), After::Filtered, kSmall},
        {"b.bmp", Image(large), After::Untouched},  // Larger than the limit: its rewrite fails.
        {"c.bmp", Image(kOther), After::Untouched},  // Never reached.
    };
    CreateFixtures(dir, fixtures);
    ASSERT_GT(Image(large).size(), 4096u);
    const Outcome outcome = RunFilter({"p.act", "missing.bmp", "a.bmp", "b.bmp", "c.bmp"}, dir.str(), {.fileSize = 4096});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "tavrel-filter: cannot filter missing.bmp: no such file\n"
                           "tavrel-filter: Disk full while accessing " + dir.path("b.bmp") + ".\n");
    ExpectFixturesAfterRun(dir, fixtures);
}

// Allocation failures come from a preloaded library, which only the dynamic linkers of POSIX systems load.
TEST(TavrelFilter, RunningOutOfMemoryEndsTheRunAtThatFile)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer's runtime must be the first library loaded, before the failing one";
    TempDir dir;
    // Every allocation of half a piece or more fails, and the second file needs a whole one.
    const BmpShape large{.width = 1000, .height = 700};
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("a.bmp"), Image(kSmall));
    WriteBytes(dir.path("big.bmp"), Image(large));
    WriteBytes(dir.path("c.bmp"), Image(kOther));

    const Outcome outcome = RunFilter({"p.act", "a.bmp", "big.bmp", "c.bmp"}, dir.str(), {.failNewFrom = 512u << 10});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "tavrel-filter: Out of memory.\n");
    EXPECT_EQ(ReadBytes(dir.path("a.bmp")), Filtered(kSmall));
    EXPECT_TRUE(ReadBytes(dir.path("big.bmp")) == Image(large));
    EXPECT_EQ(ReadBytes(dir.path("c.bmp")), Image(kOther));
    EXPECT_EQ(dir.names().size(), 4u);
}

// A full standard output is /dev/full.
TEST(TavrelFilter, ASummaryThatCannotBeWrittenIsAFailure)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("a.bmp"), Image(kSmall));
    const Outcome outcome = RunFilter({"p.act", "a.bmp"}, dir.str(), {.stdoutFull = true});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tavrel-filter: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(ReadBytes(dir.path("a.bmp")), Filtered(kSmall));
}

// A vanished reader is SIGPIPE and EPIPE here.
// A reader that goes away after the first line, as `| head -n 1` does: the run goes on to the
// end, every file is filtered, and the lost output is a failure told on standard error.
TEST(TavrelFilter, AReaderThatGoesAwayDoesNotStopTheRun)
{
    TempDir dir;
    // Over a group's 64 MiB, so that it is put in place, and named, alone and first. The lines
    // of the small files after it fill the smallest pipe, so the run is still writing them when
    // the reader has gone, however fast it is.
    const BmpShape large{.width = 4800, .height = 4800};
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    WriteBytes(dir.path("big.bmp"), Image(large));
    ASSERT_GT(Image(large).size(), std::size_t{64} << 20);
    std::vector<std::string> arguments{"-v", "p.act", "big.bmp"};
    std::vector<std::string> names{"big.bmp", "p.act"};
    for (int k = 0; k < 300; ++k) {
        const std::string name = "small-" + std::to_string(1000 + k) + ".bmp";
        WriteBytes(dir.path(name), Image(kSmall));
        arguments.push_back(name);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
    FilterProcess run(arguments, dir.str(), {.stdoutTo = out[1]});
    ::close(out[1]);
    // The palette's line, then the first file's.
    std::string lines;
    char c = 0;
    while (std::count(lines.begin(), lines.end(), '\n') < 2 && ::read(out[0], &c, 1) == 1)
        lines += c;
    ::close(out[0]);
    const std::string first = lines.substr(lines.find('\n') + 1, lines.rfind('\n') - lines.find('\n') - 1);
    EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), "palette p.act: 256 colours (768-byte ACT)\n");
    const Outcome outcome = run.Wait();
    EXPECT_EQ(first, "filtered big.bmp (replaced): 50% of its pixels matched the palette");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tavrel-filter: cannot write to standard output: Broken pipe\n");
    EXPECT_TRUE(ReadBytes(dir.path("big.bmp")) == Filtered(large));
    for (std::size_t k = 3; k < arguments.size(); ++k)
        EXPECT_EQ(ReadBytes(dir.path(arguments[k])), Filtered(kSmall)) << arguments[k];
    EXPECT_EQ(dir.names(), names);
}

// The run is held still between lines with SIGSTOP.
// Each -v line is read as it comes, with the run stopped meanwhile, and the file it names
// must already hold its new content: in groups of small files, between them a large one.
TEST(TavrelFilter, AFileIsNamedAsFilteredOnlyOnceItsNewContentIsInPlace)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    const BmpShape large{.width = 2400, .height = 2400};
    std::vector<std::string> args{"-v", "p.act"};
    std::map<std::string, BmpShape> shapes;
    for (int k = 0; k < 300; ++k) {
        const std::string name = k == 150 ? "large.bmp" : "f" + std::to_string(k) + ".bmp";
        shapes[name] = k == 150 ? large : k % 2 ? kSmall : kOther;
        WriteBytes(dir.path(name), Image(shapes[name]));
        args.push_back(name);
    }
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    FilterProcess run(args, dir.str(), {.stdoutTo = out[1]});
    ::close(out[1]);
    std::string pending;
    std::vector<std::string> named, others;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        ::kill(run.pid(), SIGSTOP);
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.rfind("filtered ", 0) != 0 || line.size() < 20) {
                others.push_back(line);
                continue;
            }
            const std::string name = line.substr(9, line.find(" (replaced)") - 9);
            named.push_back(name);
            ASSERT_TRUE(shapes.count(name)) << line;
            EXPECT_TRUE(ReadBytes(dir.path(name)) == Filtered(shapes[name])) << name << " was named before it was filtered";
        }
        ::kill(run.pid(), SIGCONT);
    }
    ::close(out[0]);
    const Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(others, (std::vector<std::string>{"palette p.act: 256 colours (768-byte ACT)", "300 file(s) successfully filtered, 0 error(s)."}));
    ASSERT_EQ(named.size(), 300u);
    EXPECT_EQ(named[150], "large.bmp");
}

// flock, and a folder removed while files in it are open, which Windows refuses.
// While a large file is being rewritten (its hidden file is there), another program can
// neither take its lock nor pull its folder away unnoticed.
TEST(TavrelFilter, ALockOrARemovedFolderDuringTheRewrite)
{
    const BmpShape large{.width = 4000, .height = 3000};  // 36 MB.
    const Bytes original = Image(large);
    for (const bool removeFolder : {false, true}) {
        SCOPED_TRACE(removeFolder ? "the folder removed" : "a lock sought");
        TempDir dir;
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        std::filesystem::create_directory(dir.path("chosen"));
        WriteBytes(dir.path("chosen/x.bmp"), original);
        WriteBytes(dir.path("a.bmp"), Image(kSmall));
        FilterProcess run({"p.act", "chosen/x.bmp", "a.bmp"}, dir.str());
        bool saving = false;
        for (int waited = 0; waited < 10000 && !saving; ++waited) {
            std::error_code ignored;
            saving = std::filesystem::exists(dir.path("chosen"), ignored) &&
                     std::distance(std::filesystem::directory_iterator(dir.path("chosen"), ignored),
                                   std::filesystem::directory_iterator()) > 1;
            if (!saving)
                ::usleep(1000);
        }
        ASSERT_TRUE(saving) << "the hidden file never appeared";
        bool locked = false;
        if (removeFolder)
            std::filesystem::remove_all(dir.path("chosen"));
        else
            locked = LockingProcess(dir.path("chosen/x.bmp"), false).locked();
        const Outcome outcome = run.Wait();
        if (!removeFolder) {
            EXPECT_FALSE(locked) << "another process took the lock in the middle of the rewrite";
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(outcome.out, "2 file(s) successfully filtered, 0 error(s).\n");
            EXPECT_TRUE(ReadBytes(dir.path("chosen/x.bmp")) == Filtered(large));
            EXPECT_EQ(ReadBytes(dir.path("a.bmp")), Filtered(kSmall));
            continue;
        }
        // The name no longer leads to the file that was read: that file is one error, nothing
        // is put anywhere in its place, and the run goes on.
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "1 file(s) successfully filtered, 1 error(s).\n");
        EXPECT_EQ(outcome.err, "tavrel-filter: cannot filter chosen/x.bmp: changed while being filtered\n");
        EXPECT_EQ(ReadBytes(dir.path("a.bmp")), Filtered(kSmall));
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "p.act"}));
    }
}
#endif
