#pragma once
// The Win32 side of the framework, for the backend and for tests that drive the real windows.
// Window, icon and paint handles are the system's own here; texts cross the boundary as
// UTF-16. Nothing above the framework includes this.

#include <string>

#include "AfxDefs.h"
#include "CString.h"
#include "WideText.h"

class CWnd;

// The framework's object of a window, or null for a window it did not make.
CWnd* AfxWndFromHandle(HWND hWnd);

// The text of any window, as WM_GETTEXT gives it.
CString AfxWindowText(HWND hWnd);

inline std::wstring AfxWide(const char* text)
{
    return AfxWide(std::string(text ? text : ""));
}
