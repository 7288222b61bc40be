#include "CMenu.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>

#include "AfxModal.h"

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem)
{
    const bool separator = (nFlags & MF_SEPARATOR) != 0;
    m_items.push_back(Item{nFlags, separator ? 0u : static_cast<UINT>(nIDNewItem), separator ? CString() : CString(lpszNewItem)});
    return TRUE;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    const Item* found = Find(nIDEnableItem, nEnable & MF_BYPOSITION);
    if (!found)
        return static_cast<UINT>(-1);
    Item& item = m_items[static_cast<size_t>(found - m_items.data())];
    const UINT previous = item.flags & (MF_GRAYED | MF_DISABLED);
    item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

const CMenu::Item* CMenu::Find(UINT nIDItem, UINT nFlags) const
{
    if (nFlags & MF_BYPOSITION)
        return nIDItem < m_items.size() ? &m_items[nIDItem] : nullptr;
    for (const Item& item : m_items)
        if (!(item.flags & MF_SEPARATOR) && item.id == nIDItem)
            return &item;
    return nullptr;
}

UINT CMenu::GetMenuItemID(int nPos) const
{
    if (nPos < 0 || static_cast<size_t>(nPos) >= m_items.size())
        return static_cast<UINT>(-1);
    return m_items[nPos].id;
}

UINT CMenu::GetMenuState(UINT nIDItem, UINT nFlags) const
{
    const Item* item = Find(nIDItem, nFlags);
    return item ? item->flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED) : static_cast<UINT>(-1);
}

int CMenu::GetMenuString(UINT nIDItem, CString& text, UINT nFlags) const
{
    const Item* item = Find(nIDItem, nFlags);
    text = item ? item->text : CString();
    return text.GetLength();
}

UINT CMenu::TrackPopupMenu(int x, int y, QWidget* owner) const
{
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
    QObject::connect(&menu, &QMenu::triggered, [&chosen](QAction* action) { chosen = action->data().toUInt(); });
    QObject::connect(&menu, &QMenu::aboutToHide, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    CModalWindow window;
    window.kind = CModalWindow::Menu;
    window.widget = &menu;
    QPointer<QMenu> guard(&menu);
    menu.popup(QPoint(x, y));
    AfxRunModal(window, owner,
                {[&loop] { return loop.exec(); }, [guard, &chosen](int result) {
                     if (!guard)
                         return;
                     for (QAction* action : guard->actions())
                         if (!action->isSeparator() && action->isEnabled() && action->data().toInt() == result)
                             chosen = static_cast<UINT>(result);
                     guard->hide();
                 }});
    return chosen;
}
