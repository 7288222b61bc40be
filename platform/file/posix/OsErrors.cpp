#include "CException.h"
#include "FailureCause.h"
#include "SystemSteps.h"

#include <cerrno>
#include <cstring>

// Errors that read alike share a row; the framework's cause and the layer's may differ, as
// a read-only file system is access denied to the framework but read-only to the layer.
const CSystemErrorMeaning kSystemErrorMeanings[] = {
    {CFileException::fileNotFound, CFailureCause::notFound, {ENOENT}},
    {CFileException::badPath, CFailureCause::notAFolder, {ENOTDIR}},
    {CFileException::badPath, CFailureCause::nameTooLong, {ENAMETOOLONG}},
    {CFileException::tooManyOpenFiles, CFailureCause::tooManyOpenFiles, {EMFILE, ENFILE}},
    {CFileException::accessDenied, CFailureCause::accessDenied, {EACCES, EPERM}},
    {CFileException::accessDenied, CFailureCause::readOnly, {EROFS}},
    {CFileException::invalidFile, CFailureCause::other, {EBADF}},
    {CFileException::hardIO, CFailureCause::other, {EIO}},
    {CFileException::sharingViolation, CFailureCause::locked, {EWOULDBLOCK}},
    {CFileException::diskFull, CFailureCause::diskFull, {ENOSPC, EDQUOT}},
    {CFileException::diskFull, CFailureCause::other, {EFBIG}},
    {CFileException::genericException, CFailureCause::isFolder, {EISDIR}},
    {CFileException::genericException, CFailureCause::linkLoop, {ELOOP}},
};
const std::size_t kSystemErrorMeaningCount = std::size(kSystemErrorMeanings);

std::string AfxSystemErrorText(long osError)
{
    return std::strerror(static_cast<int>(osError));
}
