/*
 * Defines read by making the system call directly, then calling the test's hook after any read
 * that returned data. The hook lives in a function-local static guarded by a mutex.
 */
#include "ReadHook.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <utility>

namespace {

std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(int, std::size_t)>& Hook()
{
    static std::function<void(int, std::size_t)> hook;
    return hook;
}

}  // namespace

void SetReadHook(std::function<void(int fd, std::size_t count)> hook)
{
    const std::lock_guard<std::mutex> held(HookLock());
    Hook() = std::move(hook);
}

// The system call itself, so that the C library's read is not needed beneath this one.
extern "C" ssize_t read(int fd, void* buffer, std::size_t count)
{
    const auto got = static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, count));
    if (got > 0) {
        std::function<void(int, std::size_t)> hook;
        {
            const std::lock_guard<std::mutex> held(HookLock());
            // The hook is copied under the lock and called after the lock is released, so a hook
            // that itself reads or sets a hook does not deadlock.
            hook = Hook();
        }
        if (hook)
            hook(fd, count);
    }
    return got;
}
