#pragma once
// The batch run: rewrite each path in turn through the filter (ImageRewrite.h), always back
// to the path it was read from, counting what happened. An exception from file access or
// allocation ends the run at that file and passes to the caller; files before it stay written.

#include <cstdint>
#include <vector>

#include "CString.h"
#include "ImageRewrite.h"
#include "Palette.h"

struct BatchResult {
    std::int32_t filtered = 0;
    std::int32_t errors = 0;
};

// Given outcomes, it receives what happened to each path, in order; after an exception it
// holds the paths before the one the exception is about.
BatchResult RunBatch(const std::vector<CString>& paths, const Palette& palette,
                     std::vector<FileResult>* outcomes = nullptr);

// "%d file(s) successfully filtered, %d error(s)."
CString FormatBatchSummary(const BatchResult& result);
