#include "ModalSystem.h"

#include <map>

namespace {

// A thread timer's callback runs from whatever loop is dispatching the thread's messages, the
// system's own modal loops (message boxes, file dialogs, menus) among them.
std::map<UINT_PTR, std::function<bool()>>& Calls()
{
    static std::map<UINT_PTR, std::function<bool()>> calls;
    return calls;
}

void CALLBACK CallNow(HWND, UINT, UINT_PTR timer, DWORD)
{
    const auto found = Calls().find(timer);
    if (found == Calls().end()) {
        KillTimer(nullptr, timer);
        return;
    }
    // Taken out first: the call may run a modal loop of its own, in which this timer fires again.
    std::function<bool()> call = std::move(found->second);
    Calls().erase(found);
    KillTimer(nullptr, timer);
    if (!call())
        AfxCallInsideModalLoop(nullptr, std::move(call));
}

}  // namespace

void AfxCallInsideModalLoop(HWND, std::function<bool()> call)
{
    if (const UINT_PTR timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &CallNow))
        Calls().emplace(timer, std::move(call));
}

void AfxAfterModal(HWND, HWND owner)
{
    // The window itself is gone by now, or goes with its dialog object.
    if (owner && IsWindow(owner) && IsWindowVisible(owner))
        SetActiveWindow(owner);
}
