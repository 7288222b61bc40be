#pragma once
// The batch run: load, filter and save each path in turn, always back to the path it was
// read from, counting what happened. An exception from file access or allocation ends the
// run at that file and passes to the caller; files before it stay written.

#include <cstdint>
#include <vector>

#include "CString.h"
#include "Palette.h"

struct BatchResult {
    std::int32_t filtered = 0;
    std::int32_t errors = 0;
};

enum class FileOutcome { Filtered, OpenFailed, TooSmall, Unsupported, WriteFailed };

BatchResult RunBatch(const std::vector<CString>& paths, const Palette& palette);

// What happened to each path of the last run, in order. After an exception it holds the
// paths before the one that raised it.
const std::vector<FileOutcome>& GetBatchOutcomes();

// "%d file(s) successfully filtered, %d error(s)."
CString FormatBatchSummary(const BatchResult& result);
