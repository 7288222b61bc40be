#include "AfxReport.h"

#include <new>

#include "CException.h"
#include "CWnd.h"

void AfxReportException(CWnd* pWnd, std::exception_ptr exception)
{
    CString text;
    UINT type = MB_OK | MB_ICONERROR;
    try {
        std::rethrow_exception(exception);
    } catch (const CMemoryException&) {
        text = "Out of memory.";
        type = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;
    } catch (const std::bad_alloc&) {
        text = "Out of memory.";
        type = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;
    } catch (const CException& error) {
        text = error.GetErrorMessage();
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) {
        text = "An unknown error occurred.";
    }
    try {
        pWnd->MessageBox(text, nullptr, type);
    } catch (...) {
        // Nothing more can be shown; the window stays usable.
    }
}
