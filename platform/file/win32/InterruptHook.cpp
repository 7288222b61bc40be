#include <mutex>

#include "AfxTypes.h"
#include "InterruptSteps.h"

// Ctrl+C, Ctrl+Break and the console's closing, logging off or shutting down come on a thread
// of their own. While a guard lives the handler only notes the event and waits: the main
// thread's next AfxCheckInterrupt runs the cleanups and ends the process, which ends the wait.
// The exit status is the one Windows gives a process ended by Ctrl+C.

namespace {

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (!AfxNoteInterrupt(static_cast<int>(event) + 1))
        return FALSE;  // Nothing half-done: the system's own handling ends the process.
    // The system ends the process once this returns (or, on closing, after a few seconds);
    // waiting here gives the main thread that time to clean up and exit.
    for (int waited = 0; waited < 100 && AfxGuardsAlive(); ++waited)
        ::Sleep(50);
    return AfxGuardsAlive() ? TRUE : FALSE;
}

}  // namespace

void AfxEndByInterrupt(int)
{
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void AfxInstallInterruptHook()
{
    static std::once_flag installed;
    std::call_once(installed, [] { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}
