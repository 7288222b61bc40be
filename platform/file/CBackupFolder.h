#pragma once
// The backups of in-place rewrites, in a private folder of the user's cache, and the undoing
// of rewrites that a killed process left half-done.
//
// The folder is $XDG_CACHE_HOME/TAG, else ~/.cache/TAG; on Windows %LOCALAPPDATA%\Tag. It is
// trusted only when it is a real folder (opened without following a link), belongs to the
// effective user and may be written by nobody else (on Windows: nobody but the system and
// administrators); a missing one is made private (0700, or an access list of its own).
// Everything in it is then reached through its descriptor, or on Windows while it is held open.
//
// A backup is two files made exclusively under one random name: BASE holds exactly the
// original's bytes, BASE.record says whose they are (device and inode, or volume and file id;
// length, the change time last seen and the full path) and how far the rewrite got
// (BackupRecord.h). The record is locked (held unshared on Windows) for as long
// as its writer lives. It is written and flushed before it takes its name, and named before the
// backup is made, so that after a crash or a power loss no backup is without a whole record. A
// CBackup passes through these states:
//
//   empty     nothing on disk.
//   copying   the record says "copying", the backup may exist: the original is not touched
//             yet, so a killed writer's backup is only removed.
//   complete  the backup is whole and on disk, and so is the record that says so, and both
//             names: the original may be overwritten. The record says "writing", on disk
//             before the original's first byte changes, until the new content is on disk;
//             then the change time that left. A killed writer's backup is written back by the
//             next run if the file is still that file (same device, inode and length, and the
//             change time the record holds unless it says "writing"); otherwise it is kept
//             and named.
//   ended     both files removed (Remove), durably once the folder is flushed (FlushRemoval),
//             or left for the next run or the user (Keep).

#include <cstdint>
#include <string>
#include <vector>

#include "CString.h"
#include "FailureCause.h"
#include "FileHandle.h"
#include "FileStatus.h"

// Why no backup folder can be used (none when the folder is fine), and the folder it is about.
struct CBackupFolderRefusal {
    CFileFailure failure;
    std::string strFolder;
};

// The backup folder of tag opened, made 0700 where missing; -1 and the refusal when it
// cannot be used.
AfxFileHandle AfxOpenBackupFolder(const std::string& tag, CBackupFolderRefusal& refusal);
// What AfxOpenBackupFolder would meet, asked without making or changing anything.
CBackupFolderRefusal AfxCheckBackupFolder(const std::string& tag);

class CBackup {
public:
    CBackup() = default;
    CBackup(const CBackup&) = delete;
    CBackup& operator=(const CBackup&) = delete;
    ~CBackup();  // Closes what is open; what is on disk stays unless Remove was called.

    // Copies the length bytes of source (held is its status at the read, target its full
    // path) into a new backup in the folder of tag and flushes it: complete on TRUE. On FALSE
    // nothing is left and failure says why; refusal, when the folder itself is at fault.
    BOOL Make(const std::string& tag, AfxFileHandle source, const CFileStatus& held, const std::string& target, CFileFailure& failure,
              CBackupFolderRefusal& refusal);

    // "Writing", on disk before the original's first byte changes (false when that fails); then,
    // once the new content is on disk, the change time it left.
    bool MarkWriting();
    void MarkWritten(const CChangeStamp& stamp);
    // Writes the backup back over the original, from its own descriptor, and flushes it.
    bool WriteBackInto(AfxFileHandle fd) const;
    // Removes both files. The removal is durable once FlushRemoval has flushed the folder, which
    // one call does for every backup removed from it before; it then lets the folder go.
    void Remove();
    void FlushRemoval() const;
    // The folder FlushRemoval flushes, empty when no removal waits for it.
    std::string RemovedFrom() const { return m_removedFrom.IsOpen() ? m_folderPath : std::string(); }
    // Leaves both files for the next run, or for the user.
    void Keep();

    bool IsMade() const { return m_record.IsOpen(); }
    // The backup's full path, for messages.
    const std::string& GetPath() const { return m_path; }

private:
    bool WriteRecord(bool complete, const CChangeStamp* stamp);

    CFileHandle m_folder;
    mutable CFileHandle m_removedFrom;  // The folder the last removal was made in, until it is flushed.
    std::string m_folderPath;
    CFileHandle m_backup;
    CFileHandle m_record;
    std::string m_name;  // BASE, in the folder.
    std::string m_path;
    std::string m_target;
    CFileIdentity m_identity;
    std::uint64_t m_length = 0;
};

// What the start of a run did about a backup that a killed rewrite left.
struct CInterruptedRewrite {
    enum Action {
        restored,      // The file had its original content written back; the backup is gone.
        wouldRestore,  // A dry run's word for the same.
        kept,          // The backup stays, and is named on every run until the user removes it.
    };
    Action action = restored;
    CString strFile;    // The file the backup belongs to.
    CString strBackup;  // The backup itself.
    // Why it was kept: notFound when the file is gone, changedByAnotherProgram when another file
    // or other content has taken its place, or the system's error that stopped the restore.
    CFileFailure failure;

    bool operator==(const CInterruptedRewrite&) const = default;
};

// Looks through the backup folder of tag for backups whose writer is gone: a complete one
// whose file is still that file is written back over it and removed, an incomplete one is
// removed (as is one whose record has no text, and a record that never took its name), and
// one whose file has gone or changed is kept. Each restored or kept backup is told. A dry run
// changes nothing and tells what it would restore.
std::vector<CInterruptedRewrite> AfxUndoInterruptedRewrites(const std::string& tag, bool dryRun);
