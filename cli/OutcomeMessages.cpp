#include "OutcomeMessages.h"
#include "Translation.h"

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
        return line;
    }
    if (result.outcome != FileOutcome::Duplicate)
        return std::string();
    const std::string first = Printable(images[result.sameAs]);
    if (!dryRun && outcomes[result.sameAs].outcome == FileOutcome::Filtered)
        return AfxFormat(AfxTr("skipped %1: already filtered as %2"), {name, first});
    return AfxFormat(dryRun ? AfxTr("would skip %1: the same file as %2") : AfxTr("skipped %1: the same file as %2"), {name, first});
}
