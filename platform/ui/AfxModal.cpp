#include "AfxModal.h"

#include "ModalSystem.h"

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
    if (Responder() && (window.hWnd || loop.shown)) {
        // The responder runs from inside the window's own loop, so it can end the window, and
        // windows it opens in turn reach it the same way.
        AfxCallInsideModalLoop(window.hWnd, [window, shown = loop.shown]() mutable {
            if (shown && !(window.hWnd = shown()))
                return false;
            if (AfxModalResponder responder = Responder())
                responder(window);
            return true;
        });
    }
    struct Depth {
        Depth() { ++g_modalDepth; }
        ~Depth() { --g_modalDepth; }
    };
    const int result = [&loop] {
        const Depth depth;
        return loop.run();
    }();
    AfxAfterModal(window.hWnd, owner);
    return result;
}

int AfxModalDepth()
{
    return g_modalDepth;
}
