#include "AfxModal.h"

#include "AfxQt.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

int g_modalDepth = 0;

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

int AfxRunModal(CModalWindow& window, HWND owner, AfxModalLoop loop)
{
    window.m_end = std::move(loop.end);
    window.m_chooseFiles = std::move(loop.chooseFiles);
    QWidget* widget = AfxWidgetOf(window.hWnd);
    if (Responder() && widget) {
        // The responder runs from inside the window's own loop, so it can end the window, and
        // windows it opens in turn reach it the same way.
        QTimer::singleShot(0, widget, [window] {
            if (AfxModalResponder responder = Responder())
                responder(window);
        });
    }
    QPointer<QWidget> guard(widget);
    QPointer<QWidget> keeper(AfxWidgetOf(owner));
    struct Depth {
        Depth() { ++g_modalDepth; }
        ~Depth() { --g_modalDepth; }
    };
    const int result = [&loop] {
        const Depth depth;
        return loop.run();
    }();
    if (guard)
        guard->hide();
    if (keeper && keeper->isVisible())
        keeper->activateWindow();
    return result;
}

int AfxModalDepth()
{
    return g_modalDepth;
}
