/*
 * Builds the translated sentence telling how many files cannot be undone and why. NotUndoableNote
 * takes the file count and the reasons, each with the number of files it holds for. It states a
 * single reason on its own and joins several as "reason (count)" parts, while InUsersWords turns
 * each reason into words.
 */
#include "UndoNotes.h"

#include "Translation.h"

namespace {

std::string InUsersWords(const CNotKeptReason& reason)
{
    switch (reason.cause) {
    case CNotKeptReason::changedSinceFiltered:
        return AfxTr("another program changed them once they were filtered");
    case CNotKeptReason::overLimit:
        return AfxFormat(AfxTr("keeping their originals would pass the limit of %1 runs and %2% of the free space"),
                         {std::to_string(kKeptRunLimit), std::to_string(kKeptSpacePercent)});
    case CNotKeptReason::backupFolderUnusable:
        return AfxFormat(AfxTr("the backup folder %1 cannot be used"), {reason.detail});
    case CNotKeptReason::lineBreakInName:
        return AfxTr("their names hold a line break");
    case CNotKeptReason::systemError:
        break;
    }
    // systemError, and any cause the switch does not name, gives the generic message with the
    // reason's detail.
    return AfxFormat(AfxTr("their originals could not be kept: %1"), {reason.detail});
}

}  // namespace

std::string NotUndoableNote(const CNotUndoable& files)
{
    // No files gives an empty note.
    if (files.count == 0)
        return {};
    const std::string count = std::to_string(files.count);
    if (files.reasons.size() == 1)
        return AfxFormat(AfxTr("%1 file(s) cannot be undone: %2"), {count, InUsersWords(files.reasons.begin()->first)});
    std::string reasons;
    for (const auto& [reason, many] : files.reasons) {
        // Translators: one of several reasons, %1, and how many files it holds for, %2.
        const std::string one = AfxFormat(AfxTr("%1 (%2)"), {InUsersWords(reason), std::to_string(many)});
        // Translators: the list of reasons so far, %1, and the next one, %2.
        reasons = reasons.empty() ? one : AfxFormat(AfxTr("%1; %2"), {reasons, one});
    }
    return AfxFormat(AfxTr("%1 file(s) cannot be undone: %2"), {count, reasons});
}
