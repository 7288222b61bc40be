/*
 * Builds the text of file and memory exceptions. Each constructor derives whichever cause it is
 * not given, and GetErrorMessage words the framework's cause with the file's name and any backup.
 */
#include "CException.h"
#include "Translation.h"

#include <string>

const char* CException::what() const noexcept
{
    // Kept in a member so that the returned pointer stays valid after the call returns; each call
    // rebuilds it.
    m_what = GetErrorMessage();
    return m_what;
}

// The layer's cause is derived from the system's error number.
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
    // %1 stands for the file's name.
    static const char* const kTexts[] = {
        AfxTrNoop("No error occurred."),
        AfxTrNoop("An unknown error occurred while accessing %1."),
        AfxTrNoop("%1 was not found."),
        AfxTrNoop("%1 contains an incorrect path."),
        AfxTrNoop("Could not open %1 because there are too many open files."),
        AfxTrNoop("Access to %1 was denied."),
        AfxTrNoop("An incorrect file handle was associated with %1."),
        AfxTrNoop("Could not remove %1 because it is the current directory."),
        AfxTrNoop("Could not create %1 because the directory is full."),
        AfxTrNoop("Seek failed on %1"),
        AfxTrNoop("Encountered a hardware I/O error while accessing %1."),
        AfxTrNoop("Encountered a sharing violation while accessing %1."),
        AfxTrNoop("Encountered a locking violation while accessing %1."),
        AfxTrNoop("Disk full while accessing %1."),
        AfxTrNoop("Attempted to access %1 past its end."),
    };
    // Indexed by cause, 0 to 14 in enum order. A cause outside that range, such as 20, is worded
    // as genericException, entry 1.
    const int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : genericException;
    // The texts above are only marked for translation; they are translated here, when used.
    std::string text = AfxTr(kTexts[cause]);
    // An empty name reads as the translated "an unnamed file", and only the first %1 is replaced.
    const std::string name = m_strFileName.IsEmpty() ? AfxTr("an unnamed file") : m_strFileName.str();
    if (const auto at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, name);
    if (!m_strBackup.IsEmpty()) {
        // %1 stands for the backup's name.
        std::string kept = AfxTr(" Its original content is kept in %1.");
        if (const auto at = kept.find("%1"); at != std::string::npos)
            kept.replace(at, 2, m_strBackup.str());
        text += kept;
    }
    return CString(std::move(text));
}
