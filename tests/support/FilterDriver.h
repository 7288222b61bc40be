#pragma once
// Filter! pressed as a user presses it: a click on the real button, then the dialog's own loop
// runs until the run has ended and the button reads "Filter!" again. A click within the
// double-click time of the click before is taken for its second half, so each press waits
// out that time first.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <functional>
#include <string>

#include "AfxQt.h"
#include "AfxWin.h"
#include "resource.h"

inline std::chrono::steady_clock::time_point& LastFilterClick()
{
    static std::chrono::steady_clock::time_point last{};
    return last;
}

inline std::string FilterButtonText(CWnd& dialog)
{
    CString text;
    dialog.GetDlgItem(IDC_FILTER)->GetWindowText(text);
    return text.str();
}

// Runs the dialog's loop until done() or the time is up; answers done().
inline bool RunLoopUntil(const std::function<bool()>& done, int milliseconds = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QTest::qWait(2);
    return done();
}

// Clicks Filter! once, a double-click time after the click before.
inline void ClickFilter(CWnd& dialog)
{
    const auto interval = std::chrono::milliseconds(GetDoubleClickTime() + 20);
    const auto since = std::chrono::steady_clock::now() - LastFilterClick();
    if (since < interval)
        QTest::qWait(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(interval - since).count()));
    QTest::mouseClick(qobject_cast<QPushButton*>(AfxWidgetOf(dialog.GetDlgItem(IDC_FILTER)->GetSafeHwnd())), Qt::LeftButton);
    LastFilterClick() = std::chrono::steady_clock::now();
}

// Whether a run is under way: Filter! reads "Stop".
inline bool IsRunning(CWnd& dialog)
{
    return FilterButtonText(dialog) == "Stop";
}

// Clicks Filter! and waits for the run it started, if any, to end.
inline bool FilterAndWait(CWnd& dialog)
{
    ClickFilter(dialog);
    return RunLoopUntil([&dialog] { return !IsRunning(dialog); });
}
