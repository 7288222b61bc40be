/*
 * Builds a Qt popup from the menu's items and runs it as a modal window through AfxRunModal, with
 * a local event loop that ends when the menu hides. The result is the chosen item's id, or 0 when
 * nothing was chosen. The system-menu functions below give an empty menu, refuse to append and
 * enable nothing.
 */
#include "CMenu.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>

#include "AfxModal.h"
#include "AfxQt.h"
#include "CWnd.h"
#include "MenuSystem.h"

UINT CMenu::TrackPopupMenu(int x, int y, CWnd* pOwner) const
{
    QWidget* owner = pOwner ? AfxWidgetOf(pOwner->GetSafeHwnd()) : nullptr;
    QMenu menu(owner);
    for (const Item& item : m_items) {
        if (item.flags & MF_SEPARATOR) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromUtf8(item.text.str()));
        action->setData(item.id);
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    }

    UINT chosen = 0;
    QEventLoop loop;
    // Each action carries its item's id, so the triggered one tells which item was picked; when
    // the menu hides without a choice, chosen stays 0.
    QObject::connect(&menu, &QMenu::triggered, [&chosen](QAction* action) { chosen = action->data().toUInt(); });
    // Queued, so the loop quits only once the hide has been handled rather than from inside it.
    QObject::connect(&menu, &QMenu::aboutToHide, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    CModalWindow window;
    window.kind = CModalWindow::Menu;
    window.hWnd = AfxHandleOf(&menu);
    QPointer<QMenu> guard(&menu);
    menu.popup(QPoint(x, y));
    AfxRunModal(window, AfxHandleOf(owner),
                {[&loop] { return loop.exec(); }, [guard, &chosen](int result) {
                     if (!guard)
                         return;
                     for (QAction* action : guard->actions())
                         if (!action->isSeparator() && action->isEnabled() && action->data().toInt() == result)
                             chosen = static_cast<UINT>(result);
                     guard->hide();
                 },
                 {}, {}});
    return chosen;
}

// Qt leaves every menu to the program: no menu stands for one of the system's here.
std::unique_ptr<CMenu> AfxMenuFromSystem(HMENU)
{
    return std::make_unique<CMenu>();
}

BOOL AfxSystemAppendMenu(HMENU, UINT, UINT_PTR, const char*)
{
    return FALSE;
}

void AfxSystemEnableMenuItem(HMENU, UINT, UINT) {}
