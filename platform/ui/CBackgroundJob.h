#pragma once
// Work done on a thread of its own, so that a window stays free for paints and input while it
// goes on. The work starts at once and may look at the job's stop flag whenever it can; when it
// ends, by returning or by an exception, the window is posted the job's message once. Take, on
// the window's thread, waits for the thread and raises what ended the work, if anything.
//
// States: working (Stop asks the work to end; the work decides where) -> done (the message
// posted) -> taken. Destroying a job stops it and waits for the work; a job destroyed while it
// works posts nothing, though a message posted just before may still be on its way, so the
// window checks that the job it names is the one it has.

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "CWnd.h"

class CBackgroundJob {
public:
    using Work = std::function<void(const std::atomic<bool>& stop)>;

    // Starts work at once; pNotify is posted message with wParam when it has ended.
    CBackgroundJob(CWnd* pNotify, UINT message, WPARAM wParam, Work work);
    ~CBackgroundJob();
    CBackgroundJob(const CBackgroundJob&) = delete;
    CBackgroundJob& operator=(const CBackgroundJob&) = delete;

    void Stop() { m_stop = true; }
    bool IsStopping() const { return m_stop; }

    // For the job's message: waits for the thread, then raises the exception that ended the
    // work, if one did.
    void Take();

private:
    void Run();

    CWnd* m_pNotify;
    const UINT m_message;
    const WPARAM m_wParam;
    Work m_work;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_dropped{false};
    std::exception_ptr m_failure;  // Written by the thread before its message, read after the join.

    std::thread m_thread;  // Last, so it starts once everything above exists.
};
