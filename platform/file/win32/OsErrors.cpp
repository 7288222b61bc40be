#include "AfxTypes.h"
#include "CException.h"
#include "FailureCause.h"
#include "SystemSteps.h"
#include "FileSteps.h"
#include "WindowsErrors.h"

// Errors that read alike share a row; the framework's cause and the layer's may differ, as
// a read-only file system is access denied to the framework but read-only to the layer.
const CSystemErrorMeaning kSystemErrorMeanings[] = {
    {CFileException::fileNotFound, CFailureCause::notFound, {ERROR_FILE_NOT_FOUND}},
    {CFileException::badPath, CFailureCause::notFound, {ERROR_PATH_NOT_FOUND}},
    {CFileException::badPath, CFailureCause::other, {ERROR_INVALID_NAME, ERROR_BAD_PATHNAME}},
    {CFileException::badPath, CFailureCause::nameTooLong, {ERROR_FILENAME_EXCED_RANGE}},
    {CFileException::badPath, CFailureCause::notAFolder, {ERROR_DIRECTORY}},
    {CFileException::tooManyOpenFiles, CFailureCause::tooManyOpenFiles, {ERROR_TOO_MANY_OPEN_FILES}},
    {CFileException::accessDenied, CFailureCause::accessDenied, {ERROR_ACCESS_DENIED}},
    {CFileException::accessDenied, CFailureCause::readOnly, {ERROR_WRITE_PROTECT, ERROR_FILE_READ_ONLY}},
    {CFileException::invalidFile, CFailureCause::other, {ERROR_INVALID_HANDLE}},
    {CFileException::hardIO, CFailureCause::other, {ERROR_CRC, ERROR_READ_FAULT, ERROR_WRITE_FAULT, ERROR_IO_DEVICE}},
    {CFileException::sharingViolation, CFailureCause::locked, {ERROR_SHARING_VIOLATION}},
    {CFileException::lockViolation, CFailureCause::locked, {ERROR_LOCK_VIOLATION}},
    {CFileException::diskFull, CFailureCause::diskFull, {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, kDiskQuotaExceeded}},
    {CFileException::diskFull, CFailureCause::other, {ERROR_FILE_TOO_LARGE}},
    {CFileException::endOfFile, CFailureCause::other, {ERROR_HANDLE_EOF}},
    {CFileException::genericException, CFailureCause::isFolder, {kIsAFolder}},
    {CFileException::genericException, CFailureCause::linkLoop, {ERROR_CANT_RESOLVE_FILENAME}},
};
const std::size_t kSystemErrorMeaningCount = std::size(kSystemErrorMeanings);

std::string AfxSystemErrorText(long osError)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, static_cast<DWORD>(osError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string said = text ? AfxNarrow(text, length) : std::string();
    if (text)
        ::LocalFree(text);
    // The system's sentence ends in a full stop and a line break; messages add their own.
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' || said.back() == '.'))
        said.pop_back();
    return said.empty() ? "error " + std::to_string(osError) : said;
}
