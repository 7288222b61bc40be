/*
 * Builds a dialog's Qt window and controls from a template and runs it modally. CreateFromTemplate
 * makes a CDialogWindow and maps template units to pixels through base units taken from the dialog
 * font. It creates one widget and one CWnd per item, kept in m_controls, and button clicks reach
 * the dialog as WM_COMMAND. OpenModal sends WM_INITDIALOG and shows the window unless the dialog
 * has already ended; RunModalLoop then runs a local event loop until m_endModalLoop quits it.
 * DestroyWindow sends WM_DESTROY before the controls and window go.
 */
#include "CDialog.h"

#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "AfxAccessible.h"
#include "AfxIcons.h"
#include "AfxQt.h"
#include "CDialogWindow.h"
#include "CWinApp.h"
#include "Translation.h"

namespace {

// "MS Shell Dlg" and every other face a template names: the system's sans at the
// template's point size.
QFont DialogFont(const AFX_DIALOG_TEMPLATE& dialogTemplate)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // A template with point size 0 gets 8 points.
    font.setPointSize(dialogTemplate.pointSize ? dialogTemplate.pointSize : 8);
    return font;
}

// A static's text as shown: "&" marks a mnemonic and "&&" is a literal ampersand, unless
// the control asks for no prefix processing.
QString StaticText(const char* text, DWORD style)
{
    const QString raw = QString::fromUtf8(text ? AfxTr(text) : "");
    if (style & SS_NOPREFIX)
        return raw;
    QString shown;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // "&Open" shows as "Open" and "&&" as "&"; a lone "&" at the very end is kept, because no
        // character follows it.
        if (raw[i] == u'&' && i + 1 < raw.size())
            ++i;
        shown += raw[i];
    }
    return shown;
}

}  // namespace

bool CDialog::OpenModal(const AFX_DIALOG_TEMPLATE& dialogTemplate, HWND)
{
    CreateFromTemplate(dialogTemplate);
    // A nonzero answer to WM_INITDIALOG sends focus to the first tab stop below; zero leaves focus
    // where the dialog put it.
    const LRESULT setFocus = AfxCallWndProc(this, WM_INITDIALOG, 0, 0);
    // A dialog that ends itself while handling WM_INITDIALOG is never shown, yet the call still
    // reports success.
    if (m_bEnded)
        return true;
    CDialogWindow* window = m_pWindow.get();
    // Application modality blocks input to every other window, which is why the owner handle goes
    // unused.
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->activateWindow();
    if (setFocus)
        if (CWnd* first = FirstTabStop())
            first->SetFocus();
    return true;
}

void CDialog::RunModalLoop()
{
    QEventLoop loop;
    // The loop is quit by calling m_endModalLoop, which refers to this local loop.
    m_endModalLoop = [&loop] { loop.quit(); };
    // When the dialog has already ended, exec is skipped and the call returns at once.
    if (!m_bEnded)
        loop.exec(QEventLoop::DialogExec);
}

// Application modality ends with the window itself.
void CDialog::ReleaseOwner(HWND) {}

void CDialog::MapDialogRect(LPRECT lpRect) const
{
    // Each edge is mapped on its own; width and height follow from the mapped edges.
    lpRect->left = AfxMapDialogX(lpRect->left, m_baseUnits);
    lpRect->right = AfxMapDialogX(lpRect->right, m_baseUnits);
    lpRect->top = AfxMapDialogY(lpRect->top, m_baseUnits);
    lpRect->bottom = AfxMapDialogY(lpRect->bottom, m_baseUnits);
}

int CDialog::EnterCommand() const
{
    // Enter goes to the focused button if there is one, else to the first enabled
    // BS_DEFPUSHBUTTON, else to IDOK.
    const QWidget* focus = m_pWindow ? m_pWindow->focusWidget() : nullptr;
    const auto isButton = [](const Control& control) { return control.wnd->GetControlClass() == AfxControlClass::Button; };
    for (const Control& control : m_controls)
        if (focus && AfxWidgetOf(control.wnd->GetSafeHwnd()) == focus && isButton(control))
            return control.wnd->GetDlgCtrlID();
    for (const Control& control : m_controls)
        if ((control.style & BS_DEFPUSHBUTTON) && isButton(control) && control.wnd->IsWindowEnabled())
            return control.wnd->GetDlgCtrlID();
    return IDOK;
}

void CDialog::CreateFromTemplate(const AFX_DIALOG_TEMPLATE& dialogTemplate)
{
    m_pWindow = std::make_unique<CDialogWindow>(this, AfxWidgetOf(OwnerWindow()));
    CDialogWindow* window = m_pWindow.get();
    // The dialog's handle is its window's widget, attached before any message is sent to it.
    AttachWindow(AfxHandleOf(window), 0);
    AfxMarkDialogWindow(window);
    window->setFont(DialogFont(dialogTemplate));
    // A template's texts are English; the user reads them in their language.
    window->setWindowTitle(QString::fromUtf8(dialogTemplate.caption ? AfxTr(dialogTemplate.caption) : ""));
    // The base units come from the window's font once it is set, so all later geometry matches the
    // text size.
    m_baseUnits = AfxGetBaseUnits(window->font());
    const auto x = [this](int units) { return AfxMapDialogX(units, m_baseUnits); };
    const auto y = [this](int units) { return AfxMapDialogY(units, m_baseUnits); };
    // Only a thick frame lets the user resize, and then never below the template's size.
    if (dialogTemplate.style & WS_THICKFRAME) {
        window->setMinimumSize(x(dialogTemplate.cx), y(dialogTemplate.cy));
        window->resize(x(dialogTemplate.cx), y(dialogTemplate.cy));
    } else {
        window->setFixedSize(x(dialogTemplate.cx), y(dialogTemplate.cy));
    }

    QWidget* previousTabStop = nullptr;
    for (size_t i = 0; i < dialogTemplate.itemCount; ++i) {
        const AFX_DIALOG_ITEM& item = dialogTemplate.items[i];
        QWidget* widget = nullptr;
        switch (item.windowClass) {
        case AfxControlClass::Edit: {
            auto* edit = new QLineEdit(window);
            edit->setReadOnly((item.style & ES_READONLY) != 0);
            edit->setFrame((item.style & WS_BORDER) != 0);
            AfxSetStatusText(edit, QString::fromUtf8(item.text ? AfxTr(item.text) : ""));
            widget = edit;
            break;
        }
        case AfxControlClass::Button: {
            auto* button = new QPushButton(QString::fromUtf8(item.text ? AfxTr(item.text) : ""), window);
            // Auto-default is off, so only the template's BS_DEFPUSHBUTTON makes a button the
            // default.
            button->setAutoDefault(false);
            button->setDefault((item.style & BS_DEFPUSHBUTTON) != 0);
            // The ID is copied into the click handler rather than read from the template item
            // later.
            const int id = item.id;
            QObject::connect(button, &QPushButton::clicked, window,
                             [this, id] { AfxCallWndProc(this, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0); });
            widget = button;
            break;
        }
        case AfxControlClass::ListBox: {
            auto* list = new QListWidget(window);
            list->setFrameShape((item.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
            list->setHorizontalScrollBarPolicy((item.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            widget = list;
            break;
        }
        case AfxControlClass::Static: {
            // An owner-drawn static gets a widget that shows the dialog's own painting, named by
            // its text for screen readers.
            if ((item.style & SS_TYPEMASK) == SS_OWNERDRAW) {
                widget = AfxCreateDrawnPart(window);
                widget->setAccessibleName(QString::fromUtf8(item.text ? AfxTr(item.text) : ""));
                break;
            }
            auto* label = new QLabel(window);
            const DWORD kind = item.style & SS_TYPEMASK;
            label->setAlignment((kind == SS_CENTER ? Qt::AlignHCenter : kind == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
            // Icons are drawn at SM_CXICON, 32 pixels; an ID with no icon yields an empty pixmap.
            if ((item.style & SS_TYPEMASK) == SS_ICON) {
                const int size = GetSystemMetrics(SM_CXICON);
                label->setPixmap(AfxIconOf(AfxLoadIcon(item.imageId)).pixmap(size, size));
            } else {
                // Plain text, so markup-like characters such as "<" show as written.
                label->setTextFormat(Qt::PlainText);
                label->setText(StaticText(item.text, item.style));
            }
            widget = label;
            break;
        }
        }
        widget->setGeometry(x(item.x), y(item.y), x(item.cx), y(item.cy));
        widget->setEnabled((item.style & WS_DISABLED) == 0);
        if (item.windowClass != AfxControlClass::Static) {
            // A control without WS_TABSTOP still takes focus when clicked but is skipped by Tab.
            widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
            if (item.style & WS_TABSTOP) {
                // Chaining each tab stop after the previous one gives a Tab sequence in template
                // order, with statics left out.
                if (previousTabStop)
                    QWidget::setTabOrder(previousTabStop, widget);
                previousTabStop = widget;
            }
        }
        // List boxes get a CListBox so that its list calls reach the QListWidget; every other item
        // is a plain CWnd.
        std::unique_ptr<CWnd> control = item.windowClass == AfxControlClass::ListBox ? std::make_unique<CListBox>() : std::make_unique<CWnd>();
        control->AttachWindow(AfxHandleOf(widget), item.id, item.windowClass);
        // The style is kept so that EnterCommand can find the default push button later.
        m_controls.push_back(Control{std::move(control), item.style});
    }
}

void CDialog::DestroyWindow()
{
    // The dialog's last message: its controls and window still exist while it is handled.
    if (m_pWindow)
        AfxCallWndProc(this, WM_DESTROY, 0, 0);
    // The control wrappers go first; their widgets are children of the window and are deleted with
    // it by reset().
    m_controls.clear();
    if (m_pWindow) {
        m_pWindow->hide();
        DetachWindow();
        m_pWindow.reset();
    }
}
