#pragma once
// Icons from the program's resources, and the system metrics the framework answers. A
// program installs a lookup from icon id to the Qt resource path of its .ico file.

#include "AfxDefs.h"

class QIcon;

using IconTableLookup = const char* (*)(UINT id);
void AfxSetIconTable(IconTableLookup lookup);

// The icon with this resource id, loaded once for the life of the process; null when the
// program has no such icon.
HICON AfxLoadIcon(UINT nIDResource);

// The Qt icon behind a handle; an empty icon for null.
const QIcon& AfxIconOf(HICON hIcon);

// SM_CXICON and SM_CYICON are 32; anything else is 0.
int GetSystemMetrics(int nIndex);
