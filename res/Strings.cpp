// The string table.

#include "Resources.h"

#include "resource.h"
#include "Translation.h"

// Each string id's text, marked for the catalogue but returned in English; any id not listed gives
// null.
const char* TavrelString(UINT id)
{
    switch (id) {
    case IDS_ABOUTBOX:
        return AfxTrNoop("&About Tavrel...");
    case IDS_ERRORS:
        return AfxTrNoop("&Errors of the Last Run...");
    case IDS_UNDO:
        return AfxTrNoop("&Undo Last Run...");
    default:
        return nullptr;
    }
}
