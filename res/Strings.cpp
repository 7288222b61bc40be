// The string table.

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
