#include "FailureCause.h"

#include "CException.h"

CFailureCause AfxFailureCause(long osError)
{
    switch (osError) {
    case 0:
        return CFailureCause::none;
    case CFileException::notRegularFile:
        return CFailureCause::notRegularFile;
    case CFileException::noFreeInodes:
        return CFailureCause::noFreeInodes;
    case CFileException::changedWhileFiltered:
        return CFailureCause::changedWhileFiltered;
    case CFileException::changedByAnotherProgram:
        return CFailureCause::changedByAnotherProgram;
    case CFileException::backupFolderForeign:
        return CFailureCause::backupFolderForeign;
    case CFileException::backupFolderShared:
        return CFailureCause::backupFolderShared;
    case CFileException::noCacheFolder:
        return CFailureCause::noCacheFolder;
    case CFileException::beyondFormatLimits:
        return CFailureCause::beyondFormatLimits;
    default:
        return osError > 0 ? AfxSystemFailureCause(osError) : CFailureCause::other;
    }
}
