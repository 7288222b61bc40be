/*
 * Carries a window's posted messages and timers through Qt's event queue. Post wraps a message in
 * a private event type, and event() unwraps it and hands it to AfxCallWndProc for the window.
 * StartTimer maps the window's own timer id to the id Qt gives, so timerEvent can turn Qt's tick
 * back into WM_TIMER carrying the window's id. RegisterWindowMessage hands out one number per
 * distinct string, counting up from kAfxFirstRegisteredMessage.
 */
#include "CWndReceiver.h"

#include <QApplication>
#include <QEvent>
#include <QTimerEvent>

#include <mutex>
#include <string>
#include <unordered_map>

#include "CWnd.h"

namespace {

// Registered once per process, so the posted events cannot collide with Qt's own event types or
// with any other registered type.
const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class CPostedMessage : public QEvent {
public:
    CPostedMessage(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(kPostedMessage), m_message(message), m_wParam(wParam), m_lParam(lParam)
    {
    }

    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

}  // namespace

CWndReceiver::CWndReceiver(CWnd* pWnd, QObject* widget) : QObject(widget), m_pWnd(pWnd) {}

void CWndReceiver::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication::postEvent(this, new CPostedMessage(message, wParam, lParam));
}

UINT_PTR CWndReceiver::StartTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    // Starting an id that is already running replaces its old Qt timer rather than leaving both
    // running.
    StopTimer(nIDEvent);
    const int id = startTimer(static_cast<int>(nElapse));
    // Qt returns 0 when it cannot start a timer; the caller then gets 0 as failure, and the id is
    // not recorded.
    if (id == 0)
        return 0;
    m_timers[nIDEvent] = id;
    return nIDEvent;
}

BOOL CWndReceiver::StopTimer(UINT_PTR nIDEvent)
{
    const auto timer = m_timers.find(nIDEvent);
    if (timer == m_timers.end())
        return FALSE;
    killTimer(timer->second);
    m_timers.erase(timer);
    return TRUE;
}

bool CWndReceiver::event(QEvent* event)
{
    if (event->type() != kPostedMessage)
        return QObject::event(event);
    const auto* posted = static_cast<CPostedMessage*>(event);
    AfxCallWndProc(m_pWnd, posted->m_message, posted->m_wParam, posted->m_lParam);
    return true;
}

void CWndReceiver::timerEvent(QTimerEvent* event)
{
    // A linear search by Qt's id; a tick whose id is no longer in the map, such as one just
    // stopped, is ignored.
    for (const auto& [nIDEvent, id] : m_timers) {
        if (id == event->timerId()) {
            AfxCallWndProc(m_pWnd, WM_TIMER, nIDEvent, 0);
            return;
        }
    }
}

UINT RegisterWindowMessage(const char* lpString)
{
    // Function-local statics under one lock, so callers on any thread share a single numbering.
    static std::mutex lock;
    static std::unordered_map<std::string, UINT> registered;
    const std::lock_guard<std::mutex> hold(lock);
    // A null string counts as the empty string. Each new name gets the next number, so the third
    // distinct name gets kAfxFirstRegisteredMessage + 2; a repeated name gets its earlier number
    // back.
    const auto [entry, added] = registered.try_emplace(lpString ? lpString : "", 0);
    if (added)
        entry->second = kAfxFirstRegisteredMessage + static_cast<UINT>(registered.size() - 1);
    return entry->second;
}

UINT GetDoubleClickTime()
{
    return static_cast<UINT>(QApplication::doubleClickInterval());
}
