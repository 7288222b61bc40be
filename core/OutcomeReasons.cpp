#include "OutcomeReasons.h"

#include "BmpFormat.h"
#include "FailureCause.h"
#include "Palette.h"

namespace {

// What both an open and a write may meet.
const char* CommonReason(CFailureCause cause)
{
    switch (cause) {
    case CFailureCause::notFound:
        return "no such file";
    case CFailureCause::isFolder:
        return "a folder";
    case CFailureCause::notRegularFile:
        return "not a regular file";
    case CFailureCause::nameTooLong:
        return "name longer than 259 bytes";
    case CFailureCause::notAFolder:
        return "a part of its name is not a folder";
    case CFailureCause::linkLoop:
        return "too many levels of symbolic links";
    case CFailureCause::symbolicLink:
        return "a symbolic link";
    case CFailureCause::accessDenied:
        return "permission denied";
    case CFailureCause::locked:
        return "locked by another process";
    case CFailureCause::tooManyOpenFiles:
        return "too many open files";
    case CFailureCause::readOnly:
        return "read-only";
    case CFailureCause::diskFull:
        return "disk full";
    case CFailureCause::noFreeInodes:
        return "no free inodes";
    case CFailureCause::changedWhileFiltered:
        return "changed while being filtered";
    case CFailureCause::changedByAnotherProgram:
        return "changed by another program while being filtered";
    default:
        return nullptr;
    }
}

std::string SystemText(long error)
{
    return error > 0 ? AfxSystemErrorText(error) : "unknown failure";
}

std::string WithSystemText(const char* what, long error)
{
    if (error <= 0)
        return what;
    return std::string(what) + ": " + SystemText(error);
}

// What is wrong with a backup folder, or with making a backup in it.
std::string BackupFolderReason(const CFileFailure& error)
{
    switch (error.cause) {
    case CFailureCause::linkLoop:
        return "it is a symbolic link";
    case CFailureCause::notAFolder:
        return "it is not a folder";
    case CFailureCause::backupFolderForeign:
        return "it belongs to another user";
    case CFailureCause::backupFolderShared:
        return "other users may write in it";
    default:
        if (const char* reason = CommonReason(error.cause))
            return reason;
        return SystemText(error.lOsError);
    }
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
    case FileOutcome::OutputIsInput:
        if (result.otherImage.empty())
            return "its copy " + result.output + " would be written over the image itself";
        return "its copy " + result.output + " would be written over " + result.otherImage + ", an image of this run";
    case FileOutcome::NameTaken:
        return "the same name as " + result.otherImage + ", whose copy goes to " + result.output;
    case FileOutcome::Unsupported:
        if (result.cause == CFailureCause::beyondFormatLimits)
            return "too large for a BMP: more than 4 GiB of pixels, beyond what its size fields can hold";
        return "not a 24-bit uncompressed BMP";
    case FileOutcome::OpenFailed:
        if (const char* reason = CommonReason(result.cause))
            return reason;
        return WithSystemText("cannot be opened", result.osError);
    case FileOutcome::WriteFailed:
        // A copy's failure is told of the copy.
        if (!result.output.empty()) {
            FileResult copy = result;
            copy.output.clear();
            return result.output + ": " + OutcomeReason(copy);
        }
        if (result.backupFailed) {
            if (result.cause == CFailureCause::noCacheFolder)
                return "no backup for rewriting it in place can be made: no cache folder is known (neither "
                       "XDG_CACHE_HOME nor HOME is set)";
            const std::string where = result.backupFolder.empty() ? "the cache folder" : result.backupFolder;
            return "no backup for rewriting it in place can be made in " + where + ": " + BackupFolderReason(result.Failure());
        }
        if (const char* reason = CommonReason(result.cause)) {
            if (!result.backup.empty())
                return std::string(reason) + "; its content as it was read is kept in " + result.backup;
            return reason;
        }
        return WithSystemText("cannot be written", result.osError);
    }
    return "unknown failure";
}

std::string StuckLeftoversNote(const std::vector<FileResult>& results)
{
    std::size_t count = 0;
    const std::string* first = nullptr;
    for (const FileResult& result : results) {
        if (!first && !result.leftovers.empty())
            first = &result.leftovers.front();
        count += result.leftovers.size();
    }
    if (count == 0)
        return std::string();
    if (count == 1)
        return "1 hidden file could not be removed: " + *first;
    return std::to_string(count) + " hidden files could not be removed; the first is " + *first;
}

std::string InterruptedRewriteNote(const CInterruptedRewrite& note)
{
    const std::string file = note.strFile.str();
    switch (note.action) {
    case CInterruptedRewrite::restored:
        return "restored " + file + " from an interrupted run";
    case CInterruptedRewrite::wouldRestore:
        return "would restore " + file + " from an interrupted run";
    case CInterruptedRewrite::kept:
        break;
    }
    std::string why;
    if (note.failure.cause == CFailureCause::notFound)
        why = "the file has gone since";
    else if (note.failure.cause == CFailureCause::changedByAnotherProgram)
        why = "the file has been replaced or changed since";
    else
        why = "writing it back failed: " + SystemText(note.failure.lOsError);
    return "kept " + note.strBackup.str() + ", the content of " + file + " before an interrupted run, because " + why +
           "; remove it once it is no longer needed";
}

std::string OutputFolderReason(long error)
{
    switch (AfxSystemFailureCause(error)) {
    case CFailureCause::notFound:
        return "no such folder";
    case CFailureCause::notAFolder:
        return "not a folder";
    default:
        if (const char* reason = CommonReason(AfxSystemFailureCause(error)))
            return reason;
        return WithSystemText("cannot be used", error);
    }
}

std::string PaletteOpenReason(const CFileException& error)
{
    if (error.m_cause == CFileException::endOfFile)
        return "shorter than its length said while it was read";
    if (const char* reason = CommonReason(error.m_failureCause))
        return reason;
    return WithSystemText("cannot be opened", error.m_lOsError);
}

std::string PaletteSizeReason(std::uint64_t length, const std::string& firstBytes)
{
    if (firstBytes == "BM")
        return "a BMP image, not a palette: the palette comes first (tavrel-filter PALETTE.act IMAGE.bmp...)";
    return std::to_string(length) + " bytes, but an ACT palette is exactly " + std::to_string(kPaletteFileSize) +
           " bytes (256 colours of 3 bytes)";
}
