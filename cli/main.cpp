// tavrel-filter: recolours BMP files in place from the command line, with the same core,
// results and summary as the dialog.

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "CException.h"
#include "CommandLine.h"
#include "Console.h"
#include "FileStatus.h"
#include "OutcomeMessages.h"
#include "Palette.h"
#include "ProgramArguments.h"
#include "RunReport.h"
#include "UndoCommands.h"
#include "Translation.h"

namespace {

constexpr int kAllFiltered = 0;
constexpr int kSomeFailed = 1;
constexpr int kUnusable = 2;

void Complain(const char* text)
{
    WriteText(stderr, "tavrel-filter: " + Printable(text) + "\n");
}

// A summary that never reached its reader must not pass for success.
int Finish(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        WriteText(stderr, "tavrel-filter: " + AfxFormat(AfxTr("cannot write to standard output: %1"), {LastWriteErrorText()}) + "\n");
        return status == kAllFiltered ? kSomeFailed : status;
    }
    return status;
}

int Run(const CommandLine& line)
{
    std::unique_ptr<Palette> palette;
    // A palette's refusal in the form an image's takes: its name as given, then why.
    const auto refuse = [&line](const std::string& reason) {
        Complain((line.palette + ": " + reason).c_str());
        return kUnusable;
    };
    try {
        PaletteFileFacts facts;
        switch (LoadPalette(line.palette.c_str(), palette, &facts)) {
        case PaletteLoadResult::WrongSize:
            return refuse(PaletteSizeReason(facts.length, facts.firstBytes));
        case PaletteLoadResult::Malformed:
            return refuse(facts.problem);
        case PaletteLoadResult::Loaded:
            break;
        }
    } catch (const CFileException& error) {
        return refuse(PaletteOpenReason(error));
    } catch (const std::bad_alloc&) {
        Complain(CMemoryException().GetErrorMessage());
        return kUnusable;
    }

    // The whole run is refused before any image is read, as a palette would refuse it.
    if (!line.outputFolder.empty())
        if (const long why = AfxCheckFolder(line.outputFolder.c_str()); why != 0) {
            Complain((line.outputFolder + ": " + OutputFolderReason(why)).c_str());
            return kUnusable;
        }

    // Which palette a verbose run works with, since its form is known by content, not by name.
    if (line.verbose)
        WriteText(stdout, AfxFormat(AfxTr("palette %1: %2"), {Printable(line.palette), DescribePalette(*palette)}) + "\n");

    const std::vector<CString> paths(line.images.begin(), line.images.end());
    BatchResult result;
    std::vector<FileResult> outcomes;
    RunReport report(line, outcomes);
    BatchOptions options;
    options.dryRun = line.dryRun;
    options.outputFolder = line.outputFolder;
    options.countMatches = line.verbose;
    options.progress = [&report](const BatchProgress& progress) { report.Progress(progress); };
    options.interrupted = [](const CInterruptedRewrite& note) { Complain(InterruptedRewriteNote(note).c_str()); };
    options.keepOriginals = !line.keepNone;
    options.paletteName = line.palette;
    options.dropped = [](const CKeptRunSummary& run) { Complain(DroppedRunNote(run).c_str()); };
    options.foretellUndo = true;
    // As in the dialog, an exception ends the run at its file and no summary is given.
    try {
        result = RunBatch(paths, *palette, &outcomes, options);
    } catch (const CException& error) {
        report.Finish();
        Complain(error.GetErrorMessage());
        return kSomeFailed;
    } catch (const std::bad_alloc&) {
        report.Finish();
        Complain(CMemoryException().GetErrorMessage());
        return kSomeFailed;
    }
    report.Finish();
    if (const std::string note = NotUndoableNote(result.notUndoable); !note.empty())
        Complain(note.c_str());
    if (!line.quiet)
        WriteText(stdout, std::string(line.dryRun ? FormatDryRunSummary(result) : FormatBatchSummary(result)) + "\n");
    return result.errors == 0 ? kAllFiltered : kSomeFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (| head) must not end the program in the middle of a rewrite;
    // the failed write is told at the end instead.
    PrepareStandardStreams();
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    const CommandLine line = ParseCommandLine(static_cast<int>(arguments.size()), pointers.data());
    switch (line.action) {
    case CommandLine::Action::Help:
        WriteText(stdout, AfxTr(UsageText()));
        return Finish(kAllFiltered);
    case CommandLine::Action::Version:
        WriteText(stdout, "tavrel-filter " TAVREL_VERSION "\n");
        return Finish(kAllFiltered);
    case CommandLine::Action::UsageError:
        WriteText(stderr, "tavrel-filter: " + Printable(line.error) + "\n" + AfxTr("Try 'tavrel-filter --help' for more information.") + "\n");
        return kUnusable;
    case CommandLine::Action::Run:
        break;
    }
    if (line.undo)
        return Finish(UndoCommand(line));
    if (line.listRuns)
        return Finish(ListRunsCommand());
    return Finish(Run(line));
}
