#include "ChosenFile.h"

#include "CFile.h"
#include "ImageRewrite.h"
#include "OutcomeReasons.h"

std::string ChosenFileReason(const CString& path)
{
    // Opened as a run opens it, which never waits on a FIFO or a device, and closed at once.
    CFile file;
    CFileException error;
    if (file.Open(path, CFile::modeRead | CFile::typeBinary, &error) || error.m_failureCause == CFailureCause::locked)
        return std::string();
    return OutcomeReason(FileResult(FileOutcome::OpenFailed, error.Failure()));
}
