// The icon table.

#include "Resources.h"

#include "resource.h"

// Only the main icon is listed; any other id gives null.
const char* TavrelIcon(UINT id)
{
    switch (id) {
    case IDR_MAINFRAME:
        return ":/tavrel/tavrel.ico";
    default:
        return nullptr;
    }
}
