#pragma once
// Work that must not be left half-done when the process is told to stop. While a
// CInterruptGuard lives, SIGINT, SIGTERM and SIGHUP are only noted; the next
// AfxCheckInterrupt runs every live guard's cleanup, then ends the process as the signal
// would have. With no guard alive a signal acts at once, as it always does.

#include <functional>

class CInterruptGuard {
public:
    explicit CInterruptGuard(std::function<void()> cleanup);
    ~CInterruptGuard();
    CInterruptGuard(const CInterruptGuard&) = delete;
    CInterruptGuard& operator=(const CInterruptGuard&) = delete;

private:
    std::function<void()> m_cleanup;
    friend void AfxCheckInterrupt();
};

// Called between steps of guarded work, where stopping leaves nothing half-done once the
// cleanups have run.
void AfxCheckInterrupt();
