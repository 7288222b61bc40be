#include "Interrupts.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "AfxTypes.h"

// Ctrl+C, Ctrl+Break and the console's closing, logging off or shutting down come on a thread
// of their own. While a guard lives the handler only notes the event and waits: the main
// thread's next AfxCheckInterrupt runs the cleanups and ends the process, which ends the wait.
// The exit status is the one Windows gives a process ended by Ctrl+C.

namespace {

std::mutex g_lock;
std::atomic<int> g_guards {0};
std::atomic<DWORD> g_pending {0};
bool g_cleaning = false;

std::vector<CInterruptGuard*>& Guards()
{
    static std::vector<CInterruptGuard*> guards;
    return guards;
}

[[noreturn]] void Die()
{
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (g_guards.load() == 0)
        return FALSE;  // Nothing half-done: the system's own handling ends the process.
    DWORD none = 0;
    g_pending.compare_exchange_strong(none, event + 1);
    // The system ends the process once this returns (or, on closing, after a few seconds);
    // waiting here gives the main thread that time to clean up and exit.
    for (int waited = 0; waited < 100 && g_guards.load() > 0; ++waited)
        ::Sleep(50);
    return g_guards.load() == 0 ? FALSE : TRUE;
}

void InstallHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}

}  // namespace

CInterruptGuard::CInterruptGuard(std::function<void()> cleanup) : m_cleanup(std::move(cleanup))
{
    InstallHandler();
    std::lock_guard<std::mutex> hold(g_lock);
    Guards().push_back(this);
    g_guards = static_cast<int>(Guards().size());
}

CInterruptGuard::~CInterruptGuard()
{
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto& guards = Guards();
        guards.erase(std::remove(guards.begin(), guards.end(), this), guards.end());
        g_guards = static_cast<int>(guards.size());
        last = guards.empty();
    }
    // An event that came while the last guard was alive acts now that nothing is left to do.
    if (last && g_pending.load() != 0 && !g_cleaning)
        Die();
}

void AfxCheckInterrupt()
{
    if (g_pending.load() == 0)
        return;
    g_cleaning = true;
    std::vector<CInterruptGuard*> guards;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        guards = Guards();
    }
    for (CInterruptGuard* guard : guards) {
        try {
            guard->m_cleanup();
        } catch (...) {
            // Stopping anyway: what a cleanup could not do, it leaves for a later run.
        }
    }
    Die();
}
