#pragma once
// What tavrel-filter tells of a batch while it runs: each image's line as soon as its outcome
// is final (a failure always; what was done when verbose or in a dry run), and the progress
// line in between. An outcome is told only once its file is in place or left alone, so a run
// that ends early never names as filtered a file that was not.

#include <cstddef>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "CommandLine.h"
#include "ProgressLine.h"

class RunReport {
public:
    RunReport(const CommandLine& line, const std::vector<FileResult>& outcomes);

    // For BatchOptions::progress.
    void Progress(const BatchProgress& progress);
    // Tells every outcome not told yet, as far as there are outcomes, and clears the progress
    // line; then, once for the run, the hidden files that could not be removed.
    void Finish();

private:
    void TellUpTo(std::size_t end);

    const CommandLine& m_line;
    const std::vector<FileResult>& m_outcomes;
    std::size_t m_told = 0;
    ProgressLine m_progress;
};
