#include "Interrupts.h"

#include <signal.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_guards = 0;
volatile sig_atomic_t g_pending = 0;
bool g_cleaning = false;

std::vector<CInterruptGuard*>& Guards()
{
    static std::vector<CInterruptGuard*> guards;
    return guards;
}

[[noreturn]] void Die(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // Only if the signal was ignored after all.
}

void OnSignal(int signal)
{
    if (g_guards == 0)
        Die(signal);
    g_pending = signal;
}

void InstallHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal : kSignals) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        // A signal the process was told to ignore stays ignored, as a shell's nohup means.
        if (current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

CInterruptGuard::CInterruptGuard(std::function<void()> cleanup) : m_cleanup(std::move(cleanup))
{
    InstallHandlers();
    Guards().push_back(this);
    g_guards = static_cast<sig_atomic_t>(Guards().size());
}

CInterruptGuard::~CInterruptGuard()
{
    auto& guards = Guards();
    guards.erase(std::remove(guards.begin(), guards.end(), this), guards.end());
    g_guards = static_cast<sig_atomic_t>(guards.size());
    // A signal that came while the last guard was alive acts now that nothing is left to do.
    if (guards.empty() && g_pending != 0 && !g_cleaning)
        Die(g_pending);
}

void AfxCheckInterrupt()
{
    if (g_pending == 0)
        return;
    const int signal = g_pending;
    g_cleaning = true;
    // Cleanups remove their guards; work on a copy.
    const std::vector<CInterruptGuard*> guards = Guards();
    for (CInterruptGuard* guard : guards) {
        try {
            guard->m_cleanup();
        } catch (...) {
            // Stopping anyway: what a cleanup could not do, it leaves for a later run.
        }
    }
    Die(signal);
}
