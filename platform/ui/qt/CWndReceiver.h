#pragma once
// The Qt object through which messages are posted to a window and its timers fire. Each
// window has one, a child of its widget, so that what is still queued for a window that is
// gone is dropped with it.

#include <QObject>

#include <map>

#include "AfxDefs.h"

class CWnd;

class CWndReceiver : public QObject {
public:
    CWndReceiver(CWnd* pWnd, QObject* widget);

    // Safe from any thread while the window exists.
    void Post(UINT message, WPARAM wParam, LPARAM lParam);

    UINT_PTR StartTimer(UINT_PTR nIDEvent, UINT nElapse);
    BOOL StopTimer(UINT_PTR nIDEvent);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    CWnd* m_pWnd;
    std::map<UINT_PTR, int> m_timers;  // The window's timer ids, with Qt's.
};
