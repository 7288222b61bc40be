#include "UndoCommands.h"

#include <cstdio>
#include <ctime>

#include "Console.h"
#include "OutcomeMessages.h"
#include "OutcomeReasons.h"
#include "UndoRun.h"

namespace {

std::string WhenText(std::int64_t seconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &when);
#else
    gmtime_r(&when, &utc);
#endif
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

void Complain(const std::string& text)
{
    // Standard output first, as a run's report does, so that both in one file stay in order.
    std::fflush(stdout);
    WriteText(stderr, "tavrel-filter: " + Printable(text) + "\n");
}

}  // namespace

std::string DescribeKeptRun(const CKeptRunSummary& run)
{
    std::string text = WhenText(run.started) + ", palette " + Printable(run.palette) + ": " + std::to_string(run.files.size()) +
                       " file(s), " + std::to_string(run.bytes) + " bytes kept";
    if (run.live)
        text += " (under way)";
    else if (run.undone)
        text += " (undone; these could not be restored)";
    return text;
}

std::string NotUndoableNote(const CNotUndoable& files)
{
    if (files.count == 0)
        return {};
    std::string text = std::to_string(files.count) + " file(s) cannot be undone: ";
    if (files.reasons.size() == 1)
        return text + files.reasons.begin()->first;
    bool first = true;
    for (const auto& [reason, count] : files.reasons) {
        text += (first ? "" : "; ") + reason + " (" + std::to_string(count) + ")";
        first = false;
    }
    return text;
}

std::string DroppedRunNote(const CKeptRunSummary& run)
{
    return "dropped the originals kept by the run of " + WhenText(run.started) + " (" + std::to_string(run.files.size()) +
           " file(s)), to stay within the limit";
}

int UndoCommand(const CommandLine& line)
{
    UndoOptions options;
    options.dryRun = line.dryRun;
    options.interrupted = [](const CInterruptedRewrite& note) { Complain(InterruptedRewriteNote(note)); };
    options.told = [&line](const UndoneFile& file) {
        switch (file.kind) {
        case UndoneFile::restored:
            if (line.verbose)
                WriteText(stdout, "restored " + Printable(file.path) + "\n");
            break;
        case UndoneFile::wouldRestore:
            WriteText(stdout, "would restore " + Printable(file.path) + "\n");
            break;
        case UndoneFile::changed:
            Complain("cannot undo " + file.path + ": changed since the run; its original stays kept");
            break;
        case UndoneFile::failed:
            Complain("cannot undo " + file.path + ": " + OutcomeReason(file.failure) + "; its original stays kept");
            break;
        }
    };
    const UndoResult result = UndoLastRun(options);
    if (!result.found) {
        Complain("no kept run to undo");
        return 2;
    }
    if (!line.quiet)
        WriteText(stdout, std::string(FormatUndoSummary(result, line.dryRun)) + "\n");
    return result.errors == 0 ? 0 : 1;
}

int ListRunsCommand()
{
    const std::vector<CKeptRunSummary> runs = AfxListKeptRuns(kHiddenFileTag);
    if (runs.empty())
        WriteText(stdout, "no kept runs\n");
    for (const CKeptRunSummary& run : runs)
        WriteText(stdout, DescribeKeptRun(run) + "\n");
    return 0;
}
