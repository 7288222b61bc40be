#include "OutcomeMessages.h"

#include <cerrno>
#include <cstdio>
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

std::string FileLine(const std::vector<std::string>& images, const std::vector<FileResult>& outcomes, std::size_t k,
                     bool dryRun)
{
    const FileResult& result = outcomes[k];
    const std::string name = Printable(images[k]);
    if (result.outcome == FileOutcome::Filtered) {
        const char* how = result.inPlace ? "in place" : "replaced";
        return (dryRun ? "would filter " : "filtered ") + name + " (" + how + ")";
    }
    if (result.outcome != FileOutcome::Duplicate)
        return std::string();
    const std::string first = Printable(images[result.sameAs]);
    if (!dryRun && outcomes[result.sameAs].outcome == FileOutcome::Filtered)
        return "skipped " + name + ": already filtered as " + first;
    return (dryRun ? "would skip " : "skipped ") + name + ": the same file as " + first;
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}
