// tavrel-filter: recolours BMP files in place from the command line, with the same core,
// results and summary as the dialog.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BatchRun.h"
#include "CException.h"
#include "CommandLine.h"
#include "OutcomeMessages.h"
#include "Palette.h"

namespace {

constexpr int kAllFiltered = 0;
constexpr int kSomeFailed = 1;
constexpr int kUnusable = 2;

void Complain(const char* text)
{
    std::fprintf(stderr, "tavrel-filter: %s\n", Printable(text).c_str());
}

// The core records what happened to each path and never calls back, so the failures are
// told once the run is over, or over as far as it got.
void ReportFailures(const std::vector<std::string>& images, const std::vector<FileResult>& outcomes)
{
    for (size_t i = 0; i < outcomes.size() && i < images.size(); ++i)
        if (const std::string reason = OutcomeReason(outcomes[i]); !reason.empty())
            std::fprintf(stderr, "tavrel-filter: cannot filter %s: %s\n", Printable(images[i]).c_str(), reason.c_str());
}

// A summary that never reached its reader must not pass for success.
int Finish(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tavrel-filter: cannot write to standard output: %s\n", std::strerror(errno));
        return status == kAllFiltered ? kSomeFailed : status;
    }
    return status;
}

int Run(const CommandLine& line)
{
    std::unique_ptr<Palette> palette;
    try {
        if (LoadPalette(line.palette.c_str(), palette) == PaletteLoadResult::WrongSize) {
            Complain("File size error.");
            return kUnusable;
        }
    } catch (const CException& error) {
        Complain(error.GetErrorMessage());
        return kUnusable;
    } catch (const std::bad_alloc&) {
        Complain(CMemoryException().GetErrorMessage());
        return kUnusable;
    }

    const std::vector<CString> paths(line.images.begin(), line.images.end());
    BatchResult result;
    std::vector<FileResult> outcomes;
    // As in the dialog, an exception ends the run at its file and no summary is given.
    try {
        result = RunBatch(paths, *palette, &outcomes);
    } catch (const CException& error) {
        ReportFailures(line.images, outcomes);
        Complain(error.GetErrorMessage());
        return kSomeFailed;
    } catch (const std::bad_alloc&) {
        ReportFailures(line.images, outcomes);
        Complain(CMemoryException().GetErrorMessage());
        return kSomeFailed;
    }
    ReportFailures(line.images, outcomes);
    std::printf("%s\n", static_cast<const char*>(FormatBatchSummary(result)));
    return result.errors == 0 ? kAllFiltered : kSomeFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(UsageText(), stdout);
        return Finish(kAllFiltered);
    case CommandLine::Action::Version:
        std::puts("tavrel-filter " TAVREL_VERSION);
        return Finish(kAllFiltered);
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "tavrel-filter: %s\nTry 'tavrel-filter --help' for more information.\n",
                     line.error.c_str());
        return kUnusable;
    case CommandLine::Action::Run:
        break;
    }
    return Finish(Run(line));
}
