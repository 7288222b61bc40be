#include "ModalSystem.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "AfxQt.h"

void AfxCallInsideModalLoop(HWND hWnd, std::function<bool()> call)
{
    // A Qt window exists before its loop runs, so the first call is the only one.
    if (QWidget* widget = AfxWidgetOf(hWnd))
        QTimer::singleShot(0, widget, [call = std::move(call)] { call(); });
}

void AfxAfterModal(HWND hWnd, HWND owner)
{
    if (QWidget* widget = AfxWidgetOf(hWnd))
        widget->hide();
    if (QWidget* keeper = AfxWidgetOf(owner); keeper && keeper->isVisible())
        keeper->activateWindow();
}
