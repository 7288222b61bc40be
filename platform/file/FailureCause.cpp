#include "FailureCause.h"

#include "CException.h"

int CFileException::CauseOf(CFailureCause failure, long osError)
{
    switch (failure) {
    case CFailureCause::none:
        return none;
    case CFailureCause::noFreeInodes:
        return diskFull;
    case CFailureCause::changedWhileFiltered:
    case CFailureCause::changedByAnotherProgram:
        return sharingViolation;
    case CFailureCause::isFolder:
    case CFailureCause::notRegularFile:
    case CFailureCause::backupFolderForeign:
    case CFailureCause::backupFolderShared:
    case CFailureCause::noCacheFolder:
        return accessDenied;
    default:
        return osError != 0 ? OsErrorToCause(static_cast<int>(osError)) : genericException;
    }
}
