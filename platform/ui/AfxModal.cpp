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

int AfxRunModal(CModalWindow& window, QWidget* owner, AfxModalLoop loop)
{
    window.m_end = std::move(loop.end);
    window.m_chooseFiles = std::move(loop.chooseFiles);
    if (Responder() && window.widget) {
        // The responder runs from inside the window's own loop, so it can end the window, and
        // windows it opens in turn reach it the same way.
        QTimer::singleShot(0, window.widget, [window] {
            if (AfxModalResponder responder = Responder())
                responder(window);
        });
    }
    QPointer<QWidget> guard(window.widget);
    QPointer<QWidget> keeper(owner);
    const int result = loop.run();
    if (guard)
        guard->hide();
    if (keeper && keeper->isVisible())
        keeper->activateWindow();
    return result;
}
