#include "CDialogWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QShortcut>
#include <QUrl>

#include "AfxDrop.h"
#include "CDialog.h"

namespace {

// The local files a drop carries; empty when it carries anything else.
std::vector<CString> DroppedFiles(const QMimeData* data)
{
    std::vector<CString> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        files.emplace_back(url.toLocalFile().toUtf8().toStdString());
    }
    return files;
}

}  // namespace

CDialogWindow::CDialogWindow(CDialog* dialog, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_pDialog(dialog)
{
    // Desktops that leave Alt+Space to the program let it open the dialog's own system menu.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { OpenSystemMenu(mapToGlobal(QPoint(0, 0))); });
}

void CDialogWindow::paintEvent(QPaintEvent*)
{
    AfxCallWndProc(m_pDialog, WM_PAINT, 0, 0);
}

void CDialogWindow::resizeEvent(QResizeEvent* event)
{
    const QSize size = event->size();
    const UINT kind = isMaximized() ? SIZE_MAXIMIZED : isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED;
    AfxCallWndProc(m_pDialog, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(size.width()), static_cast<WORD>(size.height())));
}

void CDialogWindow::closeEvent(QCloseEvent* event)
{
    // The dialog decides: its WM_CLOSE processing ends it, or not.
    event->ignore();
    AfxCallWndProc(m_pDialog, WM_CLOSE, 0, 0);
}

void CDialogWindow::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            AfxCallWndProc(m_pDialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_pDialog->EnterCommand()), BN_CLICKED), 0);
            return;
        case Qt::Key_Escape:
            AfxCallWndProc(m_pDialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        case Qt::Key_F1:
            AfxCallWndProc(m_pDialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0), 0);
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void CDialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    if (childAt(event->pos())) {
        event->ignore();
        return;
    }
    OpenSystemMenu(event->globalPos());
}

void CDialogWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // A window that has stopped taking files (DragAcceptFiles) refuses them until it takes
    // them again.
    if (acceptDrops() && !DroppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void CDialogWindow::dropEvent(QDropEvent* event)
{
    AfxDropFiles drop{DroppedFiles(event->mimeData())};
    if (!acceptDrops() || drop.files.empty())
        return;
    event->acceptProposedAction();
    AfxCallWndProc(m_pDialog, WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0);
}

void CDialogWindow::OpenSystemMenu(const QPoint& globalPosition)
{
    // Through the dialog, which may decline it.
    AfxCallWndProc(m_pDialog, WM_CONTEXTMENU, 0,
                   MAKELPARAM(static_cast<WORD>(globalPosition.x()), static_cast<WORD>(globalPosition.y())));
}
