#pragma once
// What a dry run foresees of a run's undo: for each file the run would rewrite, whether its
// original would be kept (KeptRuns.h), and so could be taken back, or why not. It is worked
// out as the run would work it out, from the kept runs and the free space of the backup
// folder's file system as they are now, without making or changing anything.

#include <cstdint>
#include <string>

enum class UndoForecast {
    untold,          // Not asked for, or not a file the run would rewrite.
    undoable,        // Its original would be kept within the limit.
    overLimit,       // Keeping it would pass the limit, even with every older run dropped.
    keepNone,        // --keep-none: nothing is kept.
    copiesOnly,      // Copies to an output folder keep nothing.
    noBackupFolder,  // The backup folder cannot be used.
};

class CUndoForecaster {
public:
    // Reads the kept runs of tag and the room their file system leaves them.
    explicit CUndoForecaster(const std::string& tag);

    // The next file the run would rewrite, of length bytes, in the run's order.
    UndoForecast Next(std::uint64_t length);
    // For noBackupFolder: the folder that cannot be used.
    const std::string& BackupFolder() const { return m_backupFolder; }

private:
    bool m_usable = true;
    std::string m_backupFolder;
    std::uint64_t m_limit = 0;
    // What runs still under way hold, which no run may drop, and what this run would keep.
    std::uint64_t m_heldByLive = 0;
    std::uint64_t m_kept = 0;
};
