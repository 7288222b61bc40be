#pragma once
// The framework's cause for a failure of a rewrite: a system error number or one of
// CFileException's marks. For this library's own use.

#include "CException.h"

inline int AfxRewriteCause(long error)
{
    switch (error) {
    case CFileException::noFreeInodes:
        return CFileException::diskFull;
    case CFileException::changedWhileFiltered:
    case CFileException::changedByAnotherProgram:
        return CFileException::sharingViolation;
    case CFileException::notRegularFile:
    case CFileException::backupFolderForeign:
    case CFileException::backupFolderShared:
    case CFileException::noCacheFolder:
        return CFileException::accessDenied;
    default:
        return CFileException::OsErrorToCause(static_cast<int>(error));
    }
}
