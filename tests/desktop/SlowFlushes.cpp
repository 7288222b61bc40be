#include "SlowFlushes.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::atomic<int> g_delayMilliseconds{0};
std::mutex g_disk;

// One flush at a time, as a slow disk serves them: flushes that a run makes side by side take
// as long together as they would in turn.
void Delay()
{
    if (const int delay = g_delayMilliseconds.load()) {
        const std::lock_guard<std::mutex> turn(g_disk);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
}

}  // namespace

SlowFlushes::SlowFlushes(int delayMilliseconds)
{
    g_delayMilliseconds = delayMilliseconds;
}

SlowFlushes::~SlowFlushes()
{
    g_delayMilliseconds = 0;
}

// This program's own flushes, in place of the C library's: the file layer linked into it
// calls these.
extern "C" int fsync(int fd)
{
    Delay();
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    Delay();
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
