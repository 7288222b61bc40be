/*
 * Maps the CWnd interface onto the QWidget behind each handle, so every call on a window without a
 * widget does nothing or returns a zero value. AttachWindow links an object to its widget and
 * creates the receiver that carries its posted messages and timers; DetachWindow undoes both. A
 * registry from widget to object lets focus queries return window objects. Message boxes and the
 * system menu run as modal windows through AfxRunModal.
 */
#include "CWnd.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "AfxAccessible.h"
#include "AfxIcons.h"
#include "AfxModal.h"
#include "AfxQt.h"
#include "AfxReport.h"
#include "CDataExchange.h"
#include "CMenu.h"
#include "CPaintDC.h"
#include "CWinApp.h"
#include "CWndReceiver.h"
#include "Translation.h"

namespace {

// Built on first use; AttachWindow adds entries and DetachWindow removes them, which lets GetFocus
// turn Qt's focused widget into its CWnd.
QHash<const QWidget*, CWnd*>& Windows()
{
    static QHash<const QWidget*, CWnd*> windows;
    return windows;
}

// A byte that is not UTF-8 is shown as the byte it is, \xE9, as the program's own texts show
// it, and not as U+FFFD, which would make two names look alike.
QString ToQt(const char* text)
{
    // A null text is shown as empty.
    const QByteArray bytes(text ? text : "");
    QString shown = QString::fromUtf8(bytes);
    // Text that is valid UTF-8 is returned unchanged.
    if (shown.toUtf8() == bytes)
        return shown;
    shown.clear();
    for (qsizetype at = 0; at < bytes.size();) {
        // Takes the shortest run of one to four bytes that decodes and encodes back to itself; for
        // "caf\xE9", c, a and f each pass alone, but 0xE9 fails on its own and no longer run is
        // left, so it is written as the escape \xE9.
        qsizetype length = 1;
        for (; length <= 4 && at + length <= bytes.size(); ++length) {
            const QByteArray one = bytes.mid(at, length);
            const QString decoded = QString::fromUtf8(one);
            if (decoded.toUtf8() == one) {
                shown += decoded;
                break;
            }
        }
        // No run up to four bytes long round-trips, so this single byte is escaped and decoding
        // resumes at the next one.
        if (length > 4 || at + length > bytes.size()) {
            shown += QString::asprintf("\\x%02X", static_cast<unsigned char>(bytes[at]));
            length = 1;
        }
        at += length;
    }
    return shown;
}

QMessageBox::Icon IconFor(UINT type)
{
    // Only the icon bits of the type matter; any other icon value shows none.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

void CWnd::AttachWindow(HWND hWnd, int nID, std::optional<AfxControlClass> kind)
{
    QWidget* widget = AfxWidgetOf(hWnd);
    m_hWnd = hWnd;
    m_nID = nID;
    m_kind = kind;
    // Deleted again in DetachWindow, which also drops whatever it still has queued.
    m_pReceiver = new CWndReceiver(this, widget);
    Windows().insert(widget, this);
}

void CWnd::DetachWindow()
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    if (widget)
        Windows().remove(widget);
    // Whatever is still queued for the window, and its timers, go with it; the widget itself
    // outlives its window object only until the dialog deletes it.
    delete m_pReceiver;
    // With the receiver gone, PostMessage, SetTimer and KillTimer fail until the window is
    // attached again.
    m_hWnd = nullptr;
    m_pReceiver = nullptr;
    m_kind.reset();
    m_pSystemMenu.reset();
    m_hBigIcon = nullptr;
    m_hSmallIcon = nullptr;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    if (!widget)
        return FALSE;
    // Returns nonzero when the window was disabled before the call.
    const BOOL wasDisabled = !widget->isEnabled();
    widget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    return widget && widget->isEnabled();
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    if (!widget)
        return FALSE;
    // isHidden reports the widget's own flag, even when an ancestor is hidden; IsWindowVisible
    // below uses isVisible, which is false while any ancestor is hidden.
    const BOOL wasVisible = !widget->isHidden();
    // Every command other than SW_HIDE shows the window.
    widget->setVisible(nCmdShow != SW_HIDE);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    return widget && widget->isVisible();
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL)
{
    // Qt paints what the move uncovers in any case.
    if (QWidget* widget = AfxWidgetOf(m_hWnd))
        widget->setGeometry(x, y, nWidth, nHeight);
}

// The erase flag is ignored; update only schedules a repaint.
void CWnd::Invalidate(BOOL)
{
    if (QWidget* widget = AfxWidgetOf(m_hWnd))
        widget->update();
}

void CWnd::SetWindowText(const char* text)
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    if (!widget)
        return;
    // A window's text is its title; a control's is what it shows, and a list has none.
    if (!m_kind) {
        widget->setWindowTitle(ToQt(text));
        return;
    }
    switch (*m_kind) {
    case AfxControlClass::Edit:
        AfxSetStatusText(widget, ToQt(text));
        break;
    case AfxControlClass::Button:
        static_cast<QPushButton*>(widget)->setText(ToQt(text));
        break;
    case AfxControlClass::Static:
        // A part the dialog paints shows no text: its text is its name.
        if (AfxIsDrawnPart(widget))
            widget->setAccessibleName(ToQt(text));
        else
            static_cast<QLabel*>(widget)->setText(ToQt(text));
        break;
    case AfxControlClass::ListBox:
        break;
    }
}

void CWnd::GetWindowText(CString& text) const
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    QString value;
    // A list box, or a missing widget, gives an empty text.
    if (widget && !m_kind) {
        value = widget->windowTitle();
    } else if (widget) {
        switch (*m_kind) {
        case AfxControlClass::Edit:
            value = static_cast<const QLineEdit*>(widget)->text();
            break;
        case AfxControlClass::Button:
            value = static_cast<const QPushButton*>(widget)->text();
            break;
        case AfxControlClass::Static:
            value = AfxIsDrawnPart(widget) ? widget->accessibleName() : static_cast<const QLabel*>(widget)->text();
            break;
        case AfxControlClass::ListBox:
            break;
        }
    }
    text = CString(value.toUtf8().toStdString());
}

CWnd* CWnd::SetFocus()
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    // Taken before the focus moves, so it is the window that had focus until now.
    CWnd* previous = GetFocus();
    if (widget)
        widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

void CWnd::SetForegroundWindow()
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    if (!widget)
        return;
    widget->raise();
    widget->activateWindow();
}

CWnd* CWnd::GetFocus()
{
    // Null when nothing has focus or the focused widget belongs to no attached window.
    return Windows().value(QApplication::focusWidget(), nullptr);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Synchronous: the message is handled before this returns, while PostMessage queues it on the
    // receiver.
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_pReceiver)
        return FALSE;
    m_pReceiver->Post(message, wParam, lParam);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    return m_pReceiver ? m_pReceiver->StartTimer(nIDEvent, nElapse) : 0;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    return m_pReceiver && m_pReceiver->StopTimer(nIDEvent);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            return SendMessage(WM_CLOSE);
        return 0;
    // Closing only hides the widget; it is not destroyed.
    case WM_CLOSE:
        if (widget)
            widget->hide();
        return 0;
    case WM_CONTEXTMENU:
        // lParam holds screen x in its low word and y in its high word; taking each as short keeps
        // negative positions, so 0xFFFF becomes -1.
        TrackSystemMenu(static_cast<short>(LOWORD(static_cast<WPARAM>(lParam))), static_cast<short>(HIWORD(static_cast<WPARAM>(lParam))));
        return 0;
    case WM_ICONERASEBKGND:
        // wParam carries the HDC to erase with; 1 means the background was filled.
        if (QPainter* painter = AfxPainterOf(reinterpret_cast<HDC>(wParam)); painter && widget) {
            painter->fillRect(widget->rect(), widget->palette().window());
            return 1;
        }
        return 0;
    case WM_QUERYDRAGICON:
        // The big icon is preferred over the small one.
        return reinterpret_cast<LRESULT>(m_hBigIcon ? m_hBigIcon : m_hSmallIcon);
    default:
        return 0;
    }
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert)
{
    // Reverting rebuilds the menu with only Close and returns null; otherwise the menu is built
    // once and then reused.
    if (bRevert || !m_pSystemMenu) {
        m_pSystemMenu = std::make_unique<CMenu>();
        m_pSystemMenu->AppendMenu(MF_STRING, SC_CLOSE, AfxTr("&Close"));
    }
    return bRevert ? nullptr : m_pSystemMenu.get();
}

void CWnd::TrackSystemMenu(int x, int y)
{
    // As Windows does before it shows a menu: the window sets its entries' states now.
    AfxCallWndProc(this, WM_INITMENUPOPUP, 0, MAKELPARAM(0, TRUE));
    // TrackPopupMenu returns 0 when nothing was chosen, and then no command is sent.
    const UINT command = GetSystemMenu(FALSE)->TrackPopupMenu(x, y, this);
    if (command)
        AfxCallWndProc(this, WM_SYSCOMMAND, command, 0);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    HICON& slot = bBigIcon ? m_hBigIcon : m_hSmallIcon;
    HICON previous = slot;
    slot = hIcon;
    // A Qt window has one icon with every size in it; the big one, where set, is that.
    if (widget)
        widget->setWindowIcon(AfxIconOf(m_hBigIcon ? m_hBigIcon : m_hSmallIcon));
    return previous;
}

HICON CWnd::GetIcon(BOOL bBigIcon) const
{
    return bBigIcon ? m_hBigIcon : m_hSmallIcon;
}

BOOL CWnd::IsIconic() const
{
    QWidget* widget = AfxWidgetOf(m_hWnd);
    return widget && widget->isMinimized();
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    // lpRect must not be null; with no widget it gets an empty rectangle.
    QWidget* widget = AfxWidgetOf(m_hWnd);
    *lpRect = RECT{0, 0, widget ? widget->width() : 0, widget ? widget->height() : 0};
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type)
{
    // With no caption, the application's name is the title.
    const CString title = caption ? CString(caption) : AfxGetAppName();
    // A question is answered Yes or No, and Escape or the window's close answers No.
    const bool question = (type & MB_TYPEMASK) == MB_YESNO;
    QMessageBox box(IconFor(type), ToQt(title), ToQt(text), question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    AfxWidgetOf(m_hWnd));
    box.setWindowModality(Qt::ApplicationModal);

    CModalWindow window;
    window.kind = CModalWindow::MessageBox;
    window.hWnd = AfxHandleOf(&box);
    window.text = text;
    window.caption = title;
    window.type = type;
    QPointer<QMessageBox> guard(&box);
    const int answer = AfxRunModal(window, m_hWnd,
                                   {[&box] { return box.exec(); }, [guard, question](int result) {
                                        if (guard)
                                            guard->done(!question ? QMessageBox::Ok : result == IDYES ? QMessageBox::Yes : QMessageBox::No);
                                    },
                                    {}, {}});
    // A box that asks no question returns IDOK however it was closed.
    if (!question)
        return IDOK;
    // Any answer other than Yes, closing the box included, gives IDNO.
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}
