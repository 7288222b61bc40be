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
    symbolicLink,  // A name that had to be a file of its own is a link.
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

// The cause of a system error number; 0 is none, and every number without a cause of its own
// is other.
CFailureCause AfxSystemFailureCause(long osError);

// A failure as this layer tells it: its cause and, beside it, the system's own error number
// when the system reported one (0 for a cause the layer finds itself), kept only to word the
// message.
struct CFileFailure {
    CFailureCause cause = CFailureCause::none;
    long lOsError = 0;

    // The failure the system reported as osError.
    static CFileFailure OfSystem(long osError) { return CFileFailure{AfxSystemFailureCause(osError), osError}; }
    bool Failed() const { return cause != CFailureCause::none; }
    bool operator==(const CFileFailure&) const = default;
};
// The system's own text for an error number above 0.
std::string AfxSystemErrorText(long osError);
