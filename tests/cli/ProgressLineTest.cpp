// The progress line's timing, on a real terminal but by a clock the test sets: no line at all
// for a run that ends within its first second, the first drawing once a second has gone, and
// at most one redrawing in each fifth of a second after it. The tests of the whole program see
// the line only in runs held up for longer than that.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "ProgressLine.h"

namespace {

double g_now = 0;

double TestClock()
{
    return g_now;
}

// A terminal of 100 columns that passes bytes through unchanged, and everything written to it.
class Terminal {
public:
    Terminal()
    {
        winsize size{24, 100, 0, 0};
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, &size) != 0)
            return;
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    bool Opened() const { return m_master >= 0 && m_slave >= 0; }
    int Fd() const { return m_slave; }

    // What reached the terminal since the last call: a mark written after it shows where it ends,
    // so that nothing depends on how soon the terminal passes bytes on.
    std::string Written()
    {
        static const std::string kMark = "<mark>";
        if (::write(m_slave, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size()))
            return "(the mark could not be written)";
        std::string seen;
        while (seen.size() < kMark.size() || seen.compare(seen.size() - kMark.size(), kMark.size(), kMark) != 0) {
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0)
                return seen + "(the mark never came)";
            char buffer[4096];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0)
                return seen + "(the terminal closed)";
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        return seen.substr(0, seen.size() - kMark.size());
    }

private:
    int m_master = -1;
    int m_slave = -1;
};

const char kFirstDrawing[] = "\r3 of 10 files, 1.5 KiB: photos/a.bmp\x1B[K";
const char kErasure[] = "\r\x1B[K";

}  // namespace

TEST(ProgressLineTiming, ARunWithinItsFirstSecondShowsNothingAndALongerOneShowsTheLine)
{
    Terminal terminal;
    ASSERT_TRUE(terminal.Opened()) << "no pseudo terminal";
    struct Case {
        const char* what;
        double lastShow;  // Seconds after the start of the last call to Show.
        std::string expected;
    };
    // Times that binary fractions hold exactly, so that the threshold is met or missed as written.
    const Case cases[] = {
        {"ended at once", 0.0, ""},
        {"ended just within the first second", 0.9990234375, ""},
        {"ended exactly at one second", 1.0, std::string(kFirstDrawing) + kErasure},
        {"ended after two seconds", 2.0, std::string(kFirstDrawing) + kErasure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_now = 1000;
        ProgressLine line(terminal.Fd(), true, TestClock);
        // Shown as a run shows it: after each piece, up to the last, then cleared at its end.
        for (const double at : {0.0, 0.5, 0.75, c.lastShow}) {
            if (at > c.lastShow)
                continue;
            g_now = 1000 + at;
            line.Show(3, 10, 1536, "photos/a.bmp");
        }
        line.Clear();
        EXPECT_EQ(terminal.Written(), c.expected);
    }
}

TEST(ProgressLineTiming, OnceShownTheLineIsRedrawnAtMostEveryFifthOfASecond)
{
    Terminal terminal;
    ASSERT_TRUE(terminal.Opened()) << "no pseudo terminal";
    g_now = 50;
    ProgressLine line(terminal.Fd(), true, TestClock);
    struct Step {
        double at;
        std::size_t done;
        std::string expected;
    };
    const Step steps[] = {
        {0.5, 1, ""},
        {1.0, 2, "\r2 of 4 files, 20 B: b.bmp\x1B[K"},
        {1.125, 3, ""},
        {1.1875, 3, ""},
        {1.25, 3, "\r3 of 4 files, 20 B: b.bmp\x1B[K"},
        {1.375, 4, ""},
        {1.5, 4, "\r4 of 4 files, 20 B: b.bmp\x1B[K"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        g_now = 50 + step.at;
        line.Show(step.done, 4, 20, "b.bmp");
        EXPECT_EQ(terminal.Written(), step.expected);
    }
    line.Clear();
    EXPECT_EQ(terminal.Written(), kErasure);
    // Cleared, it is not erased twice.
    line.Clear();
    EXPECT_EQ(terminal.Written(), "");
}

TEST(ProgressLineTiming, NothingLongAfterTheFirstSecondWhenQuietOrNotOnATerminal)
{
    Terminal terminal;
    ASSERT_TRUE(terminal.Opened()) << "no pseudo terminal";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    {
        g_now = 0;
        ProgressLine quiet(terminal.Fd(), false, TestClock);
        ProgressLine piped(pipeFds[1], true, TestClock);
        g_now = 10;
        quiet.Show(1, 2, 3, "a.bmp");
        piped.Show(1, 2, 3, "a.bmp");
        quiet.Clear();
        piped.Clear();
    }
    EXPECT_EQ(terminal.Written(), "");
    ::close(pipeFds[1]);
    char byte = 0;
    EXPECT_EQ(::read(pipeFds[0], &byte, 1), 0) << "the pipe was written to";
    ::close(pipeFds[0]);
}
