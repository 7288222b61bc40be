#include "AfxIcons.h"

namespace {

IconTableLookup g_iconTable = nullptr;

}  // namespace

void AfxSetIconTable(IconTableLookup lookup)
{
    g_iconTable = lookup;
}

HICON AfxLoadIcon(UINT nIDResource)
{
    // The table says which icons the program has; their pictures are the module's icon
    // resources, which the system keeps for the life of the process.
    if (!g_iconTable || !g_iconTable(nIDResource))
        return nullptr;
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nIDResource));
}
