/*
 * Turns a file's outcome, a run's notes on leftover hidden files and interrupted runs, and refused
 * output folders and palettes into translated sentences. CommonReason holds the wording for causes
 * that both opens and writes can meet. Each public function tries its own cases first, then
 * CommonReason, and only then falls back to the system's text for the error number. SystemText and
 * WithSystemText use that text only for a positive error number. OutcomeReason calls itself once
 * for a failed copy, to put the copy's name in front.
 */
#include "OutcomeReasons.h"

#include "BmpFormat.h"
#include "FailureCause.h"
#include "Palette.h"
#include "Translation.h"

namespace {

// What both an open and a write may meet.
const char* CommonReason(CFailureCause cause)
{
    // Returns nullptr for any cause not listed, so that each caller can fall back to its own
    // wording or to the system's text.
    switch (cause) {
    case CFailureCause::notFound:
        return AfxTr("no such file");
    case CFailureCause::isFolder:
        return AfxTr("a folder");
    case CFailureCause::notRegularFile:
        return AfxTr("not a regular file");
    case CFailureCause::nameTooLong:
        return AfxTr("name longer than 259 bytes");
    case CFailureCause::notAFolder:
        return AfxTr("a part of its name is not a folder");
    case CFailureCause::linkLoop:
        return AfxTr("too many levels of symbolic links");
    case CFailureCause::symbolicLink:
        return AfxTr("a symbolic link");
    case CFailureCause::accessDenied:
        return AfxTr("permission denied");
    case CFailureCause::locked:
        return AfxTr("locked by another process");
    case CFailureCause::tooManyOpenFiles:
        return AfxTr("too many open files");
    case CFailureCause::readOnly:
        return AfxTr("read-only");
    case CFailureCause::diskFull:
        return AfxTr("disk full");
    case CFailureCause::noFreeInodes:
        return AfxTr("no free inodes");
    case CFailureCause::changedWhileFiltered:
        return AfxTr("changed while being filtered");
    case CFailureCause::changedByAnotherProgram:
        return AfxTr("changed by another program while being filtered");
    default:
        return nullptr;
    }
}

std::string SystemText(long error)
{
    // An error number of zero or less has no system text, so "unknown failure" stands in its
    // place.
    return error > 0 ? AfxSystemErrorText(error) : AfxTr("unknown failure");
}

std::string WithSystemText(const char* what, long error)
{
    // With no error number the phrase stands alone, rather than "cannot be opened: unknown
    // failure".
    if (error <= 0)
        return what;
    return AfxFormat(AfxTr("%1: %2"), {what, SystemText(error)});
}

// What is wrong with a backup folder, or with making a backup in it.
std::string BackupFolderReason(const CFileFailure& error)
{
    // The backup folder's own causes come first. linkLoop and notAFolder are worded here for the
    // folder itself, ahead of CommonReason's wording for them. Any other cause goes to
    // CommonReason and then to SystemText, which gives "unknown failure" when there is no error
    // number.
    switch (error.cause) {
    case CFailureCause::linkLoop:
        return AfxTr("it is a symbolic link");
    case CFailureCause::notAFolder:
        return AfxTr("it is not a folder");
    case CFailureCause::backupFolderForeign:
        return AfxTr("it belongs to another user");
    case CFailureCause::backupFolderShared:
        return AfxTr("other users may write in it");
    default:
        if (const char* reason = CommonReason(error.cause))
            return reason;
        return SystemText(error.lOsError);
    }
}

}  // namespace

std::string OutcomeReason(const FileResult& result)
{
    // Every case returns. The return after the switch covers a value outside the enum.
    switch (result.outcome) {
    case FileOutcome::Filtered:
    case FileOutcome::Duplicate:
        return std::string();
    case FileOutcome::TooSmall:
        return AfxTr("too short for its dimensions");
    case FileOutcome::OutputIsInput:
        // An empty otherImage means the copy would land on the very image being filtered.
        if (result.otherImage.empty())
            return AfxFormat(AfxTr("its copy %1 would be written over the image itself"), {result.output});
        return AfxFormat(AfxTr("its copy %1 would be written over %2, an image of this run"), {result.output, result.otherImage});
    case FileOutcome::NameTaken:
        return AfxFormat(AfxTr("the same name as %1, whose copy goes to %2"), {result.otherImage, result.output});
    case FileOutcome::Unsupported:
        // Unsupported is split by cause: beyondFormatLimits marks a file that is a BMP but too
        // large, and any other cause marks a file that is not the supported kind.
        if (result.cause == CFailureCause::beyondFormatLimits)
            return AfxTr("too large for a BMP: more than 4 GiB of pixels, beyond what its size fields can hold");
        return AfxTr("not a 24-bit uncompressed BMP");
    case FileOutcome::OpenFailed:
        if (const char* reason = CommonReason(result.cause))
            return reason;
        return WithSystemText(AfxTr("cannot be opened"), result.osError);
    case FileOutcome::WriteFailed:
        // A copy's failure is told of the copy.
        if (!result.output.empty()) {
            // Clearing output on the copy sends the recursive call down the non-copy branches, so
            // the recursion is only one level deep, giving "COPY: disk full".
            FileResult copy = result;
            copy.output.clear();
            return AfxFormat(AfxTr("%1: %2"), {result.output, OutcomeReason(copy)});
        }
        // backupFailed is tested before the common causes, because its cause describes the backup
        // folder and not the file. When that folder is unknown it is called "the cache folder".
        if (result.backupFailed) {
            if (result.cause == CFailureCause::noCacheFolder)
                return AfxTr("no backup for rewriting it in place can be made: no cache folder is known (neither "
                             "XDG_CACHE_HOME nor HOME is set)");
            const std::string where = result.backupFolder.empty() ? AfxTr("the cache folder") : result.backupFolder;
            return AfxFormat(AfxTr("no backup for rewriting it in place can be made in %1: %2"), {where, BackupFolderReason(result.Failure())});
        }
        if (const char* reason = CommonReason(result.cause)) {
            // The kept content is only mentioned beside a cause CommonReason knows. An unknown
            // cause gets the generic sentence without it.
            if (!result.backup.empty())
                return AfxFormat(AfxTr("%1; its content as it was read is kept in %2"), {reason, result.backup});
            return reason;
        }
        return WithSystemText(AfxTr("cannot be written"), result.osError);
    }
    return AfxTr("unknown failure");
}

std::string StuckLeftoversNote(const std::vector<FileResult>& results)
{
    // Counts the leftovers of all results and keeps the first entry of the first result that has
    // any. first is set whenever count is above zero.
    std::size_t count = 0;
    const std::string* first = nullptr;
    for (const FileResult& result : results) {
        if (!first && !result.leftovers.empty())
            first = &result.leftovers.front();
        count += result.leftovers.size();
    }
    if (count == 0)
        return std::string();
    // One leftover is named in a sentence of its own. For more, the count and the first one are
    // given.
    if (count == 1)
        return AfxFormat(AfxTr("1 hidden file could not be removed: %1"), {*first});
    return AfxFormat(AfxTr("%1 hidden files could not be removed; the first is %2"), {std::to_string(count), *first});
}

std::string InterruptedRewriteNote(const CInterruptedRewrite& note)
{
    const std::string file = note.strFile.str();
    // restored and wouldRestore return at once. Only kept goes on to say why the backup was left
    // behind.
    switch (note.action) {
    case CInterruptedRewrite::restored:
        return AfxFormat(AfxTr("restored %1 from an interrupted run"), {file});
    case CInterruptedRewrite::wouldRestore:
        return AfxFormat(AfxTr("would restore %1 from an interrupted run"), {file});
    case CInterruptedRewrite::kept:
        break;
    }
    std::string why;
    // A vanished or replaced file gets its own reason. Any other failure is told as a failed
    // write-back, with the system's text.
    if (note.failure.cause == CFailureCause::notFound)
        why = AfxTr("the file has gone since");
    else if (note.failure.cause == CFailureCause::changedByAnotherProgram)
        why = AfxTr("the file has been replaced or changed since");
    else
        why = AfxFormat(AfxTr("writing it back failed: %1"), {SystemText(note.failure.lOsError)});
    return AfxFormat(AfxTr("kept %1, the content of %2 before an interrupted run, because %3; remove it once it is no longer needed"),
                     {note.strBackup.str(), file, why});
}

std::string OutputFolderReason(long error)
{
    // The error number is mapped to a cause, and notFound and notAFolder are worded for a folder
    // before the shared wording is tried.
    switch (AfxSystemFailureCause(error)) {
    case CFailureCause::notFound:
        return AfxTr("no such folder");
    case CFailureCause::notAFolder:
        return AfxTr("not a folder");
    default:
        if (const char* reason = CommonReason(AfxSystemFailureCause(error)))
            return reason;
        return WithSystemText(AfxTr("cannot be used"), error);
    }
}

std::string PaletteOpenReason(const CFileException& error)
{
    // endOfFile is tested before the failure cause: it means the file held fewer bytes than its
    // length said.
    if (error.m_cause == CFileException::endOfFile)
        return AfxTr("shorter than its length said while it was read");
    if (const char* reason = CommonReason(error.m_failureCause))
        return reason;
    return WithSystemText(AfxTr("cannot be opened"), error.m_lOsError);
}

std::string PaletteSizeReason(std::uint64_t length, const std::string& firstBytes)
{
    // A file starting with "BM" is a BMP image, which most likely means the arguments were given
    // in the wrong order, so the reason shows the right order.
    if (firstBytes == "BM")
        return AfxTr("a BMP image, not a palette: the palette comes first (tavrel-filter PALETTE.act IMAGE.bmp...)");
    return AfxFormat(AfxTr("%1 bytes, but an ACT palette is exactly %2 bytes (256 colours of 3 bytes)"),
                     {std::to_string(length), std::to_string(kPaletteFileSize)});
}
