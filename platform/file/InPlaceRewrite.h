#pragma once
// The rewrite of a file in its own inode, behind a backup: the backup made and flushed first,
// then the original overwritten through a writer of its own, and the backup written back if
// anything fails once the original's bytes have begun to change. CReplacementFile opens the
// writer with its system's steps and hands it over; from then on this type owns it, and the
// backup. Each write first checks that the file's length and change time are those the last
// write left. Each step first checks that the state allows it, and raises as for a file that
// is not open otherwise. What holds in each state:
//
//   state        what it is                m_backup           its record says        m_file  the original
//   none         no rewrite in place       none               -                      closed  as it was
//   backedUp     the backup is complete    complete, on disk  the change time read   open    as it was
//   overwriting  our bytes go in           complete           "writing", on disk     open    part ours
//   flushed      the new content on disk   complete           the new change time    open    ours, on disk
//   complete     done, the backup removed  removed            -                      open    ours, on disk
//
// (Back in backedUp after a Restore, the record says "writing" until the backup is removed.)
//
//   step       allowed in
//   Begin      none
//   Write      backedUp, overwriting
//   CopyFrom   backedUp, overwriting
//   Trim       backedUp, overwriting, flushed (and anywhere when nothing is to be cut)
//   Flushed    backedUp, overwriting, flushed
//   Complete   overwriting, flushed
//   Restore    any: it writes the backup back only in overwriting or flushed, and returns to backedUp
//   End        any: it ends in none

#include <cstddef>
#include <cstdint>
#include <string>

#include "AfxTypes.h"
#include "CBackupFolder.h"
#include "CException.h"
#include "FileHandle.h"
#include "FileStatus.h"

enum class CInPlaceState { none, backedUp, overwriting, flushed, complete };

class CInPlaceRewrite {
public:
    // fileName is the user's file, which every error names.
    explicit CInPlaceRewrite(const CString& fileName) : m_fileName(fileName) {}

    CInPlaceState GetState() const { return m_state; }
    AfxFileHandle GetHandle() const { return m_file.Get(); }
    // The original's bytes have begun to change, so a failure writes the backup back.
    bool IsOverwriting() const { return m_state == CInPlaceState::overwriting || m_state == CInPlaceState::flushed; }

    // Takes writer, open for writing on the original (source reads it, held is its status at
    // the read, target its full path), and makes the backup of tag; on FALSE the writer is
    // closed, nothing is left, and failure and refusal say why as CBackup::Make does.
    BOOL Begin(CFileHandle writer, const std::string& tag, AfxFileHandle source, const CFileStatus& held, const std::string& target,
               CFileFailure& failure, CBackupFolderRefusal& refusal);
    // Writes at the end of the new content.
    void Write(const void* buffer, std::size_t count);
    // Copies the first length bytes of from over the original, as the whole new content, and
    // flushes them.
    void CopyFrom(AfxFileHandle from, std::uint64_t length);
    // New content shorter than the original's ends the file there.
    void Trim();
    // What the flush of GetHandle answered: the system's error, 0 when the content is on disk.
    void Flushed(long failure);
    // Checks a last time that no other program has written the file, and removes the backup;
    // FlushRemoval makes that durable, once for all the rewrites that removed theirs before.
    void Complete();
    void FlushRemoval() const;
    std::string RemovedFrom() const { return m_backup.RemovedFrom(); }
    // Writes the backup back once the original's bytes have begun to change. Raises when even
    // that fails, naming the backup that still holds them, which is kept.
    void Restore();
    // A change by another program: once our bytes have begun to go in, the backup, the content
    // as it was read, is kept for the user and error names it.
    void KeepForChange(CFileException& error);
    // Closes the writer and removes a backup that is left; the original stays as it is.
    void End();

private:
    void Require(bool allowed) const;
    [[noreturn]] void Raise(long error) const;
    [[noreturn]] void ChangedByAnotherProgram();
    void CheckUnchanged();
    // The record says "writing", on disk, from before the first change until the new content is
    // on disk, so that a crash or a power loss in between writes the backup back; then the
    // change time the content on disk has.
    bool MarkWriting();
    void BeginChange();
    void EndChange();

    const CString& m_fileName;
    CFileHandle m_file;       // The original opened for writing.
    CBackup m_backup;
    CChangeStamp m_lastStamp; // The length and change time our last write left.
    std::uint64_t m_length = 0;   // The original's length.
    std::uint64_t m_written = 0;
    bool m_recordSaysWriting = false;  // The "writing" mark is on disk.
    CInPlaceState m_state = CInPlaceState::none;
};
