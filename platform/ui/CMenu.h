#pragma once
// A menu as a list of items; a window's system menu is one. TrackPopupMenu shows it as a
// popup and answers the chosen command id. A menu that stands for one of the system's (a
// window's system menu, where the system has one) passes every change on to it.

#include <memory>
#include <vector>

#include "CString.h"
#include "AfxDefs.h"

class CWnd;

class CMenu {
public:
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const char* lpszNewItem = nullptr);
    // MF_ENABLED or MF_GRAYED for the item (MF_BYCOMMAND or MF_BYPOSITION); answers its
    // previous state, or -1 when there is no such item.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);

    UINT GetMenuItemCount() const { return static_cast<UINT>(m_items.size()); }
    // The command id at a position; 0 for a separator, -1 past the end.
    UINT GetMenuItemID(int nPos) const;
    // The MF_ flags of the item at nIDItem (a position with MF_BYPOSITION, else a command id).
    UINT GetMenuState(UINT nIDItem, UINT nFlags) const;
    int GetMenuString(UINT nIDItem, CString& text, UINT nFlags) const;

    // Shows the menu at a global position, owned by the window, and answers the chosen
    // command id, or 0 when the menu closed without a choice.
    UINT TrackPopupMenu(int x, int y, CWnd* pOwner) const;

    // The system's menu this one stands for, or null.
    HMENU GetSafeHmenu() const { return m_hMenu; }

private:
    friend std::unique_ptr<CMenu> AfxMenuFromSystem(HMENU hMenu);

    struct Item {
        UINT flags;
        UINT id;
        CString text;
    };
    const Item* Find(UINT nIDItem, UINT nFlags) const;

    std::vector<Item> m_items;
    HMENU m_hMenu = nullptr;
};
