#pragma once
// What each system does for CInterruptGuard (Interrupts.h), whose list and rules are written
// once in Interrupts.cpp. For this library's own use.

// Installs the system's hook for the interrupts a guard holds back, once per process. The hook
// calls AfxNoteInterrupt and lets the interrupt act at once when that answers false.
void AfxInstallInterruptHook();
// Ends the process as the interrupt noted would have.
[[noreturn]] void AfxEndByInterrupt(int interrupt);

// Notes an interrupt (never 0) for the next AfxCheckInterrupt; false when no guard lives, so that
// nothing is held back. Safe in a signal handler: it takes no lock.
bool AfxNoteInterrupt(int interrupt);
// Whether any guard lives. Safe in a signal handler too.
bool AfxGuardsAlive();
