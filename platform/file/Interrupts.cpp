#include "Interrupts.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "InterruptSteps.h"

// The guards are added and removed by any thread, under one lock; the system's hook, which may
// run inside a signal handler, reads only the count and notes the interrupt, both lock-free.

namespace {

static_assert(std::atomic<int>::is_always_lock_free);

std::mutex g_lock;
std::atomic<int> g_guards {0};
std::atomic<int> g_pending {0};
std::atomic<bool> g_cleaning {false};

std::vector<CInterruptGuard*>& Guards()
{
    static std::vector<CInterruptGuard*> guards;
    return guards;
}

}  // namespace

bool AfxNoteInterrupt(int interrupt)
{
    if (g_guards.load() == 0)
        return false;
    g_pending.store(interrupt);
    return true;
}

bool AfxGuardsAlive()
{
    return g_guards.load() > 0;
}

CInterruptGuard::CInterruptGuard(std::function<void()> cleanup) : m_cleanup(std::move(cleanup))
{
    AfxInstallInterruptHook();
    const std::lock_guard<std::mutex> hold(g_lock);
    Guards().push_back(this);
    g_guards = static_cast<int>(Guards().size());
}

CInterruptGuard::~CInterruptGuard()
{
    bool last = false;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        auto& guards = Guards();
        guards.erase(std::remove(guards.begin(), guards.end(), this), guards.end());
        g_guards = static_cast<int>(guards.size());
        last = guards.empty();
    }
    // An interrupt that came while the last guard was alive acts now that nothing is left to do.
    if (const int pending = g_pending.load(); last && pending != 0 && !g_cleaning.load())
        AfxEndByInterrupt(pending);
}

void AfxCheckInterrupt()
{
    const int pending = g_pending.load();
    if (pending == 0)
        return;
    g_cleaning = true;
    // Cleanups remove their guards; work on a copy.
    std::vector<CInterruptGuard*> guards;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        guards = Guards();
    }
    for (CInterruptGuard* guard : guards) {
        try {
            guard->m_cleanup();
        } catch (...) {
            // Stopping anyway: what a cleanup could not do, it leaves for a later run.
        }
    }
    AfxEndByInterrupt(pending);
}
