#include "OutcomeMessages.h"
#include "KeptRuns.h"
#include "Translation.h"

namespace {

// Why a dry run's file could not be taken back after the run, or empty when it could.
std::string WhyNotUndoable(const FileResult& result)
{
    switch (result.undo) {
    case UndoForecast::overLimit:
        return AfxFormat(AfxTr("keeping its original would pass the limit of %1 runs and %2% of the free space"),
                         {std::to_string(kKeptRunLimit), std::to_string(kKeptSpacePercent)});
    case UndoForecast::keepNone:
        return AfxTr("--keep-none keeps no originals");
    case UndoForecast::copiesOnly:
        return AfxTr("copies made with --output-dir keep no originals");
    case UndoForecast::noBackupFolder:
        return AfxFormat(AfxTr("the backup folder %1 cannot be used"), {Printable(result.backupFolder)});
    case UndoForecast::untold:
    case UndoForecast::undoable:
        break;
    }
    return std::string();
}

// A dry run's line with what it foresees of an undo, when it was asked.
std::string WithUndoForecast(const std::string& line, const FileResult& result)
{
    if (result.undo == UndoForecast::untold)
        return line;
    if (result.undo == UndoForecast::undoable)
        // Translators: %1 is the line that tells what a run would do with the file.
        return AfxFormat(AfxTr("%1; it can be undone"), {line});
    // Translators: %1 is the line that tells what a run would do with the file, %2 why the run
    // could not be taken back for it.
    return AfxFormat(AfxTr("%1; it cannot be undone: %2"), {line, WhyNotUndoable(result)});
}

}  // namespace

std::string MatchShare(const FilterCounts& counts, bool dryRun)
{
    if (counts.Pixels() == 0)
        return AfxTr("it has no pixels");
    return AfxFormat(dryRun ? AfxTr("%1% of its pixels match the palette") : AfxTr("%1% of its pixels matched the palette"),
                     {std::to_string(counts.MatchedPercent())});
}

std::string FileLine(const std::vector<std::string>& images, const std::vector<FileResult>& outcomes, std::size_t k,
                     bool dryRun)
{
    const FileResult& result = outcomes[k];
    const std::string name = Printable(images[k]);
    if (result.outcome == FileOutcome::Filtered) {
        const char* how = result.outputNew ? AfxTr("new") : result.inPlace ? AfxTr("in place") : AfxTr("replaced");
        std::string line = AfxFormat(dryRun ? AfxTr("would filter %1") : AfxTr("filtered %1"), {name});
        if (!result.output.empty())
            line += AfxFormat(AfxTr(" to %1"), {Printable(result.output)});
        line += AfxFormat(AfxTr(" (%1)"), {how});
        if (result.counts)
            line += ": " + MatchShare(*result.counts, dryRun);
        return WithUndoForecast(line, result);
    }
    if (result.outcome != FileOutcome::Duplicate)
        return std::string();
    const std::string first = Printable(images[result.sameAs]);
    if (!dryRun && outcomes[result.sameAs].outcome == FileOutcome::Filtered)
        return AfxFormat(AfxTr("skipped %1: already filtered as %2"), {name, first});
    return AfxFormat(dryRun ? AfxTr("would skip %1: the same file as %2") : AfxTr("skipped %1: the same file as %2"), {name, first});
}
