#pragma once
// Helpers for injecting faults into real file operations: child processes that hold a lock
// or run under a limit, and a look at what a batch left on disk.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CException.h"
#include "Palette.h"
#include "Processes.h"
#include "RequiredSkip.h"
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

// What NoMatchPalette makes of SmallBmp(width, height): every pixel black, padding kept.
inline Bytes BlackenedSmallBmp(std::uint32_t width = 3, std::uint32_t height = 2)
{
    BmpShape shape;
    shape.width = width;
    shape.height = height;
    return MakeBmp(shape, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 3>{0, 0, 0}; });
}

// Its palette: nothing matches, so every pixel turns black.
inline Palette NoMatchPalette()
{
    Palette palette {};
    for (int k = 0; k < 16; ++k)
        palette.bytes[3 * k] = 1;  // Red 1 is no reduced level.
    return palette;
}

// Gives the child a private mount namespace, as root directly and otherwise through a user
// namespace; false where the system allows neither.
inline bool PrivateMounts()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        const auto put = [](const char* file, const std::string& text) {
            std::ofstream out(file);
            out << text;
            return static_cast<bool>(out.flush());
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
