#include "CException.h"

#include <string>

const char* CException::what() const noexcept
{
    m_what = GetErrorMessage();
    return m_what;
}

CFileException::CFileException(int cause, CString fileName, long osError)
    : m_cause(cause), m_failureCause(AfxSystemFailureCause(osError)), m_lOsError(osError), m_strFileName(std::move(fileName))
{
}

CFileException::CFileException(CFileFailure failure, CString fileName)
    : m_cause(CauseOf(failure.cause, failure.lOsError)),
      m_failureCause(failure.cause),
      m_lOsError(failure.lOsError),
      m_strFileName(std::move(fileName))
{
}

CFileException CFileException::FromOsError(int error, CString fileName)
{
    return CFileException(OsErrorToCause(error), std::move(fileName), error);
}

CString CFileException::GetErrorMessage() const
{
    static const char* const kTexts[] = {
        "No error occurred.",
        "An unknown error occurred while accessing %1.",
        "%1 was not found.",
        "%1 contains an incorrect path.",
        "Could not open %1 because there are too many open files.",
        "Access to %1 was denied.",
        "An incorrect file handle was associated with %1.",
        "Could not remove %1 because it is the current directory.",
        "Could not create %1 because the directory is full.",
        "Seek failed on %1",
        "Encountered a hardware I/O error while accessing %1.",
        "Encountered a sharing violation while accessing %1.",
        "Encountered a locking violation while accessing %1.",
        "Disk full while accessing %1.",
        "Attempted to access %1 past its end.",
    };
    const int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : genericException;
    std::string text = kTexts[cause];
    const std::string name = m_strFileName.IsEmpty() ? "an unnamed file" : m_strFileName.str();
    if (const auto at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, name);
    if (!m_strBackup.IsEmpty())
        text += " Its original content is kept in " + m_strBackup.str() + ".";
    return CString(std::move(text));
}
