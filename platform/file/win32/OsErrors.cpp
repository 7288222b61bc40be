#include "AfxTypes.h"
#include "CException.h"
#include "FailureCause.h"
#include "FileSteps.h"
#include "WindowsErrors.h"

int CFileException::OsErrorToCause(int error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_READ_ONLY:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return genericException;
    }
}

CFailureCause AfxSystemFailureCause(long osError)
{
    switch (osError) {
    case 0:
        return CFailureCause::none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return CFailureCause::notFound;
    case kIsAFolder:
        return CFailureCause::isFolder;
    case ERROR_FILENAME_EXCED_RANGE:
        return CFailureCause::nameTooLong;
    case ERROR_DIRECTORY:
        return CFailureCause::notAFolder;
    case ERROR_CANT_RESOLVE_FILENAME:
        return CFailureCause::linkLoop;
    case ERROR_ACCESS_DENIED:
        return CFailureCause::accessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return CFailureCause::locked;
    case ERROR_TOO_MANY_OPEN_FILES:
        return CFailureCause::tooManyOpenFiles;
    case ERROR_FILE_READ_ONLY:
    case ERROR_WRITE_PROTECT:
        return CFailureCause::readOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
        return CFailureCause::diskFull;
    default:
        return CFailureCause::other;
    }
}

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
