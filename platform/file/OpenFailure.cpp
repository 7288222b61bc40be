#include "FullPath.h"

BOOL AfxOpenFailed(CFileException* error, int cause, const CString& path, long osError)
{
    if (error) {
        error->m_cause = cause;
        error->m_lOsError = osError;
        error->m_strFileName = path;
    }
    return FALSE;
}
