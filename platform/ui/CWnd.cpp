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

#include "AfxIcons.h"
#include "AfxModal.h"
#include "AfxReport.h"
#include "CDataExchange.h"
#include "CMenu.h"
#include "CPaintDC.h"
#include "CWinApp.h"
#include "CWndReceiver.h"

namespace {

QHash<const QWidget*, CWnd*>& Windows()
{
    static QHash<const QWidget*, CWnd*> windows;
    return windows;
}

QString ToQt(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

QMessageBox::Icon IconFor(UINT type)
{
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

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    DetachWidget();
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
}

void CWnd::AttachWidget(QWidget* widget, int nID, std::optional<AfxControlClass> kind)
{
    m_pWidget = widget;
    m_nID = nID;
    m_kind = kind;
    m_pReceiver = new CWndReceiver(this, widget);
    Windows().insert(widget, this);
}

void CWnd::DetachWidget()
{
    if (m_pWidget)
        Windows().remove(m_pWidget);
    // Whatever is still queued for the window, and its timers, go with it; the widget itself
    // outlives its window object only until the dialog deletes it.
    delete m_pReceiver;
    m_pWidget = nullptr;
    m_pReceiver = nullptr;
    m_kind.reset();
    m_pSystemMenu.reset();
    m_hBigIcon = nullptr;
    m_hSmallIcon = nullptr;
}

CWnd* CWnd::GetDlgItem(int) const
{
    return nullptr;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    if (!m_pWidget)
        return FALSE;
    const BOOL wasDisabled = !m_pWidget->isEnabled();
    m_pWidget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    return m_pWidget && m_pWidget->isEnabled();
}

void CWnd::SetWindowText(const char* text)
{
    if (!m_pWidget)
        return;
    // A window's text is its title; a control's is what it shows, and a list has none.
    if (!m_kind) {
        m_pWidget->setWindowTitle(ToQt(text));
        return;
    }
    switch (*m_kind) {
    case AfxControlClass::Edit: {
        auto* edit = static_cast<QLineEdit*>(m_pWidget);
        edit->setText(ToQt(text));
        edit->setCursorPosition(0);
        break;
    }
    case AfxControlClass::Button:
        static_cast<QPushButton*>(m_pWidget)->setText(ToQt(text));
        break;
    case AfxControlClass::Static:
        static_cast<QLabel*>(m_pWidget)->setText(ToQt(text));
        break;
    case AfxControlClass::ListBox:
        break;
    }
}

void CWnd::GetWindowText(CString& text) const
{
    QString value;
    if (m_pWidget && !m_kind) {
        value = m_pWidget->windowTitle();
    } else if (m_pWidget) {
        switch (*m_kind) {
        case AfxControlClass::Edit:
            value = static_cast<const QLineEdit*>(m_pWidget)->text();
            break;
        case AfxControlClass::Button:
            value = static_cast<const QPushButton*>(m_pWidget)->text();
            break;
        case AfxControlClass::Static:
            value = static_cast<const QLabel*>(m_pWidget)->text();
            break;
        case AfxControlClass::ListBox:
            break;
        }
    }
    text = CString(value.toUtf8().toStdString());
}

CWnd* CWnd::SetFocus()
{
    CWnd* previous = GetFocus();
    if (m_pWidget)
        m_pWidget->setFocus(Qt::OtherFocusReason);
    return previous;
}

void CWnd::SetForegroundWindow()
{
    if (!m_pWidget)
        return;
    m_pWidget->raise();
    m_pWidget->activateWindow();
}

CWnd* CWnd::GetFocus()
{
    return Windows().value(QApplication::focusWidget(), nullptr);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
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

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (OnCmdMsg(id, code))
        return TRUE;
    // Commands no window handles go on to the application, as the help command does.
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam) ? 0 : DefWindowProc(message, wParam, lParam);
    if (const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message))
        return entry->pfn(this, wParam, lParam);
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            return SendMessage(WM_CLOSE);
        return 0;
    case WM_CLOSE:
        if (m_pWidget)
            m_pWidget->hide();
        return 0;
    case WM_CONTEXTMENU:
        TrackSystemMenu(static_cast<short>(LOWORD(static_cast<WPARAM>(lParam))), static_cast<short>(HIWORD(static_cast<WPARAM>(lParam))));
        return 0;
    case WM_ICONERASEBKGND:
        if (CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam)); dc && dc->GetPainter() && m_pWidget) {
            dc->GetPainter()->fillRect(m_pWidget->rect(), m_pWidget->palette().window());
            return 1;
        }
        return 0;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(m_hBigIcon ? m_hBigIcon : m_hSmallIcon);
    default:
        return 0;
    }
}

void CWnd::OnSysCommand(UINT nID, LPARAM lParam)
{
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

void CWnd::OnPaint()
{
    DefWindowProc(WM_PAINT, 0, 0);
}

void CWnd::OnClose()
{
    DefWindowProc(WM_CLOSE, 0, 0);
}

void CWnd::OnContextMenu(CWnd*, CPoint point)
{
    DefWindowProc(WM_CONTEXTMENU, 0, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
}

HCURSOR CWnd::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(DefWindowProc(WM_QUERYDRAGICON, 0, 0));
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

CMenu* CWnd::GetSystemMenu(BOOL bRevert)
{
    if (bRevert || !m_pSystemMenu) {
        m_pSystemMenu = std::make_unique<CMenu>();
        m_pSystemMenu->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
    }
    return bRevert ? nullptr : m_pSystemMenu.get();
}

void CWnd::TrackSystemMenu(int x, int y)
{
    const UINT command = GetSystemMenu(FALSE)->TrackPopupMenu(x, y, m_pWidget);
    if (command)
        AfxCallWndProc(this, WM_SYSCOMMAND, command, 0);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    HICON& slot = bBigIcon ? m_hBigIcon : m_hSmallIcon;
    HICON previous = slot;
    slot = hIcon;
    // A Qt window has one icon with every size in it; the big one, where set, is that.
    if (m_pWidget)
        m_pWidget->setWindowIcon(AfxIconOf(m_hBigIcon ? m_hBigIcon : m_hSmallIcon));
    return previous;
}

HICON CWnd::GetIcon(BOOL bBigIcon) const
{
    return bBigIcon ? m_hBigIcon : m_hSmallIcon;
}

BOOL CWnd::IsIconic() const
{
    return m_pWidget && m_pWidget->isMinimized();
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    *lpRect = RECT{0, 0, m_pWidget ? m_pWidget->width() : 0, m_pWidget ? m_pWidget->height() : 0};
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type)
{
    const CString title = caption ? CString(caption) : AfxGetAppName();
    QMessageBox box(IconFor(type), ToQt(title), ToQt(text), QMessageBox::Ok, m_pWidget);
    box.setWindowModality(Qt::ApplicationModal);

    CModalWindow window;
    window.kind = CModalWindow::MessageBox;
    window.widget = &box;
    window.text = text;
    window.caption = title;
    window.type = type;
    QPointer<QMessageBox> guard(&box);
    AfxRunModal(window, m_pWidget,
                {[&box] { return box.exec(); }, [guard](int) {
                     if (guard)
                         guard->done(QMessageBox::Ok);
                 }});
    return IDOK;
}

LRESULT AfxCallWndProc(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return pWnd->WindowProc(message, wParam, lParam);
    } catch (...) {
        AfxReportException(pWnd, std::current_exception());
        return 0;
    }
}
