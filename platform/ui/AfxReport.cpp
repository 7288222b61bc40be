/*
 * Turns an exception held as an exception_ptr into the text and message box the framework shows.
 * Running out of memory, whether raised by the framework or by the standard library, is singled
 * out first; framework, standard and unknown exceptions then each give their own text.
 */
#include "AfxReport.h"

#include <new>

#include "CException.h"
#include "CWnd.h"
#include "Translation.h"

namespace {

// Rethrows only to learn the type: true for CMemoryException or std::bad_alloc, false for anything
// else.
bool IsOutOfMemory(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const CMemoryException&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

CString AfxExceptionText(std::exception_ptr exception)
{
    // So std::bad_alloc shows the same text as CMemoryException, not its own what().
    if (IsOutOfMemory(exception))
        return CMemoryException().GetErrorMessage();
    try {
        std::rethrow_exception(exception);
    } catch (const CException& error) {
        return error.GetErrorMessage();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return AfxTr("An unknown error occurred.");
    }
}

void AfxReportException(CWnd* pWnd, std::exception_ptr exception)
{
    const CString text = AfxExceptionText(exception);
    const UINT type = IsOutOfMemory(exception) ? MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL : MB_OK | MB_ICONERROR;
    try {
        pWnd->MessageBox(text, nullptr, type);
    } catch (...) {
        // Nothing more can be shown; the window stays usable.
    }
}
