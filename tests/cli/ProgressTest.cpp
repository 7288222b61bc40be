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
    std::vector<char*> argv{const_cast<char*>(TAVREL_FILTER_PATH)};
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
