#pragma once
// The batch run: first undo what killed runs left half-done (CBackupFolder.h), then rewrite
// each path in turn through the filter (ImageRewrite.h), always back to the path it was read
// from, counting what happened. Each file is taken once, whatever
// names it has in the list. An exception from file access or allocation ends the run at that
// file and passes to the caller; files before it stay written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CBackupFolder.h"
#include "CString.h"
#include "ImageRewrite.h"
#include "KeptRuns.h"
#include "Palette.h"

// Each file counted once: a Duplicate is neither.
struct BatchResult {
    std::int32_t filtered = 0;
    std::int32_t errors = 0;
    // What the run first did about rewrites that killed runs left half-done (also given to
    // BatchOptions::interrupted as each is found); none of them is counted above.
    std::vector<CInterruptedRewrite> interrupted;
    // With BatchOptions::keepOriginals: the files filtered whose originals could not be kept, and why.
    CNotUndoable notUndoable;
};

// How far a run has got.
struct BatchProgress {
    std::size_t filesDone = 0;  // Paths dealt with, of filesTotal.
    std::size_t filesTotal = 0;
    std::size_t filesSettled = 0;  // The first filesSettled outcomes are final; later ones wait for their group.
    std::uint64_t bytesDone = 0;  // Image bytes gone through.
    const char* currentPath = nullptr;  // The path being dealt with; null once the run is over.
    std::uint64_t currentDone = 0;      // Of the current file: bytes gone through, of currentLength.
    std::uint64_t currentLength = 0;
};

struct BatchOptions {
    // Checks each file as a run would and gives the outcomes a run would, writing nothing.
    bool dryRun = false;
    // When set, an existing folder: each file's filtered copy goes there under the file's own
    // name, and the files themselves are only read (ImageRewriter::SetOutputFolder). It is
    // opened as the run starts and held; a folder that cannot be opened then raises.
    std::string outputFolder;
    // Each filtered file's outcome tells what its pixels took; a dry run then reads them.
    bool countMatches = false;
    // Called before each path, after each piece of a file and once at the end.
    std::function<void(const BatchProgress&)> progress;
    // Asked before each path: true ends the run there, never part-way through a file, with
    // the files before it done and counted.
    std::function<bool()> stop;
    // Called before the first path for each backup of a killed run's in-place rewrite that
    // was written back (or would be, in a dry run) or is kept; InterruptedRewriteNote
    // (OutcomeReasons.h) words it.
    std::function<void(const CInterruptedRewrite&)> interrupted;
    // Keeps each rewritten file's original, for an undo (KeptRuns.h), in a run that names
    // paletteName; a copy to an output folder overwrites nothing of the user's and keeps nothing.
    bool keepOriginals = false;
    std::string paletteName;
    // Called for each older run dropped to stay within the limit.
    std::function<void(const CKeptRunSummary&)> dropped;
    // A dry run tells of each file it would filter whether a run with these options could
    // take it back (FileResult::undo).
    bool foretellUndo = false;
};

// Given outcomes, it receives what happened to each path, in order; after an exception it
// holds the paths before the one the exception is about.
BatchResult RunBatch(const std::vector<CString>& paths, const Palette& palette,
                     std::vector<FileResult>* outcomes = nullptr, const BatchOptions& options = {});

// "%d file(s) successfully filtered, %d error(s)."
CString FormatBatchSummary(const BatchResult& result);
// "%d file(s) would be filtered, %d error(s).", for a dry run.
CString FormatDryRunSummary(const BatchResult& result);
