#include "CException.h"
#include "FailureCause.h"

#include <cerrno>
#include <cstring>

int CFileException::OsErrorToCause(int error)
{
    switch (error) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case EIO:
        return hardIO;
    case EWOULDBLOCK:
        return sharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return diskFull;
    default:
        return genericException;
    }
}

CFailureCause AfxSystemFailureCause(long osError)
{
    switch (osError) {
    case 0:
        return CFailureCause::none;
    case ENOENT:
        return CFailureCause::notFound;
    case EISDIR:
        return CFailureCause::isFolder;
    case ENAMETOOLONG:
        return CFailureCause::nameTooLong;
    case ENOTDIR:
        return CFailureCause::notAFolder;
    case ELOOP:
        return CFailureCause::linkLoop;
    case EACCES:
    case EPERM:
        return CFailureCause::accessDenied;
    case EWOULDBLOCK:
        return CFailureCause::locked;
    case EMFILE:
    case ENFILE:
        return CFailureCause::tooManyOpenFiles;
    case EROFS:
        return CFailureCause::readOnly;
    case ENOSPC:
    case EDQUOT:
        return CFailureCause::diskFull;
    default:
        return CFailureCause::other;
    }
}

std::string AfxSystemErrorText(long osError)
{
    return std::strerror(static_cast<int>(osError));
}
