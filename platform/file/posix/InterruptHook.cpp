#include <signal.h>
#include <unistd.h>

#include "InterruptSteps.h"

// SIGINT, SIGTERM and SIGHUP, held back while a guard lives.

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal)
{
    if (!AfxNoteInterrupt(signal))
        AfxEndByInterrupt(signal);
}

}  // namespace

void AfxEndByInterrupt(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // Only if the signal was ignored after all.
}

void AfxInstallInterruptHook()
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
