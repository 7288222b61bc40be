// The hand-over between two starts on a real display, as users and hostile peers of the same
// user reach it: a name that is not UTF-8 handed over as it is, and a listener that outlives a
// flood of idle peers, drops the idle and holds all peers together to one cap.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QApplication>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "Desktop.h"
#include "DialogDriver.h"
#include "RequiredSkip.h"
#include "TavrelDlg.h"
#include "TestFiles.h"

namespace {

#define REQUIRE_DESKTOP()                                   \
    do {                                                    \
        if (!TheDesktop().Running())                        \
            SKIP_WHERE_NOT_ALLOWED(TheDesktop().Failure()); \
    } while (false)

struct TestDlg : CTavrelDlg {
    using CTavrelDlg::m_pFileDialog;
};

std::vector<std::string> Selection(TestDlg& dlg)
{
    std::vector<std::string> paths;
    if (!dlg.m_pFileDialog)
        return paths;
    POSITION pos = dlg.m_pFileDialog->GetStartPosition();
    while (pos)
        paths.push_back(dlg.m_pFileDialog->GetNextPathName(pos).str());
    return paths;
}

// Where the window of this user and display listens.
std::string SocketPath()
{
    std::string tag;
    for (const char* c = std::getenv("DISPLAY"); c && *c; ++c)
        tag += std::isalnum(static_cast<unsigned char>(*c)) || std::strchr(".:-", *c) ? *c : '_';
    return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tavrel-" + tag;
}

// A peer of the window's socket, as a start or a hostile program makes one; -1 if it cannot.
int Connect()
{
    const std::string path = SocketPath();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the window has closed fd's other end, within milliseconds; bytes it sent are read
// into answer. The window of this process works meanwhile; a forked child must not touch the
// connection to the X server it shares, so it only waits.
bool ClosedByTheWindow(int fd, int milliseconds, std::string* answer = nullptr, bool inChild = false)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50))) <= 0) {
            if (!inChild)
                QCoreApplication::processEvents();
            continue;
        }
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return true;
        if (answer)
            answer->append(buffer, static_cast<size_t>(got));
    }
}

std::string LengthBytes(std::uint64_t length)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// A name that is not UTF-8, handed over by a second start, reaches the window as its bytes:
// that file is chosen and filtered, and a look-alike beside it stays as it was.
TEST(HandOver, ANameThatIsNotUtf8IsHandedOverAsItIs)
{
    REQUIRE_DESKTOP();
    for (const bool lookAlike : {true, false}) {
        SCOPED_TRACE(lookAlike ? "beside its look-alike" : "alone");
        TempDir dir;
        const BmpShape shape{5, 3};
        const Bytes original = MakeBmp(shape);
        const Bytes palette = MakePalette({{225, 225, 225}, {0, 0, 0}});
        WriteBytes(dir.path("palette.act"), palette);
        WriteBytes(dir.path("caf\xE9.bmp"), original);
        if (lookAlike)
            WriteBytes(dir.path("caf\xEF\xBF\xBD.bmp"), original);
        TestDlg dlg;
        ModalScript script;
        int status = -1;
        std::vector<std::string> chosen;
        std::string summary;
        script.Run(dlg, [&](CDialog& d) {
            Child second({TAVREL_PATH, dir.path("caf\xE9.bmp"), dir.path("palette.act")});
            ASSERT_TRUE(second.Wait(20000)) << "the second start did not end";
            status = second.Status();
            ASSERT_TRUE(RunLoopUntil([&] { return ControlText(d, IDC_STATUS) == "Files Set!"; }, 5000));
            chosen = Selection(dlg);
            ASSERT_TRUE(RunLoopUntil([&] { return d.GetDlgItem(IDC_FILTER)->IsWindowEnabled() != FALSE; }, 5000));
            ASSERT_TRUE(FilterAndWait(d));
            summary = ControlText(d, IDC_STATUS);
            d.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(chosen, std::vector<std::string>{dir.path("caf\xE9.bmp")});
        EXPECT_EQ(summary, "1 file(s) successfully filtered, 0 error(s).");
        EXPECT_EQ(ReadBytes(dir.path("caf\xE9.bmp")), FilteredBmp(original, shape, palette));
        if (lookAlike) {
            EXPECT_EQ(ReadBytes(dir.path("caf\xEF\xBF\xBD.bmp")), original);
        }
    }
}

// More idle peers than the window has descriptors: the window holds a few of them, turns the
// rest away as they come, so that its descriptors never run out, drops the ones it holds once
// they have been idle a few seconds, keeps listening, and the next start hands its file to it
// and ends, opening no window of its own. The window is the program itself, under a hard
// descriptor limit of its own, which it cannot raise past.
TEST(HandOver, TheWindowListensThroughAFloodBeyondItsDescriptors)
{
    REQUIRE_DESKTOP();
    constexpr int kLimit = 256;
    constexpr int kFlood = kLimit + 200;
    TempDir dir;
    WriteBytes(dir.path("x.bmp"), MakeBmp(BmpShape{5, 3}));
    Child window({"prlimit", "--nofile=" + std::to_string(kLimit) + ":" + std::to_string(kLimit), TAVREL_PATH});
    ASSERT_TRUE(Xdotool({"search", "--sync", "--onlyvisible", "--all", "--pid", std::to_string(window.Pid()), "--name", "^Tavrel$"}));
    int probe = -1;
    ASSERT_TRUE(RunLoopUntil([&] { return (probe = Connect()) >= 0; }, 10000)) << "the window does not listen";
    ::close(probe);
    const std::string descriptors = "/proc/" + std::to_string(window.Pid()) + "/fd";
    const auto openDescriptors = [&] {
        std::error_code error;
        int count = 0;
        for (std::filesystem::directory_iterator it(descriptors, error); !error && it != std::filesystem::directory_iterator();
             it.increment(error))
            ++count;
        return count;
    };

    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<int, Clock::time_point>> peers;
    for (int i = 0; i < kFlood; ++i)
        if (const int fd = Connect(); fd >= 0)
            peers.emplace_back(fd, Clock::now());
    // Turned away as they came, or dropped as idle, no sooner than three seconds after the
    // window took them.
    int turnedAway = 0, droppedWhenIdle = 0, mostOpen = 0;
    std::vector<bool> closed(peers.size(), false);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (size_t left = peers.size(); left > 0 && Clock::now() < deadline;) {
        mostOpen = std::max(mostOpen, openDescriptors());
        std::vector<pollfd> waiting;
        std::vector<size_t> which;
        for (size_t k = 0; k < peers.size(); ++k)
            if (!closed[k]) {
                waiting.push_back(pollfd{peers[k].first, POLLIN, 0});
                which.push_back(k);
            }
        if (::poll(waiting.data(), waiting.size(), 50) <= 0)
            continue;
        for (size_t w = 0; w < waiting.size(); ++w) {
            char byte;
            if (!waiting[w].revents || ::read(waiting[w].fd, &byte, 1) > 0)
                continue;
            const size_t k = which[w];
            closed[k] = true;
            --left;
            ++(Clock::now() - peers[k].second < std::chrono::milliseconds(2500) ? turnedAway : droppedWhenIdle);
        }
    }
    for (const auto& peer : peers)
        ::close(peer.first);

    Child second({TAVREL_PATH, dir.path("x.bmp")});
    ASSERT_TRUE(second.Wait(20000)) << "the second start did not end: it opened a window of its own";
    EXPECT_EQ(second.Status(), 0);
    EXPECT_TRUE(window.Running()) << "the window ended";
    EXPECT_EQ(static_cast<int>(peers.size()), kFlood) << "the flood did not connect more often than the window has descriptors";
    EXPECT_EQ(turnedAway + droppedWhenIdle, kFlood) << "peers were left holding the window's descriptors";
    EXPECT_GE(turnedAway, kFlood - 64) << "the window did not turn the flood away";
    EXPECT_GE(droppedWhenIdle, 1) << "the window held no peer until it was idle; it does not show the case";
    EXPECT_LT(mostOpen, kLimit / 2) << "the flood took the window's descriptors";
}

// Peers that send nothing, or stop half-way, are dropped once idle for a few seconds, not at
// once; a start that sends its files meanwhile is heard.
TEST(HandOver, IdlePeersAreDroppedAfterAFewSeconds)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    WriteBytes(dir.path("x.bmp"), MakeBmp(BmpShape{5, 3}));
    TestDlg dlg;
    ModalScript script;
    bool openAfterASecond[3] = {}, closedLater[3] = {};
    int status = -1;
    std::string statusLine;
    script.Run(dlg, [&](CDialog& d) {
        int peers[3];
        for (int& fd : peers) {
            fd = Connect();
            ASSERT_GE(fd, 0);
        }
        // Nothing; half of the length; a length of 100 with 10 bytes of it.
        ASSERT_EQ(::write(peers[1], "\x64\0\0\0", 4), 4);
        const std::string partial = LengthBytes(100) + std::string(10, 'a');
        ASSERT_EQ(::write(peers[2], partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
        for (int k = 0; k < 3; ++k)
            openAfterASecond[k] = !ClosedByTheWindow(peers[k], k == 0 ? 1000 : 1);
        Child second({TAVREL_PATH, dir.path("x.bmp")});
        ASSERT_TRUE(second.Wait(20000));
        status = second.Status();
        RunLoopUntil([&] { return ControlText(d, IDC_STATUS) == "Files Set!"; }, 5000);
        statusLine = ControlText(d, IDC_STATUS);
        for (int k = 0; k < 3; ++k) {
            closedLater[k] = ClosedByTheWindow(peers[k], 15000);
            ::close(peers[k]);
        }
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(statusLine, "Files Set!");
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(openAfterASecond[k]) << "peer " << k << " was dropped at once";
        EXPECT_TRUE(closedLater[k]) << "peer " << k << " was never dropped";
    }
}

// Four peers each send a name of 20 MiB and hold back its last byte: the window holds no more
// than 64 MiB of them together, so one of them is dropped and the other three are heard. Each
// of their names, far beyond what the system opens, is refused in a box that shows it cut short.
TEST(HandOver, AllPeersTogetherAreHeldToOneCap)
{
    REQUIRE_DESKTOP();
    constexpr size_t kName = (size_t{20} << 20) - 1;  // With its NUL, 20 MiB.
    const std::string name = "/" + std::string(kName - 5, 'n') + ".bmp";
    TestDlg dlg;
    ModalScript script;
    // Hand-overs that come while a box is open wait for it and then share one.
    std::vector<std::string> boxes;
    std::function<void(const CModalWindow&)> answer = [&](const CModalWindow& box) {
        const std::string text = box.text.str();
        for (size_t at = 0; at <= text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            boxes.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        box.End(IDOK);
        if (boxes.size() < 3)
            script.Then(answer);
    };
    script.Then(answer);
    int heard = 0, dropped = 0;
    script.Run(dlg, [&](CDialog& d) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t peersProcess = ::fork();
        if (peersProcess == 0) {
            ::close(report[0]);
            ::signal(SIGPIPE, SIG_IGN);
            const std::string message = LengthBytes(kName + 1) + name;
            std::vector<int> peers;
            std::vector<size_t> sent;
            for (int i = 0; i < 4; ++i) {
                peers.push_back(Connect());
                sent.push_back(0);
                ::fcntl(peers.back(), F_SETFL, O_NONBLOCK);
            }
            // All four at once, so that the window holds them side by side.
            std::vector<bool> failed(4, false);
            for (bool progress = true; progress;) {
                progress = false;
                for (int i = 0; i < 4; ++i) {
                    if (failed[i] || sent[i] == message.size())
                        continue;
                    pollfd p{peers[i], POLLOUT, 0};
                    ::poll(&p, 1, 20);
                    const ssize_t wrote = ::write(peers[i], message.data() + sent[i], std::min<size_t>(message.size() - sent[i], 65536));
                    if (wrote > 0)
                        sent[i] += static_cast<size_t>(wrote);
                    else if (wrote < 0 && errno != EAGAIN)
                        failed[i] = true;
                    progress = true;
                }
            }
            int counts[2] = {0, 0};
            for (int i = 0; i < 4; ++i) {
                ::fcntl(peers[i], F_SETFL, 0);
                std::string answer;
                if (!failed[i] && ::write(peers[i], "", 1) == 1 && ClosedByTheWindow(peers[i], 20000, &answer, true) && answer == "K")
                    ++counts[0];
                else
                    ++counts[1];
            }
            (void)!::write(report[1], counts, sizeof counts);
            ::_exit(0);
        }
        ::close(report[1]);
        int counts[2] = {0, 0};
        RunLoopUntil([&] {
            pollfd p{report[0], POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        }, 120000);
        ASSERT_EQ(::read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
        ::close(report[0]);
        ::waitpid(peersProcess, nullptr, 0);
        heard = counts[0];
        dropped = counts[1];
        RunLoopUntil([&] { return boxes.size() == 3; }, 30000);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(heard, 3);
    EXPECT_EQ(dropped, 1);
    ASSERT_EQ(boxes.size(), 3u);
    for (const std::string& box : boxes)
        EXPECT_EQ(box, name.substr(0, 300) + "...: name longer than 259 bytes");
}

}  // namespace
