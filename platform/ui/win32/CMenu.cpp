/*
 * Bridges system menus and CMenu. AfxMenuFromSystem copies a menu's items into a CMenu's item
 * list. TrackPopupMenu builds a fresh popup from that list and shows it inside the framework's
 * modal loop. The loop's end callback can close the menu from outside with a checked command,
 * which run then returns in place of what the user picked.
 */
#include "CMenu.h"

#include "AfxModal.h"
#include "AfxWin32.h"
#include "CWnd.h"
#include "MenuSystem.h"

std::unique_ptr<CMenu> AfxMenuFromSystem(HMENU hMenu)
{
    auto menu = std::make_unique<CMenu>();
    const int count = hMenu ? GetMenuItemCount(hMenu) : 0;
    for (int i = 0; i < count; ++i) {
        // Item text is limited to this buffer, 255 characters plus the null.
        wchar_t text[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = static_cast<UINT>(std::size(text));
        // An item whose details cannot be read is skipped, so the copy can have fewer items than
        // the menu.
        if (!GetMenuItemInfoW(hMenu, static_cast<UINT>(i), TRUE, &info))
            continue;
        UINT flags = (info.fType & MFT_SEPARATOR) ? MF_SEPARATOR : MF_STRING;
        if (info.fState & MFS_GRAYED)
            flags |= MF_GRAYED;
        const bool separator = (flags & MF_SEPARATOR) != 0;
        // Separators keep no id or text; only the separator and grayed states carry over into the
        // flags.
        menu->m_items.push_back(CMenu::Item{flags, separator ? 0u : info.wID, separator ? CString() : CString(AfxNarrow(text))});
    }
    // The CMenu refers to the same HMENU, which is neither copied nor destroyed here.
    menu->m_hMenu = hMenu;
    return menu;
}

BOOL AfxSystemAppendMenu(HMENU hMenu, UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem)
{
    if (nFlags & MF_SEPARATOR)
        return AppendMenuW(hMenu, nFlags, 0, nullptr);
    return AppendMenuW(hMenu, nFlags, nIDNewItem, AfxWide(lpszNewItem).c_str());
}

void AfxSystemEnableMenuItem(HMENU hMenu, UINT nIDEnableItem, UINT nEnable)
{
    ::EnableMenuItem(hMenu, nIDEnableItem, nEnable);
}

UINT CMenu::TrackPopupMenu(int x, int y, CWnd* pOwner) const
{
    HWND owner = pOwner ? pOwner->GetSafeHwnd() : nullptr;
    HMENU popup = CreatePopupMenu();
    // With no owner it returns 0, the same as when nothing is chosen.
    if (!popup || !owner)
        return 0;
    for (const Item& item : m_items) {
        if (item.flags & MF_SEPARATOR)
            AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(popup, MF_STRING | (item.flags & (MF_GRAYED | MF_DISABLED)), item.id, AfxWide(item.text.str()).c_str());
    }

    UINT chosen = 0;
    bool ended = false;
    CModalWindow window;
    window.kind = CModalWindow::Menu;
    AfxModalLoop loop;
    // #32768 is the system's class for popup menu windows, so the loop can find the menu while it
    // is shown.
    loop.shown = [] { return FindWindowW(L"#32768", nullptr); };
    loop.run = [&] {
        const UINT command = static_cast<UINT>(TrackPopupMenuEx(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, owner, nullptr));
        // TPM_RETURNCMD makes the call return the chosen id, or 0 for none; once end has run, its
        // checked choice wins instead.
        return static_cast<int>(ended ? chosen : command);
    };
    loop.end = [&, popup](int result) {
        // Only an item the menu offers, and that is enabled, can be chosen.
        const UINT state = ::GetMenuState(popup, static_cast<UINT>(result), MF_BYCOMMAND);
        // GetMenuState returns -1 for an id the popup lacks; ending with a grayed item's id, for
        // example, yields 0.
        chosen = (result != 0 && state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) ? static_cast<UINT>(result) : 0;
        ended = true;
        EndMenu();
    };
    const int result = AfxRunModal(window, owner, std::move(loop));
    // The popup is built for each call and destroyed after the loop, whatever was chosen.
    DestroyMenu(popup);
    return static_cast<UINT>(result);
}
