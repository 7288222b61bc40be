/*
 * Carries out --undo and --list-runs and words what they tell. UndoCommand gives UndoLastRun
 * callbacks that tell each file as it is settled, with complaints on standard error after standard
 * output is flushed, then prints the summary unless quiet. ListRunsCommand prints one
 * DescribeKeptRun line per kept run, and WhenText gives run descriptions and dropped-run notes
 * their time in UTC.
 */
#include "UndoCommands.h"

#include <cstdio>
#include <ctime>

#include "Console.h"
#include "OutcomeMessages.h"
#include "OutcomeReasons.h"
#include "Translation.h"
#include "UndoRun.h"
#include "UtcTime.h"

namespace {

std::string WhenText(std::int64_t seconds)
{
    const std::tm utc = AfxUtcTime(static_cast<std::time_t>(seconds));
    // The 23 formatted characters and the terminating zero fit in 40, with room to spare for
    // longer years.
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
    // Translators: %1 is when the run began, in UTC, %2 the palette's name as the user gave it,
    // %3 how many files of the run are kept and %4 how many bytes they hold.
    std::string text = AfxFormat(AfxTr("%1, palette %2: %3 file(s), %4 bytes kept"),
                                 {WhenText(run.started), Printable(run.palette), std::to_string(run.files.size()), std::to_string(run.bytes)});
    // A run still under way takes that mark in place of the undone one; at most one of the two is
    // added.
    if (run.live)
        text = AfxFormat(AfxTr("%1 (under way)"), {text});
    else if (run.undone)
        text = AfxFormat(AfxTr("%1 (undone; these could not be restored)"), {text});
    return text;
}

std::string DroppedRunNote(const CKeptRunSummary& run)
{
    return AfxFormat(AfxTr("dropped the originals kept by the run of %1 (%2 file(s)), to stay within the limit"),
                     {WhenText(run.started), std::to_string(run.files.size())});
}

int UndoCommand(const CommandLine& line)
{
    UndoOptions options;
    options.dryRun = line.dryRun;
    options.interrupted = [](const CInterruptedRewrite& note) { Complain(InterruptedRewriteNote(note)); };
    // Only a restored file depends on -v; a dry run's would-restore line always prints, and a file
    // whose original stays kept is always complained of on standard error.
    options.told = [&line](const UndoneFile& file) {
        switch (file.kind) {
        case UndoneFile::restored:
            if (line.verbose)
                WriteText(stdout, AfxFormat(AfxTr("restored %1"), {Printable(file.path)}) + "\n");
            break;
        case UndoneFile::wouldRestore:
            WriteText(stdout, AfxFormat(AfxTr("would restore %1"), {Printable(file.path)}) + "\n");
            break;
        case UndoneFile::changed:
            Complain(AfxFormat(AfxTr("cannot undo %1: changed since the run; its original stays kept"), {file.path}));
            break;
        case UndoneFile::failed:
            Complain(AfxFormat(AfxTr("cannot undo %1: %2; its original stays kept"), {file.path, OutcomeReason(file.failure)}));
            break;
        }
    };
    const UndoResult result = UndoLastRun(options);
    // Finding no kept run is an unusable request, status 2, as a bad command line is; otherwise
    // the status is 1 when any file failed.
    if (!result.found) {
        Complain(AfxTr("no kept run to undo"));
        return 2;
    }
    if (!line.quiet)
        WriteText(stdout, std::string(FormatUndoSummary(result, line.dryRun)) + "\n");
    return result.errors == 0 ? 0 : 1;
}

int ListRunsCommand()
{
    const std::vector<CKeptRunSummary> runs = AfxListKeptRuns(kHiddenFileTag);
    // An empty list is still success, status 0, told with a line instead of silence.
    if (runs.empty())
        WriteText(stdout, std::string(AfxTr("no kept runs")) + "\n");
    for (const CKeptRunSummary& run : runs)
        WriteText(stdout, DescribeKeptRun(run) + "\n");
    return 0;
}
