// The string table and the icon table.

#include "Resources.h"

#include "resource.h"

const char* TavrelString(UINT id)
{
    switch (id) {
    case IDS_ABOUTBOX:
        return "&About Tavrel...";
    case IDS_ERRORS:
        return "&Errors of the Last Run...";
    default:
        return nullptr;
    }
}

const char* TavrelIcon(UINT id)
{
    switch (id) {
    case IDR_MAINFRAME:
        return ":/tavrel/tavrel.ico";
    default:
        return nullptr;
    }
}
