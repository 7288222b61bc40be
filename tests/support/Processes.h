#pragma once
// Other processes and this process's descriptors, for tests of locking and of leaks.

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "WindowsText.h"

// A handle on a file that shares nothing, held until the object ends: on Windows a share mode
// belongs to the handle, so it excludes this process's other opens as another process's
// would. Unless it waits, it only tries once, and a file open elsewhere leaves it without one.
class LockingProcess {
public:
    explicit LockingProcess(const std::string& path, bool wait = true)
    {
        for (int tries = wait ? 600 : 1; tries > 0 && m_handle == INVALID_HANDLE_VALUE; --tries) {
            m_handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (m_handle == INVALID_HANDLE_VALUE && tries > 1)
                ::Sleep(100);
        }
    }
    ~LockingProcess()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;
    bool locked() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

// Another process holding flock(LOCK_EX) on a file until the object ends. Unless it waits,
// it only tries once, and a lock held elsewhere leaves it without one.
class LockingProcess {
public:
    explicit LockingProcess(const std::string& path, bool wait = true)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char locked = fd >= 0 && ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0 ? 'L' : 'F';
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
#endif
