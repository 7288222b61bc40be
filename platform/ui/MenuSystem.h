#pragma once
// What a menu that stands for one of the system's passes on to it. For the framework's own use.

#include <memory>

#include "CMenu.h"

// A menu standing for hMenu, with its items as the system has them.
std::unique_ptr<CMenu> AfxMenuFromSystem(HMENU hMenu);

BOOL AfxSystemAppendMenu(HMENU hMenu, UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem);
void AfxSystemEnableMenuItem(HMENU hMenu, UINT nIDEnableItem, UINT nEnable);
