#pragma once
// Why a file could not be opened, written or backed up, in this layer's own terms, so that
// what a program tells its user does not depend on the system's error numbers.

#include <string>

enum class CFailureCause {
    none,
    notFound,
    isFolder,
    notRegularFile,
    nameTooLong,
    notAFolder,
    linkLoop,
    accessDenied,
    locked,
    tooManyOpenFiles,
    readOnly,
    diskFull,
    noFreeInodes,
    changedWhileFiltered,
    changedByAnotherProgram,
    backupFolderForeign,
    backupFolderShared,
    noCacheFolder,
    beyondFormatLimits,
    other,  // Only the system's own text tells it.
};

// The cause of a CFileException's m_lOsError: the system's error number or one of its marks.
CFailureCause AfxFailureCause(long osError);
// The cause of a system error number alone; every number without a cause of its own is other.
CFailureCause AfxSystemFailureCause(long osError);
// The system's own text for an error number above 0.
std::string AfxSystemErrorText(long osError);
