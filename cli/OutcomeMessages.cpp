#include "OutcomeMessages.h"

std::string MatchShare(const FilterCounts& counts, bool dryRun)
{
    if (counts.Pixels() == 0)
        return "it has no pixels";
    return std::to_string(counts.MatchedPercent()) + "% of its pixels " + (dryRun ? "match" : "matched") + " the palette";
}

std::string FileLine(const std::vector<std::string>& images, const std::vector<FileResult>& outcomes, std::size_t k,
                     bool dryRun)
{
    const FileResult& result = outcomes[k];
    const std::string name = Printable(images[k]);
    if (result.outcome == FileOutcome::Filtered) {
        const char* how = result.outputNew ? "new" : result.inPlace ? "in place" : "replaced";
        std::string line = (dryRun ? "would filter " : "filtered ") + name;
        if (!result.output.empty())
            line += " to " + Printable(result.output);
        line += std::string(" (") + how + ")";
        if (result.counts)
            line += ": " + MatchShare(*result.counts, dryRun);
        return line;
    }
    if (result.outcome != FileOutcome::Duplicate)
        return std::string();
    const std::string first = Printable(images[result.sameAs]);
    if (!dryRun && outcomes[result.sameAs].outcome == FileOutcome::Filtered)
        return "skipped " + name + ": already filtered as " + first;
    return (dryRun ? "would skip " : "skipped ") + name + ": the same file as " + first;
}
