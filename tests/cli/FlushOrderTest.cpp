// The order in which a real run of tavrel-filter makes its writes and names durable, read from
// strace: what a power loss may take is what was not flushed yet, so each name must follow the
// flush of what it names, each overwrite the flush of what undoes it, and each "filtered" line
// the flush of the folder it changed. Also Ctrl+C and SIGTERM delivered by strace right at the
// first overwrite of an in-place rewrite.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "RequiredSkip.h"
#include "RunFilter.h"
#include "Sanitizers.h"
#include "TestFiles.h"
#include "TreeState.h"

namespace {

const BmpShape kShape{.width = 1200, .height = 1000};  // 3.6 MB: several pieces.

// The first byte of each pixel is row + column + seed and the second is the row, both cut to 8
// bits, so row 300, column 5, seed 1 gives 306 mod 256 = 50; the third byte is always 250. A
// different seed in each test gives each test its own image.
Bytes Image(std::uint8_t seed)
{
    return MakeBmp(kShape, [seed](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row + column + seed), static_cast<std::uint8_t>(row), 250};
    });
}

// The bytes a successful run should leave in place of image, worked out by the test helpers with
// the same grey palette the runs are given.
Bytes Filtered(const Bytes& image)
{
    return FilteredBmp(image, kShape, GreyLevelPalette());
}

// std::system answers 0 only when the shell ran strace -V and it exited with 0; its output is
// thrown away.
bool HaveStrace()
{
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

// One system call as strace saw it: where it began and where it ended among the trace's lines
// (apart when another thread's call came in between), its arguments and what it answered.
struct Call {
    // The name strace wrote before the '(' or, for a delivered signal, the signal's name, such as
    // SIGINT.
    std::string name;
    // Everything between the '(' and the last ") = ", with the halves of an unfinished call joined
    // together.
    std::string args;
    // What follows ") = ": a number, a descriptor with its path, -1 with an error name, or ? when
    // the call never returned. It is empty when the line has no ") = ".
    std::string result;
    // Indexes of trace lines, not of calls. begin is the line that started the call and end the
    // line that gave its result; they differ only when another thread's line came in between.
    std::size_t begin = 0;
    std::size_t end = 0;

    // strace writes a failure as -1 and its error, and an unknown result as ?. An empty result
    // means no ") = " was found, and that also counts as not succeeded.
    bool Succeeded() const { return !result.empty() && result[0] != '-' && result[0] != '?'; }
    // The descriptor of the first argument, and the path strace gave for it (-y).
    int Fd() const { return std::atoi(args.c_str()); }
    // Takes the text between the first '<' and the next '>', where strace -y puts a descriptor's
    // path. The '<' must fall within the first 13 characters so that it belongs to the first
    // argument. For example, args 3</tmp/d>, "x.bmp", 0 give /tmp/d, and args with no early '<'
    // give an empty path.
    std::string FdPath() const
    {
        const std::size_t open = args.find('<');
        const std::size_t close = args.find('>', open);
        return open == std::string::npos || close == std::string::npos || open > 12 ? std::string() : args.substr(open + 1, close - open - 1);
    }
    // The descriptor a call returned: 5</tmp/d/x.bmp gives 5, since atoi stops at the '<'. A
    // result that is not a number gives 0.
    int ResultFd() const { return std::atoi(result.c_str()); }
    // A plain substring test, so callers add quotes or a closing '>' to tie the text to a whole
    // name or path.
    bool Names(const std::string& text) const { return args.find(text) != std::string::npos; }
};

// The calls of one strace -f -o file, in the order they ended, with each delivered signal kept as
// a call of its own. First, Last, Count and Before all work on indexes into calls().
class Trace {
public:
    // Reads the trace line by line. With -f, strace starts each line with the pid; it is cut off
    // here and used to pair an unfinished call with its resumed half. A whole line such as
    // fsync(3</tmp/d>) = 0 gives name fsync, args 3</tmp/d> and result 0, with begin and end both
    // on that line.
    explicit Trace(const std::string& path)
    {
        std::istringstream lines(ReadText(path));
        std::map<std::string, Call> unfinished;
        const std::regex pid(R"(^(\d+) +)");
        std::size_t at = 0;
        for (std::string line; std::getline(lines, line); ++at) {
            std::smatch match;
            std::string who;
            if (std::regex_search(line, match, pid)) {
                who = match[1];
                line = match.suffix();
            }
            // A line such as "--- SIGINT {...} ---" becomes a call named SIGINT, the word after
            // "--- ", so that searches can place the signal among the system calls.
            if (line.rfind("--- ", 0) == 0) {
                Call signal;
                signal.name = line.substr(4, line.find(' ', 4) - 4);
                signal.begin = signal.end = at;
                m_calls.push_back(signal);
                continue;
            }
            // End-of-process lines such as "+++ exited with 0 +++" are not calls and are skipped.
            if (line.rfind("+++ ", 0) == 0)
                continue;
            // A call cut off by another thread's line. Its name and the arguments so far are kept
            // under its pid until the matching "<... resumed>" line completes them; begin stays at
            // this line.
            if (const std::size_t cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
                Call call;
                call.name = line.substr(0, line.find('('));
                call.args = line.substr(call.name.size() + 1, cut - call.name.size() - 1);
                call.begin = at;
                unfinished[who] = call;
                continue;
            }
            Call call;
            std::string rest;
            if (line.rfind("<... ", 0) == 0) {
                // The resumed half continues the call kept for this pid; if none was kept, the map
                // makes an empty one.
                call = unfinished[who];
                // 8 is the length of "resumed>". What follows it is the rest of the arguments and
                // then, after the last ") = ", the result.
                rest = line.substr(line.find("resumed>") + 8);
                call.args += rest.substr(0, rest.rfind(") = ") == std::string::npos ? rest.size() : rest.rfind(") = "));
            } else {
                call.name = line.substr(0, line.find('('));
                call.begin = at;
                rest = line.substr(call.name.size() + 1);
                const std::size_t equals = rest.rfind(") = ");
                call.args = rest.substr(0, equals == std::string::npos ? rest.size() : equals);
            }
            // The last ") = " is taken, so a ") = " inside a quoted argument does not cut the
            // result short.
            const std::size_t equals = rest.rfind(") = ");
            if (equals != std::string::npos)
                call.result = rest.substr(equals + 4);
            // end is always the line that gave the result, so a resumed call spans from its
            // unfinished line to this one.
            call.end = at;
            m_calls.push_back(call);
        }
    }

    const std::vector<Call>& calls() const { return m_calls; }

    // The first call from index from on that matches, if any.
    std::optional<std::size_t> First(const std::function<bool(const Call&)>& matches, std::size_t from = 0) const
    {
        for (std::size_t k = from; k < m_calls.size(); ++k)
            if (matches(m_calls[k]))
                return k;
        return std::nullopt;
    }
    std::optional<std::size_t> Last(const std::function<bool(const Call&)>& matches) const
    {
        // Searches from the end; k-- > 0 lets the unsigned index stop after 0.
        for (std::size_t k = m_calls.size(); k-- > 0;)
            if (matches(m_calls[k]))
                return k;
        return std::nullopt;
    }
    std::size_t Count(const std::function<bool(const Call&)>& matches, std::size_t from, std::size_t to) const
    {
        // Counts matches in the half-open range [from, to), clipped to the calls there are.
        std::size_t count = 0;
        for (std::size_t k = from; k < to && k < m_calls.size(); ++k)
            count += matches(m_calls[k]);
        return count;
    }
    // Whether call a had ended before call b began.
    bool Before(std::size_t a, std::size_t b) const { return m_calls[a].end < m_calls[b].begin; }

private:
    std::vector<Call> m_calls;
};

// tavrel-filter run under strace in folder cwd, its calls that touch files traced into trace;
// inject, when given, is one strace injection.
Outcome RunTraced(const std::vector<std::string>& args, const std::string& cwd, const std::string& trace,
                  const std::vector<std::pair<std::string, std::string>>& environment, const std::string& inject = "")
{
    // -f follows every thread and child, and -qq drops attach and exit notices. -y adds each
    // descriptor's path in <...>, and -s 1000 keeps up to 1000 characters of each string. -o sends
    // the trace to a file, so the run's own stdout and stderr reach Outcome untouched. Only the
    // file calls listed are traced, and these are all that Trace and the matchers look for.
    std::vector<std::string> command = {"strace", "-f", "-qq", "-y", "-s", "1000", "-o", trace, "-e",
                                        "trace=openat,mkdir,mkdirat,linkat,renameat,renameat2,unlinkat,fsync,fdatasync,"
                                        "pwrite64,write,copy_file_range,ftruncate"};
    // An injection such as pwrite64:signal=INT:when=N or openat:error=EOPNOTSUPP:when=N acts on
    // the Nth call of that name; the signal test and the draft test use it.
    if (!inject.empty()) {
        command.push_back("-e");
        command.push_back("inject=" + inject);
    }
    command.push_back(TAVREL_FILTER_PATH);
    command.push_back("--keep-none");
    command.insert(command.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> traced = environment;
    // A sanitized build's leak check cannot run in a traced process; the untraced runs have it.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    traced.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    // The shell moves into cwd and then execs strace with the command as "$@". The "sh" after the
    // program becomes $0, so strace is the first word of "$@".
    const std::string program = "cd '" + cwd + "' && exec \"$@\"";
    std::vector<std::string> shell = {"sh", "-c", program, "sh"};
    shell.insert(shell.end(), command.begin(), command.end());
    return RunCommand(shell, traced);
}


// A successful fsync or fdatasync of a descriptor whose path strace gave as path. Because it
// matches by path, it finds the flush of a file or folder whatever descriptor was used.
auto FsyncOf(const std::string& path)
{
    return [path](const Call& c) { return (c.name == "fsync" || c.name == "fdatasync") && c.FdPath() == path && c.Succeeded(); };
}
// Matches by descriptor number, which a later open may reuse once the first is closed; callers
// therefore search only from the call that opened or used it.
auto FsyncOfFd(int fd)
{
    return [fd](const Call& c) { return (c.name == "fsync" || c.name == "fdatasync") && c.Fd() == fd && c.Succeeded(); };
}
auto WriteTo(const std::string& path)
{
    // A successful write or pwrite64 through a descriptor of path, that is, the file's content
    // being changed.
    return [path](const Call& c) { return (c.name == "pwrite64" || c.name == "write") && c.FdPath() == path && c.Succeeded(); };
}
auto LineSaying(const std::string& text)
{
    // A write to descriptor 1, the run's standard output, that contains text: the moment a result
    // line was told.
    return [text](const Call& c) { return c.name == "write" && c.Fd() == 1 && c.Names(text); };
}
// A write of a backup's record that says state, and "writing" in its change time or not.
auto RecordWrite(const char* state, std::optional<bool> writing = std::nullopt)
{
    // Matches the record's text from its start. strace shows a newline as backslash and n, so the
    // pattern carries that pair. With writing unset, either form matches; true requires "changed
    // writing" in the text and false forbids it.
    return [state, writing](const Call& c) {
        return c.name == "pwrite64" && c.Names(std::string("\"tavrel backup 1\\nstate ") + state) &&
               (!writing || c.Names("\\nchanged writing") == *writing) && c.Succeeded();
    };
}

}  // namespace

TEST(FlushOrder, AReplacementIsFlushedBeforeItsRenameAndItsFolderAfterBeforeItIsReported)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so the run's system calls cannot be seen");
    struct Case {
        const char* what;
        bool copy;  // -o DIR: the copy is made in DIR, the image only read.
    };
    // Runs twice, once replacing x.bmp itself and once writing a copy into out. folder is where
    // the new x.bmp gets its name, so every name and flush is looked for there.
    for (const Case& c : {Case{"the image replaced", false}, Case{"a copy in -o DIR", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string out = dir.path("out"), folder = c.copy ? out : dir.str();
        std::filesystem::create_directory(out);
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        WriteBytes(dir.path("x.bmp"), Image(1));
        std::vector<std::string> args = {"-v", dir.path("p.act"), dir.path("x.bmp")};
        if (c.copy)
            args.insert(args.begin(), {"-o", out});
        // XDG_CACHE_HOME points into the temporary folder, so the cache the run uses is made
        // there.
        const Outcome outcome = RunTraced(args, dir.str(), dir.path("trace"), {{"XDG_CACHE_HOME", dir.path("cache")}});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string line = c.copy ? "filtered " + dir.path("x.bmp") + " to " + out + "/x.bmp (new)"
                                        : "filtered " + dir.path("x.bmp") + " (replaced)";
        // With -v the first line of stdout is something else, so the file's line is compared from
        // the start of the second line, for the length of the expected text.
        EXPECT_EQ(outcome.out.substr(outcome.out.find('\n') + 1, line.size()), line);
        EXPECT_TRUE(ReadBytes(folder + "/x.bmp") == Filtered(Image(1)));
        // Only these names may remain, so no hidden file is left in the folder the name was given
        // in.
        const std::vector<std::string> left =
            c.copy ? std::vector<std::string>{"x.bmp"} : std::vector<std::string>{"out", "p.act", "trace", "x.bmp"};
        EXPECT_EQ(NamesIn(folder), left);

        const Trace trace(dir.path("trace"));
        // The hidden file is the successful openat with O_CREAT in folder of a name starting
        // ".x.bmp.tavrel-"; the quote before the dot ties the match to the start of a name.
        const auto made = trace.First([&](const Call& call) {
            return call.name == "openat" && call.FdPath() == folder && call.Names("\".x.bmp.tavrel-") && call.Names("O_CREAT") &&
                   call.Succeeded();
        });
        ASSERT_TRUE(made) << "no hidden file was made in " << folder;
        const Call& hidden = trace.calls()[*made];
        // The name runs from after the opening quote to the closing one. For example, args 3</d>,
        // ".x.bmp.tavrel-SUFFIX", O_RDWR|O_CREAT give hiddenPath /d/.x.bmp.tavrel-SUFFIX.
        const std::string hiddenName = hidden.args.substr(hidden.args.find("\".x.bmp.tavrel-") + 1);
        const std::string hiddenPath = folder + "/" + hiddenName.substr(0, hiddenName.find('"'));
        // Last rather than first, because all of the content must be written before the flush, so
        // the final write is the one compared.
        const auto written = trace.Last(WriteTo(hiddenPath));
        // The flush is looked for only from the openat on, since its descriptor number may have
        // served other files before.
        const auto flushed = trace.First(FsyncOfFd(hidden.ResultFd()), *made);
        // The name is given by a rename or a link in folder onto "x.bmp"; any of the three calls
        // counts.
        const auto named = trace.First([&](const Call& call) {
            return (call.name == "renameat" || call.name == "renameat2" || call.name == "linkat") && call.FdPath() == folder &&
                   call.Names("\"x.bmp\"") && call.Succeeded();
        });
        ASSERT_TRUE(written && flushed && named) << "the hidden file was not written, flushed and named";
        // Searched from the naming on, since only a folder flush after it can carry the new entry.
        const auto folderFlushed = trace.First(FsyncOf(folder), *named);
        const auto told = trace.First(LineSaying(line));
        ASSERT_TRUE(folderFlushed) << "the folder was not flushed after the name was given";
        ASSERT_TRUE(told) << "the run said nothing of the file";
        EXPECT_TRUE(trace.Before(*written, *flushed)) << "content written after the flush";
        EXPECT_TRUE(trace.Before(*flushed, *named)) << "renamed before its content was on disk";
        EXPECT_TRUE(trace.Before(*folderFlushed, *told)) << "reported filtered before its name was on disk";
    }
}

// The first run ever, with the cache folder itself missing: every folder made has its entry
// flushed in the folder above it, the record is whole on disk before it has its name, the
// backup and the record's "writing" are on disk before the first byte of the image changes, the
// record's new change time follows the image's flush, and the backup folder is flushed after
// the backup and record are removed, before the file is reported.
TEST(FlushOrder, AnInPlaceRewriteMakesItsBackupDurableFirstAndItsRemovalBeforeItIsReported)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so the run's system calls cannot be seen");
    // Runs once with home/cache missing, so the run makes cache and tavrel under it, and once with
    // cache there, so only tavrel is made.
    for (const bool cacheMissing : {true, false}) {
        SCOPED_TRACE(cacheMissing ? "the cache folder missing" : "the cache folder there, the backup folder missing");
        TempDir dir;
        const std::string x = dir.path("x.bmp"), home = dir.path("home"), cache = home + "/cache", backups = cache + "/tavrel";
        std::filesystem::create_directory(home);
        if (!cacheMissing)
            std::filesystem::create_directory(cache);
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        WriteBytes(x, Image(2));
        // y.bmp is a second name for x.bmp's data. The run is expected to report "(in place)"
        // here, and y.bmp shows the result through that other name.
        std::filesystem::create_hard_link(x, dir.path("y.bmp"));
        const Outcome outcome = RunTraced({"-v", dir.path("p.act"), x}, dir.str(), dir.path("trace"), {{"XDG_CACHE_HOME", cache}});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string line = "filtered " + x + " (in place)";
        EXPECT_EQ(outcome.out.substr(outcome.out.find('\n') + 1, line.size()), line);
        EXPECT_TRUE(ReadBytes(dir.path("y.bmp")) == Filtered(Image(2)));
        // An empty backup folder after success shows that the backup and its record were removed.
        EXPECT_EQ(NamesIn(backups), std::vector<std::string>{});

        const Trace trace(dir.path("trace"));
        // The checks below are made against this call: the first changed byte of the image.
        const auto firstOverwrite = trace.First(WriteTo(x));
        ASSERT_TRUE(firstOverwrite) << "the image was never written";
        // The folders made, each with its entry flushed before the image is touched.
        const auto cacheMade = trace.First([&](const Call& c) { return c.name == "mkdir" && c.Names("\"" + cache + "\"") && c.Succeeded(); });
        // The cache folder is made by an absolute mkdir, and tavrel by mkdirat relative to the
        // cache folder's descriptor.
        const auto backupsMade = trace.First([&](const Call& c) {
            return c.name == "mkdirat" && c.FdPath() == cache && c.Names("\"tavrel\"") && c.Succeeded();
        });
        // The mkdir of the cache folder must appear exactly when it was missing, and not when it
        // was already there.
        ASSERT_EQ(cacheMade.has_value(), cacheMissing);
        ASSERT_TRUE(backupsMade) << "the backup folder was not made";
        // A new folder's entry lives in its parent. So making tavrel must be followed by a flush
        // of cache, and making cache by a flush of home, each before the image is touched.
        const auto cacheFlushed = trace.First(FsyncOf(cache), *backupsMade);
        ASSERT_TRUE(cacheFlushed) << "the backup folder's entry was never flushed in " << cache;
        EXPECT_TRUE(trace.Before(*cacheFlushed, *firstOverwrite)) << "the image was touched before the backup folder's entry was on disk";
        if (cacheMissing) {
            const auto homeFlushed = trace.First(FsyncOf(home), *cacheMade);
            ASSERT_TRUE(homeFlushed) << "the cache folder's entry was never flushed in " << home;
            EXPECT_TRUE(trace.Before(*homeFlushed, *firstOverwrite)) << "the image was touched before the cache folder's entry was on disk";
        }

        // The record: written whole and flushed before it is named, in the backup folder.
        const auto copying = trace.First(RecordWrite("copying"));
        ASSERT_TRUE(copying) << "no record was written";
        // The record's descriptor is the one its first text went through; every later record flush
        // is matched by that number, from that write on.
        const int record = trace.calls()[*copying].Fd();
        const auto recordFlushed = trace.First(FsyncOfFd(record), *copying);
        // The record is named by a link or a rename into the backup folder. backups followed by
        // '>' matches the target folder's descriptor path exactly, and the quote after .record
        // matches the end of the name.
        const auto recordNamed = trace.First([&](const Call& c) {
            return (c.name == "linkat" || c.name == "renameat2" || c.name == "renameat") && c.Names(backups + ">") &&
                   c.Names(".record\"") && c.Succeeded();
        });
        ASSERT_TRUE(recordFlushed && recordNamed) << "the record was not flushed and named";
        EXPECT_TRUE(trace.Before(*recordFlushed, *recordNamed)) << "the record was named before its text was on disk";
        // No openat ever uses a .record name, so the record can only get its name through the link
        // or rename above, after its text is on disk.
        EXPECT_EQ(trace.Count([&](const Call& c) { return c.name == "openat" && c.FdPath() == backups && c.Names(".record\""); }, 0,
                              trace.calls().size()),
                  0u)
            << "a record was made under its name, empty";

        // The backup, then "complete" and "writing", each on disk before the first overwrite.
        const auto backupMade = trace.First([&](const Call& c) {
            // The backup is the exclusive create in the backup folder that is not the record.
            return c.name == "openat" && c.FdPath() == backups && c.Names("O_EXCL") && !c.Names(".record\"") && c.Succeeded();
        });
        ASSERT_TRUE(backupMade) << "no backup was made";
        EXPECT_TRUE(trace.Before(*recordNamed, *backupMade)) << "the backup had its name before its record did";
        const int backup = trace.calls()[*backupMade].ResultFd();
        // The backup's descriptor appears as a later argument of copy_file_range, after ", ", in
        // the copy that fills it. The trailing '<' keeps 5 from matching 50.
        const auto copied = trace.First([&](const Call& c) { return c.name == "copy_file_range" && c.Names(", " + std::to_string(backup) + "<"); });
        const auto backupFlushed = trace.First(FsyncOfFd(backup), *backupMade);
        ASSERT_TRUE(copied && backupFlushed) << "the backup was not copied and flushed";
        // The record says complete without writing first, then complete with writing. Each must be
        // flushed, and writing may only be written after complete is on disk.
        const auto complete = trace.First(RecordWrite("complete", false));
        const auto writing = trace.First(RecordWrite("complete", true));
        ASSERT_TRUE(complete && writing) << "the record never said complete and then writing";
        const auto completeFlushed = trace.First(FsyncOfFd(record), *complete);
        const auto writingFlushed = trace.First(FsyncOfFd(record), *writing);
        ASSERT_TRUE(completeFlushed && writingFlushed);
        EXPECT_TRUE(trace.Before(*copied, *backupFlushed));
        EXPECT_TRUE(trace.Before(*backupFlushed, *complete)) << "the record said complete before the backup was on disk";
        EXPECT_TRUE(trace.Before(*completeFlushed, *writing));
        // The backup's name is in the backup folder, so a flush of that folder after the backup
        // was made must also come before the image is touched.
        const auto folderFlushed = trace.First(FsyncOf(backups), *backupMade);
        ASSERT_TRUE(folderFlushed) << "the backup's name was never flushed";
        EXPECT_TRUE(trace.Before(*folderFlushed, *firstOverwrite)) << "the image was touched before the backup's name was on disk";
        EXPECT_TRUE(trace.Before(*writingFlushed, *firstOverwrite)) << "the image was touched before the record said writing on disk";

        // The new change time only once the image is on disk; then the removal, flushed.
        const auto imageFlushed = trace.First(FsyncOf(x), *firstOverwrite);
        ASSERT_TRUE(imageFlushed) << "the image was never flushed";
        // Between the record saying writing and the image's flush, no record write may drop
        // writing, since that would record a new change time before the new bytes are durable.
        EXPECT_EQ(trace.Count(RecordWrite("complete", false), *writing, *imageFlushed), 0u)
            << "a change time went into the record while the image was not on disk";
        // Removals in the backup folder are told apart by the .record name. The backup must go
        // only after the image is on disk, and the record after the backup.
        const auto removedBackup = trace.First([&](const Call& c) {
            return c.name == "unlinkat" && c.FdPath() == backups && !c.Names(".record\"") && c.Succeeded();
        });
        const auto removedRecord = trace.First([&](const Call& c) {
            return c.name == "unlinkat" && c.FdPath() == backups && c.Names(".record\"") && c.Succeeded();
        });
        ASSERT_TRUE(removedBackup && removedRecord) << "the backup and its record were not removed";
        EXPECT_TRUE(trace.Before(*imageFlushed, *removedBackup));
        EXPECT_TRUE(trace.Before(*removedBackup, *removedRecord)) << "the record went before its backup";
        // The removal counts as durable only once the backup folder is flushed after the record's
        // unlinkat, and that flush must come before the result line.
        const auto removalFlushed = trace.First(FsyncOf(backups), *removedRecord);
        const auto told = trace.First(LineSaying(line));
        ASSERT_TRUE(removalFlushed) << "the backup folder was not flushed after the removal";
        ASSERT_TRUE(told);
        EXPECT_TRUE(trace.Before(*removalFlushed, *told)) << "reported filtered before the removal was on disk";
    }
}

// A batch of in-place rewrites: each file's backup and "writing" on disk before its own first
// overwrite, and one flush of the backup folder after all of the group's removals.
TEST(FlushOrder, ABatchInPlaceFlushesTheBackupFolderOnceForTheGroupAfterItsRemovals)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so the run's system calls cannot be seen");
    TempDir dir;
    const std::string cache = dir.path("cache"), backups = cache + "/tavrel";
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    // 64x64 images keep the run small. Each row's first byte is row times (k + 1) in 8 bits, so
    // row 100 of c.bmp gives 300 mod 256 = 44 and the three files differ.
    const BmpShape small{.width = 64, .height = 64};
    const std::vector<std::string> names = {"a.bmp", "b.bmp", "c.bmp"};
    std::vector<std::string> args = {"-v", dir.path("p.act")};
    for (std::size_t k = 0; k < names.size(); ++k) {
        WriteBytes(dir.path(names[k]), MakeBmp(small, [k](std::uint32_t row, std::uint32_t) {
                       return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(row * (k + 1)), 40, 250};
                   }));
        // Each file gets a second name too, as in the single in-place test, so every file goes the
        // in-place way.
        std::filesystem::create_hard_link(dir.path(names[k]), dir.path("link-" + names[k]));
        args.push_back(dir.path(names[k]));
    }
    const Outcome outcome = RunTraced(args, dir.str(), dir.path("trace"), {{"XDG_CACHE_HOME", cache}});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(NamesIn(backups), std::vector<std::string>{});
    const Trace trace(dir.path("trace"));
    // firstLine starts past the end and drops to the first result line of any of the three files.
    // lastRemoval becomes the last successful unlinkat in the backup folder.
    std::size_t lastRemoval = 0, firstLine = trace.calls().size();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.path(name);
        const auto overwrite = trace.First(WriteTo(path));
        ASSERT_TRUE(overwrite);
        // With several records in the batch, the one for this file is taken to be the last writing
        // record begun before this file's first overwrite.
        const auto writing = trace.Last([&](const Call& c) { return RecordWrite("complete", true)(c) && c.begin < trace.calls()[*overwrite].begin; });
        ASSERT_TRUE(writing) << "the record never said writing before the first overwrite";
        const auto flushed = trace.First(FsyncOfFd(trace.calls()[*writing].Fd()), *writing);
        ASSERT_TRUE(flushed);
        EXPECT_TRUE(trace.Before(*flushed, *overwrite)) << "overwritten before the record said writing on disk";
        const auto told = trace.First(LineSaying("filtered " + path + " (in place)"));
        ASSERT_TRUE(told);
        firstLine = std::min(firstLine, *told);
    }
    for (std::size_t k = 0; k < trace.calls().size(); ++k)
        if (const Call& c = trace.calls()[k]; c.name == "unlinkat" && c.FdPath() == backups && c.Succeeded())
            lastRemoval = k;
    ASSERT_GT(lastRemoval, 0u) << "no backup was removed";
    // Six removals, a backup and a record for each of the three files, must all come before the
    // first file is reported.
    EXPECT_EQ(trace.Count([&](const Call& c) { return c.name == "unlinkat" && c.FdPath() == backups && c.Succeeded(); }, 0, firstLine), 6u)
        << "not every backup and record was removed before the first file was reported";
    const auto removalFlushed = trace.First(FsyncOf(backups), lastRemoval);
    ASSERT_TRUE(removalFlushed) << "the backup folder was not flushed after the group's removals";
    EXPECT_TRUE(trace.Before(*removalFlushed, firstLine)) << "reported filtered before the removals were on disk";
    const auto firstRemoval = trace.First([&](const Call& c) { return c.name == "unlinkat" && c.FdPath() == backups; });
    // Exactly one flush of the backup folder lies between the first removal and the first result
    // line: one flush for the whole group, not one per file.
    EXPECT_EQ(trace.Count(FsyncOf(backups), *firstRemoval, firstLine), 1u) << "the backup folder was not flushed once for the group";
}

// Ctrl+C and SIGTERM delivered at the first overwrite of the image, which goes in before the
// handler runs: the file gets its original bytes back from the backup, nothing is left, and
// the process ends as the signal says.
TEST(FlushOrder, CtrlCOrSigtermAtTheFirstOverwriteOfAnInPlaceRewriteLeavesTheOriginal)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so no signal can be placed at a chosen system call");
    TempDir probe;
    // Which pwrite64 of the run is the image's first: the same files, traced without a signal.
    std::size_t ordinal = 0;
    {
        const std::string x = probe.path("x.bmp");
        WriteBytes(probe.path("p.act"), GreyLevelPalette());
        WriteBytes(x, Image(3));
        std::filesystem::create_hard_link(x, probe.path("y.bmp"));
        const Outcome outcome = RunTraced({probe.path("p.act"), x}, probe.str(), probe.path("trace"), {{"XDG_CACHE_HOME", probe.path("cache")}});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Trace trace(probe.path("trace"));
        // ordinal counts every pwrite64 of the probe run up to and including the first one to
        // x.bmp, as strace's when= counts them. This assumes the signalled run makes the same
        // pwrite64 calls as the probe up to that point.
        for (const Call& c : trace.calls()) {
            if (c.name != "pwrite64")
                continue;
            ++ordinal;
            if (c.FdPath() == x)
                break;
        }
        ASSERT_TRUE(trace.First(WriteTo(x))) << "the image was never written in place";
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string name = signal == SIGINT ? "INT" : "TERM";
        SCOPED_TRACE("SIG" + name);
        TempDir dir;
        const std::string x = dir.path("x.bmp"), cache = dir.path("cache");
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        WriteBytes(x, Image(3));
        std::filesystem::create_hard_link(x, dir.path("y.bmp"));
        const Outcome outcome = RunTraced({dir.path("p.act"), x}, dir.str(), dir.path("trace"), {{"XDG_CACHE_HOME", cache}},
                                          "pwrite64:signal=" + name + ":when=" + std::to_string(ordinal));
        // 128 plus the signal number is the status expected when a process ends by that signal:
        // 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(outcome.status, 128 + signal) << outcome.err;
        EXPECT_TRUE(ReadBytes(x) == Image(3)) << "the file did not get its original bytes back";
        EXPECT_EQ(NamesIn(cache + "/tavrel"), std::vector<std::string>{}) << "the backup was left";
        // The folder holds only what the test made plus the trace, so no hidden file is left over.
        EXPECT_EQ(NamesIn(dir.str()), (std::vector<std::string>{"cache", "p.act", "trace", "x.bmp", "y.bmp"}));
        // The case happened: the image's first piece went in, then the signal came, then the
        // backup was written back over it.
        const Trace trace(dir.path("trace"));
        const auto overwrite = trace.First(WriteTo(x));
        ASSERT_TRUE(overwrite) << "the image was never written";
        // The signal is the call named SIGINT or SIGTERM taken from the "--- SIG... ---" lines,
        // searched from the first overwrite on.
        const auto came = trace.First([&](const Call& c) { return c.name == "SIG" + name; }, *overwrite);
        ASSERT_TRUE(came) << "the signal was not delivered after the first overwrite";
        // No other write to x.bmp lies between the first overwrite and the signal, so the signal
        // really came at the first piece.
        EXPECT_EQ(trace.Count(WriteTo(x), *overwrite + 1, *came), 0u) << "the signal came later than the first overwrite";
        // The original may come back through copy_file_range into x.bmp (x.bmp's path followed by
        // '>') or through a plain write; either one after the signal counts.
        const auto restored = trace.First([&](const Call& c) {
            return (c.name == "copy_file_range" && c.Names(x + ">") && c.Succeeded()) || WriteTo(x)(c);
        }, *came);
        ASSERT_TRUE(restored) << "nothing was written back after the signal";
        EXPECT_TRUE(trace.First(FsyncOf(x), *restored)) << "the written-back original was not flushed";
    }
}

// Where the file system makes no file without a name (no O_TMPFILE), or no /proc is there to
// link one from, the record is written as a draft, flushed, and only then renamed to its name,
// never over another file's.
TEST(FlushOrder, WithoutAFileWithoutANameTheRecordIsADraftRenamedOnceItIsOnDisk)
{
    if (!HaveStrace())
        SKIP_WHERE_NOT_ALLOWED("strace is not installed, so no failure can be placed at a chosen system call");
    TempDir probe;
    // Which openat of the run makes the record without a name: the same files, traced as they are.
    std::size_t ordinal = 0;
    {
        const std::string x = probe.path("x.bmp");
        WriteBytes(probe.path("p.act"), GreyLevelPalette());
        WriteBytes(x, Image(4));
        std::filesystem::create_hard_link(x, probe.path("y.bmp"));
        ASSERT_EQ(RunTraced({probe.path("p.act"), x}, probe.str(), probe.path("trace"), {{"XDG_CACHE_HOME", probe.path("cache")}}).status, 0);
        bool found = false;
        // Held, so that the calls outlive the loop that walks them.
        const Trace traced(probe.path("trace"));
        // The probe counts openat calls up to the one with O_TMPFILE, which makes the record
        // without a name; the first case's when= needs that count.
        for (const Call& c : traced.calls()) {
            if (c.name != "openat")
                continue;
            ++ordinal;
            // The assignment leaves found true only when the loop stops at such a call.
            if ((found = c.Names("O_TMPFILE")))
                break;
        }
        ASSERT_TRUE(found) << "the record was not made without a name here";
    }
    struct Case {
        const char* what;
        std::string inject;
    };
    // One case makes that very openat fail with EOPNOTSUPP. The other fails the run's first linkat
    // with ENOENT, as linking from a missing /proc would.
    const Case cases[] = {
        {"no file without a name", "openat:error=EOPNOTSUPP:when=" + std::to_string(ordinal)},
        {"no /proc to link from", "linkat:error=ENOENT:when=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string x = dir.path("x.bmp"), backups = dir.path("cache") + "/tavrel";
        WriteBytes(dir.path("p.act"), GreyLevelPalette());
        WriteBytes(x, Image(4));
        std::filesystem::create_hard_link(x, dir.path("y.bmp"));
        const Outcome outcome = RunTraced({"-v", dir.path("p.act"), x}, dir.str(), dir.path("trace"), {{"XDG_CACHE_HOME", dir.path("cache")}}, c.inject);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // Both failures are handled quietly: the run succeeds and writes nothing to stderr.
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(ReadBytes(dir.path("y.bmp")) == Filtered(Image(4)));
        EXPECT_EQ(NamesIn(backups), std::vector<std::string>{});

        const Trace trace(dir.path("trace"));
        // strace marks an injected result with (INJECTED). The draft is looked for only after it,
        // so only what the run did in answer to the failure is checked.
        const auto refused = trace.First([](const Call& call) { return call.result.find("(INJECTED)") != std::string::npos; });
        ASSERT_TRUE(refused) << "the failure was not injected";
        const auto made = trace.First([&](const Call& call) {
            // The draft is an exclusive create in the backup folder of a name ending in .draft.
            return call.name == "openat" && call.FdPath() == backups && call.Names(".draft\"") && call.Names("O_EXCL") && call.Succeeded();
        }, *refused);
        ASSERT_TRUE(made) << "no draft was made";
        const int draft = trace.calls()[*made].ResultFd();
        // Its text is the copying record, written through the draft's own descriptor.
        const auto written = trace.First([&](const Call& call) { return RecordWrite("copying")(call) && call.Fd() == draft; }, *made);
        ASSERT_TRUE(written) << "the draft was not written";
        const auto flushed = trace.First(FsyncOfFd(draft), *written);
        // RENAME_NOREPLACE makes the rename fail rather than replace an existing .record, so the
        // draft never takes another file's name.
        const auto named = trace.First([&](const Call& call) {
            return call.name == "renameat2" && call.Names(".draft\"") && call.Names(".record\"") && call.Names("RENAME_NOREPLACE") && call.Succeeded();
        }, *made);
        ASSERT_TRUE(flushed && named) << "the draft was not flushed and renamed without replacing";
        EXPECT_TRUE(trace.Before(*flushed, *named)) << "the draft was named before its text was on disk";
        // The backup is the other exclusive create after the draft, and it must come after the
        // record is named.
        const auto backupMade = trace.First([&](const Call& call) {
            return call.name == "openat" && call.FdPath() == backups && call.Names("O_EXCL") && !call.Names(".draft\"") && call.Succeeded();
        }, *made);
        ASSERT_TRUE(backupMade);
        EXPECT_TRUE(trace.Before(*named, *backupMade)) << "the backup had its name before its record did";
    }
}
