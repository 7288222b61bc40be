#pragma once
// The originals of the last runs, kept so that a run can be taken back.
//
// Each run that keeps anything has a run folder of its own in the private backup folder
// (CBackupFolder.h), made 0700 and reached through its descriptor: run-TIME-XXXXXX. In it, a
// run record names the palette and the time, and is held (locked) for as long as the run
// lives, so that other runs leave the folder alone; the folder itself is held from the moment it
// is made, so that a folder still without its record is known to be a killed run's. Each kept original is a file of the run
// folder, k-XXXXXX: replacing, a hard link to the original's own inode, made before the rename
// through the held folders and checked to lead to the held file (a copy where the backup
// folder is on another file system); in place, the backup the rewrite made anyway, linked into
// the run folder before the backup is removed. Once a group of files is in place and its
// folders flushed, one record for the group, k-XXXXXX.record, tells whose each kept file is:
// the file's identity before and after, its length and change time after, its path and a hash
// of the content the run wrote. A record is written and flushed before it takes its name, and
// only after the run folder that holds its kept files is flushed, so that after a crash every
// record is whole and names kept files that are there. A kept file without a record is a
// killed run's, and goes with its run; a record's file whose kept original is gone was undone.
//
// The limit: at most kKeptRunLimit runs, and kept bytes of at most a tenth of the free space of
// the backup folder's file system. Older runs are dropped, oldest first, to make room before a
// file is kept, never the run under way; a file that still does not fit is filtered, not kept.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CString.h"
#include "FailureCause.h"
#include "FileHandle.h"
#include "FileStatus.h"

class CBackgroundWork;

constexpr std::size_t kKeptRunLimit = 10;
constexpr unsigned kKeptSpacePercent = 10;

// One kept original, as its record tells it.
struct CKeptFile {
    std::string record;  // The name in the run folder of the record of its group.
    std::string kept;    // The kept original's name there.
    CFileIdentity before;
    CFileIdentity after;
    std::uint64_t length = 0;  // The file's length after the run.
    CChangeStamp stamp;        // Its length and change time after the run.
    std::uint64_t hash = 0;    // Of the content the run wrote.
    std::string path;
    std::uint64_t keptLength = 0;  // The original's length.
};

// A kept run, as its folder tells it.
struct CKeptRunSummary {
    std::string folder;   // Its name in the backup folder.
    std::int64_t started = 0;  // Seconds since 1970, UTC.
    std::string palette;
    bool undone = false;  // An undo went over it; what it left there could not be restored.
    bool live = false;    // Its run is still under way.
    std::vector<CKeptFile> files;
    std::uint64_t bytes = 0;  // Kept, in all.
};

// Why the originals of a run's files were not kept; the front ends word it in the user's
// language. The causes come in the order a run lists them.
struct CNotKeptReason {
    enum Cause {
        changedSinceFiltered,   // Another program changed the file once it was filtered.
        overLimit,              // Keeping it would pass kKeptRunLimit runs or kKeptSpacePercent.
        backupFolderUnusable,   // detail: the backup folder.
        lineBreakInName,        // A record's line could not hold the path.
        systemError,            // detail: the system's words for what failed.
    };
    Cause cause = systemError;
    std::string detail;

    auto operator<=>(const CNotKeptReason&) const = default;
};

// The files of a run that cannot be undone, counted by why.
struct CNotUndoable {
    std::map<CNotKeptReason, std::size_t> reasons;
    std::size_t count = 0;
};

class CKeptRun {
public:
    // Nothing is made on disk until the first file is kept. palette is the palette's name as
    // the user gave it.
    CKeptRun(std::string tag, std::string palette);
    CKeptRun(const CKeptRun&) = delete;
    CKeptRun& operator=(const CKeptRun&) = delete;
    ~CKeptRun();

    // Called with each older run dropped to make room.
    void OnDropped(std::function<void(const CKeptRunSummary&)> dropped) { m_dropped = std::move(dropped); }

    // Replacing: keeps the original, the entry leaf of folder, held open as source and known as
    // held, before it loses its name. False, counted as not undoable, when it cannot be kept.
    bool KeepEntry(AfxFileHandle folder, const std::string& leaf, AfxFileHandle source, const CFileStatus& held, std::string& kept);
    // In place: keeps the backup, the entry name of backupFolder, of length bytes.
    bool KeepBackup(AfxFileHandle backupFolder, const std::string& name, std::uint64_t length, std::string& kept);
    // The file kept as kept is in place as file says; its record is written by WriteRecords.
    void Placed(const std::string& kept, const CKeptFile& file);
    // The rewrite of a file kept as kept was given up: what was kept goes.
    void Forget(const std::string& kept);
    // Makes the kept files of the files placed since the last call durable, then their records.
    void WriteRecords();

    const CNotUndoable& NotUndoable() const { return m_notUndoable; }
    // Counts a file that cannot be undone, and why.
    void NotKept(const CNotKeptReason& reason);

private:
    bool Prepare();
    bool MakeRoom(std::uint64_t length);
    // The run folder made and room for length bytes made in it; counted as not kept if not.
    bool MakeReady(std::uint64_t length);
    // Links folder's entry leaf into the run folder under a fresh name.
    bool LinkIn(AfxFileHandle folder, const std::string& leaf, std::string& name);
    // Removes the runs chosen as keeping nothing, and those dropped for room.
    void RemoveInBackground(std::vector<std::string> ofNoUse, std::vector<std::string> dropped);

    std::string m_tag;
    std::string m_palette;
    CFileHandle m_backupFolder;
    CFileHandle m_folder;   // The run folder, once made.
    CFileHandle m_record;   // The run record, held while the run lives.
    std::string m_folderName;
    bool m_failed = false;  // No run folder can be made: nothing is kept.
    CNotKeptReason m_failure;
    std::uint64_t m_limit = 0;     // Bytes all kept runs may hold.
    std::uint64_t m_heldByOlder = 0;
    std::uint64_t m_kept = 0;      // By this run.
    std::size_t m_recorded = 0;    // Files whose records have their names.
    std::vector<CKeptRunSummary> m_older;  // Oldest first.
    std::map<std::string, std::uint64_t> m_keptLengths;
    std::vector<CKeptFile> m_placed;
    CNotUndoable m_notUndoable;
    std::function<void(const CKeptRunSummary&)> m_dropped;
    std::unique_ptr<CBackgroundWork> m_removal;  // Removes the runs dropped or left of no use, beside the run.
};

// Removes what killed runs and undos left of their runs that is of no use to an undo.
void AfxTidyKeptRuns(const std::string& tag);
// The kept runs of tag, oldest first; none when there is no backup folder.
std::vector<CKeptRunSummary> AfxListKeptRuns(const std::string& tag);

// A kept run opened for its undo, which holds it against another undo.
class CKeptRunAccess {
public:
    // False when the run is gone or held by another.
    bool Open(const std::string& tag, const std::string& folder);
    // The kept original, opened to be read.
    CFileHandle OpenKept(const CKeptFile& file) const;
    // The file is restored: its kept original goes.
    void Forget(const CKeptFile& file);
    // Marks the run as gone over, flushing what was removed; a run with nothing left goes.
    void Finish(bool anythingLeft);

private:
    CFileHandle m_backupFolder;
    CFileHandle m_folder;
    CFileHandle m_lock;
    std::string m_name;
};

// The record's text and its reading; false for anything that is not a whole record.
std::string AfxFormatKeptRecord(const CKeptFile& file);
bool AfxParseKeptRecord(const std::string& text, CKeptFile& file);
// A group's record, its files' records one after another; false unless every one is whole.
bool AfxParseKeptRecords(const std::string& text, std::vector<CKeptFile>& files);
