#pragma once
// The outcomes alone of a batch's per-file results, for tests that check only those.

#include <vector>

#include "ImageRewrite.h"

inline std::vector<FileOutcome> OutcomesOf(const std::vector<FileResult>& results)
{
    std::vector<FileOutcome> outcomes;
    for (const FileResult& result : results)
        outcomes.push_back(result.outcome);
    return outcomes;
}
