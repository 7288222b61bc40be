#pragma once
// The framework's report of an exception that left a message handler: a message box owned
// by the window, captioned with the application's name. A file or other framework exception
// shows its own text with the stop icon; running out of memory shows "Out of memory." with
// the exclamation icon, modal to the whole application.

#include <exception>

#include "CString.h"

class CWnd;

void AfxReportException(CWnd* pWnd, std::exception_ptr exception);

// The text that report shows for an exception.
CString AfxExceptionText(std::exception_ptr exception);
