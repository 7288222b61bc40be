#pragma once
// Helpers for injecting faults into real file operations: child processes that hold a lock
// or run under a limit, and a look at what a batch left on disk.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CException.h"
#include "Palette.h"
#include "Sanitizers.h"
#include "TestFiles.h"

// Exit codes a child uses to speak to the test.
constexpr int kChildPassed = 0;
constexpr int kChildSkipped = 77;

// Runs body in a forked child and gives its exit code, or 128 + signal when it was killed.
// The child never returns into the test framework.
inline int RunInChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Another process holding flock(LOCK_EX) on a file until the object ends.
class LockingProcess {
public:
    explicit LockingProcess(const std::string& path)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'L' : 'F';
            [[maybe_unused]] ssize_t ignored = ::write(ready[1], &locked, 1);
            char done;
            ignored = ::read(release[0], &done, 1);  // Returns when the test closes its end.
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char locked = 0;
        m_locked = ::read(ready[0], &locked, 1) == 1 && locked == 'L';
        ::close(ready[0]);
    }
    ~LockingProcess()
    {
        if (m_release >= 0)
            ::close(m_release);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    bool locked() const { return m_locked; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};

// How many descriptors the process holds open.
inline size_t OpenDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Names in a folder, sorted.
inline std::vector<std::string> SortedNames(const TempDir& dir)
{
    std::vector<std::string> names = dir.names();
    std::sort(names.begin(), names.end());
    return names;
}

// A small BMP whose pixels all change under a palette that matches nothing.
inline Bytes SmallBmp(std::uint32_t width = 3, std::uint32_t height = 2)
{
    BmpShape shape;
    shape.width = width;
    shape.height = height;
    return MakeBmp(shape, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(200 + row), static_cast<std::uint8_t>(100 + column), 250};
    });
}

// Its palette: nothing matches, so every pixel turns black.
inline Palette NoMatchPalette()
{
    Palette palette {};
    for (int k = 0; k < 16; ++k)
        palette.bytes[3 * k] = 1;  // Red 1 is no reduced level.
    return palette;
}
