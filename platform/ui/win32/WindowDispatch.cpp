/*
 * Keeps a thread-local stack of the messages being dispatched from the system.
 * AfxDispatchFromSystem pushes an entry, runs the window procedure and reports the message taken
 * unless AfxLeaveToSystem marked that entry meanwhile.
 */
#include "WindowDispatch.h"

#include <vector>

#include "CWnd.h"

namespace {

struct Dispatch {
    UINT message;
    bool leftToSystem;
};

// Messages nest: a handler may send another, which is dispatched inside it.
thread_local std::vector<Dispatch> t_dispatches;

}  // namespace

bool AfxDispatchFromSystem(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    t_dispatches.push_back(Dispatch{message, false});
    result = AfxCallWndProc(pWnd, message, wParam, lParam);
    const bool taken = !t_dispatches.back().leftToSystem;
    t_dispatches.pop_back();
    return taken;
}

void AfxLeaveToSystem(UINT message)
{
    // Only the innermost dispatch is marked, and only when its message matches.
    if (!t_dispatches.empty() && t_dispatches.back().message == message)
        t_dispatches.back().leftToSystem = true;
}
