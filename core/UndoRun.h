#pragma once
// The undo of the newest kept run (KeptRuns.h): each of its files gets its original back, but
// only while it is still exactly what that run left (the identity, length and change time its
// record holds, and the hash of its content); a file changed since is left alone and its
// original stays kept. The restore is a rewrite like a run's (CReplacementFile.h), so a kill
// leaves each file as the run left it or as it was before; the next undo finishes it, knowing
// a file already restored by its content.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "CString.h"
#include "KeptRuns.h"

struct UndoneFile {
    enum Kind { restored, wouldRestore, changed, failed };
    Kind kind = restored;
    std::string path;
    // For failed: why, as a run's result would tell it.
    FileResult failure;
};

struct UndoResult {
    bool found = false;     // There was a run to undo.
    CKeptRunSummary run;
    std::int32_t restored = 0;  // Or would be, in a dry run.
    std::int32_t errors = 0;
    std::vector<CInterruptedRewrite> interrupted;
};

struct UndoOptions {
    bool dryRun = false;
    // When set, the kept run of this folder is the one undone, or none: what was offered to be
    // undone is what is undone, even if another run has been kept meanwhile.
    std::string folder;
    // Called before each file with how many of the run's files are done.
    std::function<void(const CKeptFile&, std::size_t done, std::size_t total)> starting;
    // Called for each file as it is dealt with.
    std::function<void(const UndoneFile&)> told;
    // Asked before each file: true ends the undo there. The files not reached stay as they
    // are, and the run can still be undone.
    std::function<bool()> stop;
    std::function<void(const CInterruptedRewrite&)> interrupted;
};

// The run an undo would take now: the newest of tag's kept runs that is not under way and has
// not been undone.
std::optional<CKeptRunSummary> NextRunToUndo();

// Undoes the newest run of tag's kept runs that is not under way and has not been undone.
UndoResult UndoLastRun(const UndoOptions& options = {});

// "%d file(s) restored, %d error(s)." and, for a dry run, "%d file(s) would be restored, %d error(s)."
CString FormatUndoSummary(const UndoResult& result, bool dryRun);
