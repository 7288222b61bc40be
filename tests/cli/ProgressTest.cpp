// The progress line: on a terminal, once a run has taken a second, and never in a pipe or
// with --quiet. Each run here is held up by its own standard output, a pipe nobody reads for
// a while, so it lasts as long as the test wants without any clock in the assertions. The
// hold is timed from the moment the pipe is full, when the run has provably begun, so a slow
// start on a loaded machine cannot eat into it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

struct Seen {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs tavrel-filter with standard error on a terminal or a pipe, and reads its standard
// output only holdSeconds after the run has filled it.
Seen RunHeldUp(const std::vector<std::string>& args, const std::string& cwd, bool onTerminal, double holdSeconds)
{
    Seen seen;
    int errRead = -1, errWrite = -1, out[2];
    if (onTerminal) {
        winsize size{24, 100, 0, 0};
        if (::openpty(&errRead, &errWrite, nullptr, nullptr, &size) != 0)
            return seen;
    } else {
        int err[2];
        if (::pipe(err) != 0)
            return seen;
        errRead = err[0];
        errWrite = err[1];
    }
    if (::pipe(out) != 0)
        return seen;
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);  // Fills with fewer lines.
    std::vector<char*> argv{const_cast<char*>(TAVREL_FILTER_PATH), const_cast<char*>("--keep-none")};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(out[1], 1) < 0 || ::dup2(errWrite, 2) < 0 || ::chdir(cwd.c_str()) != 0)
            ::_exit(125);
        ::close(out[0]);
        ::close(errRead);
        ::alarm(60);
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    ::close(out[1]);
    ::close(errWrite);
    // Full means less room left than one more line needs: the run is blocked in its writing.
    const int capacity = ::fcntl(out[0], F_GETPIPE_SZ);
    for (int waited = 0, queued = 0; waited < 30000; waited += 5) {
        if (::ioctl(out[0], FIONREAD, &queued) == 0 && queued > capacity - 256)
            break;
        const timespec step{0, 5000000};
        ::nanosleep(&step, nullptr);
    }
    const timespec hold{static_cast<time_t>(holdSeconds), static_cast<long>((holdSeconds - static_cast<time_t>(holdSeconds)) * 1e9)};
    ::nanosleep(&hold, nullptr);

    pollfd ends[2] = {{out[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* into[2] = {&seen.out, &seen.err};
    int open = 2;
    while (open > 0 && ::poll(ends, 2, 30000) > 0) {
        for (int k = 0; k < 2; ++k) {
            if (ends[k].fd < 0 || ends[k].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(ends[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[k]->append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            // A terminal whose other side is closed everywhere answers EIO instead of an end.
            ::close(ends[k].fd);
            ends[k].fd = -1;
            --open;
        }
    }
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
        seen.status = WEXITSTATUS(status);
    for (const pollfd& end : ends)
        if (end.fd >= 0)
            ::close(end.fd);
    return seen;
}

}  // namespace

TEST(Progress, ShownOnATerminalOnceARunTakesASecondAndNeverElsewhere)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    const Bytes image = MakeBmp(BmpShape{.width = 2, .height = 2});
    // More than a group of 1,024 files, so that the lines of the first group hold the run up
    // while it is on the files after them.
    constexpr int kFiles = 1600;
    std::vector<std::string> names;
    for (int k = 0; k < kFiles; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "image-%04d-with-a-name-long-enough-to-fill-lines.bmp", k);
        names.push_back(name);
        WriteBytes(dir.path(name), image);
    }
    struct Case {
        const char* what;
        bool onTerminal;
        const char* option;
        bool shown;
    };
    const Case cases[] = {
        {"a terminal", true, "-v", true},
        {"a pipe", false, "-v", false},
        {"a terminal, quiet", true, "-vq", false},
    };
    const std::regex line("\r[0-9]+ of 1600 files, [0-9.]+ (B|KiB|MiB): image-[0-9]{4}-with-a-name-[^\r]*\x1B\\[K");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {c.option, "p.act"};
        args.insert(args.end(), names.begin(), names.end());
        const Seen seen = RunHeldUp(args, dir.str(), c.onTerminal, 1.5);
        EXPECT_EQ(seen.status, 0) << seen.err;
        ASSERT_GT(seen.out.size(), 2 * 8192u) << "too little output to hold the run up";
        EXPECT_NE(seen.out.find("filtered image-1599"), std::string::npos);
        if (c.shown) {
            EXPECT_TRUE(std::regex_search(seen.err, line)) << seen.err;
            // The last thing written is the line's erasure, so nothing else is left on the terminal.
            ASSERT_GE(seen.err.size(), 4u);
            EXPECT_EQ(seen.err.substr(seen.err.size() - 4), "\r\x1B[K");
            // It never wraps: each drawing fits in the terminal's 100 columns.
            for (std::size_t at = 0, next; at < seen.err.size(); at = next) {
                next = std::min(seen.err.find('\r', at + 1), seen.err.size());
                EXPECT_LE(next - at, 1u + 99u + 3u) << seen.err.substr(at, next - at);
            }
        } else {
            EXPECT_EQ(seen.err, "");
        }
    }
}

namespace {

// The columns a drawing of the line takes on the terminal, for the only characters these names
// hold: ASCII, one column each, and CJK ideographs (three bytes of UTF-8), two columns each.
// Anything else is counted as a failure.
std::size_t DrawnColumns(const std::string& drawing)
{
    std::size_t columns = 0;
    for (const char c : drawing) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            columns += 1;
        else if (byte >= 0xE4 && byte <= 0xE9)
            columns += 2;
        else if ((byte & 0xC0) != 0x80)
            ADD_FAILURE() << "a byte of no character these names hold: " << int(byte);
    }
    return columns;
}

}  // namespace

TEST(Progress, ALineOfDoubleWidthNamesFitsTheTerminalAndUsesIt)
{
    TempDir dir;
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    const Bytes image = MakeBmp(BmpShape{.width = 2, .height = 2});
    // 11 + 2 * 32 + 4 = 79 columns of name, but only 47 characters: with the counts before it,
    // more than the 99 columns the line may take, while a count of characters says it fits.
    std::string wide;
    for (int k = 0; k < 32; ++k)
        wide += "\xE7\x94\xBB";  // U+753B, a picture.
    constexpr int kFiles = 1600;
    std::vector<std::string> names;
    for (int k = 0; k < kFiles; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "image-%04d-", k);
        names.push_back(number + wide + ".bmp");
        WriteBytes(dir.path(names.back()), image);
    }
    std::vector<std::string> args = {"-v", "p.act"};
    args.insert(args.end(), names.begin(), names.end());
    const Seen seen = RunHeldUp(args, dir.str(), true, 1.5);
    EXPECT_EQ(seen.status, 0) << seen.err;
    ASSERT_GT(seen.out.size(), 2 * 8192u) << "too little output to hold the run up";
    int drawings = 0;
    for (std::size_t at = 0, next; at < seen.err.size(); at = next) {
        next = std::min(seen.err.find('\r', at + 1), seen.err.size());
        std::string drawing = seen.err.substr(at + 1, next - at - 1);
        ASSERT_GE(drawing.size(), 3u);
        ASSERT_EQ(drawing.substr(drawing.size() - 3), "\x1B[K");
        drawing.erase(drawing.size() - 3);
        if (drawing.empty())
            continue;  // The erasure at the end.
        SCOPED_TRACE(drawing);
        if (drawing.find(": ") == std::string::npos) {
            EXPECT_LE(DrawnColumns(drawing), 99u);
            continue;  // Drawn between files, with no name.
        }
        ++drawings;
        const std::size_t cut = drawing.find(": ...");
        ASSERT_NE(cut, std::string::npos) << "a name this long always has to be cut";
        EXPECT_NE(static_cast<unsigned char>(drawing[cut + 5]) & 0xC0, 0x80u) << "cut inside a character";
        EXPECT_EQ(drawing.substr(drawing.size() - 4), ".bmp");
        // One column is left free, so the line never wraps; a wide character that would not
        // fit in the last one but one leaves it empty too.
        EXPECT_LE(DrawnColumns(drawing), 99u);
        EXPECT_GE(DrawnColumns(drawing), 98u);
    }
    EXPECT_GT(drawings, 0) << "the line was never drawn with a name";
}
