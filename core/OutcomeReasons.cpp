#include "OutcomeReasons.h"

#include <cerrno>
#include <cstring>

#include "CException.h"

namespace {

// What both an open and a write may meet.
const char* CommonReason(long error)
{
    switch (error) {
    case ENOENT:
        return "no such file";
    case EISDIR:
        return "a folder";
    case CFileException::notRegularFile:
        return "not a regular file";
    case ENAMETOOLONG:
        return "name longer than 259 bytes";
    case ENOTDIR:
        return "a part of its name is not a folder";
    case ELOOP:
        return "too many levels of symbolic links";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EWOULDBLOCK:
        return "locked by another process";
    case EMFILE:
    case ENFILE:
        return "too many open files";
    case EROFS:
        return "read-only";
    case ENOSPC:
    case EDQUOT:
        return "disk full";
    case CFileException::noFreeInodes:
        return "no free inodes";
    default:
        return nullptr;
    }
}

std::string WithSystemText(const char* what, long error)
{
    if (error <= 0)
        return what;
    return std::string(what) + ": " + std::strerror(static_cast<int>(error));
}

}  // namespace

std::string OutcomeReason(const FileResult& result)
{
    switch (result.outcome) {
    case FileOutcome::Filtered:
    case FileOutcome::Duplicate:
        return std::string();
    case FileOutcome::TooSmall:
        return "too short for its dimensions";
    case FileOutcome::Unsupported:
        return "not a 24-bit uncompressed BMP";
    case FileOutcome::OpenFailed:
        if (const char* reason = CommonReason(result.osError))
            return reason;
        return WithSystemText("cannot be opened", result.osError);
    case FileOutcome::WriteFailed:
        if (result.backupFailed) {
            const char* why = result.osError == EACCES || result.osError == EPERM ? "the folder cannot be written"
                                                                                   : CommonReason(result.osError);
            return std::string("no backup for rewriting it in place can be made in the cache folder: ") +
                   (why ? why : std::strerror(static_cast<int>(result.osError)));
        }
        if (const char* reason = CommonReason(result.osError))
            return reason;
        return WithSystemText("cannot be written", result.osError);
    }
    return "unknown failure";
}
