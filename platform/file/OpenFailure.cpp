/*
 * Fills a caller's optional CFileException from a failed open and returns FALSE, so an open can
 * report its failure and return in one statement.
 */
#include "FullPath.h"

namespace {

BOOL Record(CFileException* error, const CFileException& failure)
{
    // A null error is allowed; the failure then shows only as the FALSE returned.
    if (error) {
        error->m_cause = failure.m_cause;
        error->m_failureCause = failure.m_failureCause;
        error->m_lOsError = failure.m_lOsError;
        error->m_strFileName = failure.m_strFileName;
    }
    return FALSE;
}

}  // namespace

BOOL AfxOpenFailed(CFileException* error, int cause, const CString& path, long osError)
{
    return Record(error, CFileException(cause, path, osError));
}

BOOL AfxOpenFailed(CFileException* error, CFileFailure failure, const CString& path)
{
    return Record(error, CFileException(failure, path));
}
