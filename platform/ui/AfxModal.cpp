#include "AfxModal.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

AfxModalResponder& Responder()
{
    static AfxModalResponder responder;
    return responder;
}

}  // namespace

AfxModalResponder AfxSetModalResponder(AfxModalResponder responder)
{
    AfxModalResponder previous = std::move(Responder());
    Responder() = std::move(responder);
    return previous;
}

void AfxModalWindowOpening(const CModalWindow& window)
{
    if (!Responder() || !window.widget)
        return;
    // The responder runs from inside the window's own loop, so it can end the window, and
    // windows it opens in turn reach it the same way.
    QTimer::singleShot(0, window.widget, [window] {
        if (AfxModalResponder responder = Responder())
            responder(window);
    });
}

void AfxModalWindowClosed(QWidget* owner)
{
    if (owner && owner->isVisible())
        owner->activateWindow();
}
