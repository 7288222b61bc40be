#include "RunReport.h"

#include <algorithm>
#include <cstdio>

#include "Console.h"
#include "OutcomeMessages.h"
#include "Translation.h"

RunReport::RunReport(const CommandLine& line, const std::vector<FileResult>& outcomes)
    : m_line(line), m_outcomes(outcomes), m_progress(kStandardError, !line.quiet)
{
}

void RunReport::Progress(const BatchProgress& progress)
{
    TellUpTo(progress.filesSettled);
    m_progress.Show(progress.filesDone, progress.filesTotal, progress.bytesDone, progress.currentPath);
}

void RunReport::Finish()
{
    TellUpTo(m_outcomes.size());
    m_progress.Clear();
    // Once for the run: a folder full of them must not bury the other lines.
    if (const std::string note = StuckLeftoversNote(m_outcomes); !note.empty()) {
        std::fflush(stdout);
        WriteText(stderr, "tavrel-filter: " + Printable(note) + "\n");
    }
}

void RunReport::TellUpTo(std::size_t end)
{
    end = std::min(end, m_outcomes.size());
    if (m_told >= end)
        return;
    m_progress.Clear();
    const bool listed = m_line.verbose || m_line.dryRun;
    for (; m_told < end; ++m_told) {
        const std::string name = Printable(m_line.images[m_told]);
        if (const std::string reason = OutcomeReason(m_outcomes[m_told]); !reason.empty()) {
            // Standard output first, so that where both reach one terminal or file the lines stay in order.
            std::fflush(stdout);
            WriteText(stderr, "tavrel-filter: " + AfxFormat(AfxTr("cannot filter %1: %2"), {name, Printable(reason)}) + "\n");
        } else if (listed) {
            WriteText(stdout, FileLine(m_line.images, m_outcomes, m_told, m_line.dryRun) + "\n");
        }
    }
    std::fflush(stdout);
}
