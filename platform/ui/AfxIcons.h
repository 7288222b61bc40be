#pragma once
// Icons from the program's resources, and the system metrics the framework answers. A
// program installs a lookup from icon id to the resource path of its .ico file.

#include "AfxDefs.h"

using IconTableLookup = const char* (*)(UINT id);
void AfxSetIconTable(IconTableLookup lookup);

// The icon with this resource id, loaded once for the life of the process; null when the
// program has no such icon.
HICON AfxLoadIcon(UINT nIDResource);

#ifndef _WIN32
// SM_CXICON and SM_CYICON are 32; anything else is 0. Windows has its own.
int GetSystemMetrics(int nIndex);
#endif
