/*
 * Keeps a menu's items as flags, command id and text. When the menu stands for a system handle,
 * each change goes there too, but only an append checks the system's answer.
 */
#include "CMenu.h"

#include "MenuSystem.h"

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem)
{
    const bool separator = (nFlags & MF_SEPARATOR) != 0;
    // The system is asked first, so a failed append leaves the item list unchanged.
    if (m_hMenu && !AfxSystemAppendMenu(m_hMenu, nFlags, nIDNewItem, lpszNewItem))
        return FALSE;
    // Separators are stored with id 0 and empty text, whatever the caller passed.
    m_items.push_back(Item{nFlags, separator ? 0u : static_cast<UINT>(nIDNewItem), separator ? CString() : CString(lpszNewItem)});
    return TRUE;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    const Item* found = Find(nIDEnableItem, nEnable & MF_BYPOSITION);
    if (!found)
        return static_cast<UINT>(-1);
    // Find answers a const pointer; its offset in m_items gives the index of the same item, which
    // is then changed.
    Item& item = m_items[static_cast<size_t>(found - m_items.data())];
    const UINT previous = item.flags & (MF_GRAYED | MF_DISABLED);
    // Only the gray and disabled bits change: MF_GRAYED on an enabled item answers 0 and leaves
    // the item grayed.
    item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    if (m_hMenu)
        AfxSystemEnableMenuItem(m_hMenu, nIDEnableItem, nEnable);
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
