#pragma once
// The program's resources. They are installed in the framework while static objects are
// made, before the entry point runs, as a module's resources are there from its start.

#include "AfxWin.h"

const AFX_DIALOG_TEMPLATE* TavrelDialogTemplate(UINT id);
const char* TavrelString(UINT id);
const char* TavrelIcon(UINT id);
const AFX_VERSION_INFO& TavrelVersionInfo();
