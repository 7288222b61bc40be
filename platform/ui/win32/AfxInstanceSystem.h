#pragma once
// Who may hand a window data. For the framework's own use.

#include "AfxDefs.h"

// Whether data sent with WM_COPYDATA by the window hSender (its wParam) may be taken: the
// sender is a window of a program of this same user, and the data is of a size a real
// selection has.
bool AfxIsTrustedSender(HWND hSender, const COPYDATASTRUCT* data);
