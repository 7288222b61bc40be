#include "CDialogWindow.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QShortcut>

#include <algorithm>
#include <string>
#include <string_view>

#include "AfxDrop.h"
#include "CDialog.h"

#include "CString.h"

namespace {

// The path of a file URI as bytes, its escapes decoded; false for a URI of anything but a
// file of this machine. Not through QUrl: a name that is not UTF-8 comes as escapes of its
// bytes ("%E9"), which QUrl would decode to U+FFFD, the name of another file or of none.
bool LocalPath(const std::string& uri, std::string& path)
{
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), uri.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
        }))
        return false;
    const size_t slash = uri.find('/', scheme.size());
    if (slash == std::string::npos)
        return false;
    const std::string host = uri.substr(scheme.size(), slash - scheme.size());
    char self[256] = {};
    if (!host.empty() && host != "localhost" && (::gethostname(self, sizeof self - 1) != 0 || host != self))
        return false;
    path.clear();
    for (size_t at = slash; at < uri.size(); ++at) {
        if (uri[at] == '%' && at + 2 < uri.size() && AfxHexDigitValue(uri[at + 1]) >= 0 && AfxHexDigitValue(uri[at + 2]) >= 0) {
            path += static_cast<char>(AfxHexDigitValue(uri[at + 1]) * 16 + AfxHexDigitValue(uri[at + 2]));
            at += 2;
        } else if (uri[at] == '?' || uri[at] == '#') {
            break;
        } else {
            path += uri[at];
        }
    }
    // A NUL in a name cannot reach the system as what it says.
    return !path.empty() && path.find('\0') == std::string::npos;
}

// The local files a drop carries, read from its URI list as bytes; empty when it carries
// anything else.
std::vector<CString> DroppedFiles(const QMimeData* data)
{
    std::vector<CString> files;
    if (!data || !data->hasUrls())
        return files;
    const QByteArray list = data->data(QStringLiteral("text/uri-list"));
    for (qsizetype at = 0; at < list.size();) {
        qsizetype end = list.indexOf('\n', at);
        if (end < 0)
            end = list.size();
        std::string line(list.constData() + at, static_cast<size_t>(end - at));
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        std::string path;
        if (!LocalPath(line, path))
            return {};
        files.emplace_back(std::move(path));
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
