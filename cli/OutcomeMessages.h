#pragma once
// The words for why a file was not filtered, and what a verbose run says of each file.

#include <cstddef>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "OutcomeReasons.h"
#include "PrintableText.h"

// The share of an image's pixels that matched the palette, "38% of its pixels matched the
// palette", in the present tense for a dry run.
std::string MatchShare(const FilterCounts& counts, bool dryRun);

// The line standard output gets for images[k] of a verbose run or a dry run: what was (or
// would be) done to it, and how, where its copy went, with counts the share above, and where a
// dry run foretold it, whether the run could be undone for it; empty for a failure, which is
// told on standard error.
std::string FileLine(const std::vector<std::string>& images, const std::vector<FileResult>& outcomes, std::size_t k,
                     bool dryRun);
