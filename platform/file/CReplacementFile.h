#pragma once
// Rewrites a file without ever destroying it or losing anything it has, in one of two ways
// chosen when it is opened.
//
// Replace: the new content goes to a hidden file beside the original (HiddenFiles.h), created
// exclusively under an unpredictable name and locked while it is written, given the
// original's owner, group, permission bits, extended attributes and ACL, and only Commit puts
// it in place: flushed to disk, then renamed over the original. A symbolic link is followed,
// so its target is replaced and the link stays.
//
// In place: where replacing would lose something (more than one hard link, a folder we cannot
// write or rename in, an append-only folder, an owner, group, attribute or ACL we cannot give
// the new file), the bytes are overwritten in the same inode. First the whole original is
// copied to a backup in the user's private backup folder (CBackupFolder.h) and flushed; a
// failure while overwriting writes it back from the backup's own descriptor, and the backup is
// removed once the new content is on disk. A rename refused at Commit (EBUSY, EPERM) falls
// back to this way too.
//
// Once open, the original is held locked (exclusively) through its descriptor, and so is the
// folder it was found in, checked to hold it under its name. Every later step (hidden file,
// owner and mode, rename, clean-up, leftover scan, folder flush) is done relative to that
// folder, never by looking a path up again.
//
// This type only chooses the way and holds what both ways share (the names, the folder, the
// original's handle and status); each way is a type of its own with one job, its handles and
// an explicit state: CHiddenReplacement (HiddenReplacement.h) creates, writes and renames over
// or removes the hidden file, CInPlaceRewrite (InPlaceRewrite.h) backs up, overwrites and
// restores. Replace ends either way with nothing of the rewrite left: the hidden file renamed
// over the original, or the in-place content complete and its backup removed. A rename the
// system refuses turns a flushed replacement into an in-place rewrite from its content, within
// the same Replace.
//
// Until Replace succeeds the original is byte-identical to what it was, and nothing is left
// behind when the object ends. A change by another program (length or change time, or the
// name now leading elsewhere) drops the replacement, keeps the other program's content and
// raises CFileException with the cause changedByAnotherProgram or changedWhileFiltered; in
// place, once our bytes have begun to go in, the backup is kept and named instead. SIGINT,
// SIGTERM and SIGHUP during a rewrite clean up, then end the process as the signal would
// have. Every exception names the user's file, never the hidden one.
//
// On Windows the same promises hold in Windows' terms: the original is held through a handle
// that shares nothing but its removal (CFile's shareExclusive), its folder through a handle
// that does not share removal, so neither can be renamed; Replace puts the hidden file in place
// with ReplaceFileW, which gives it the original's attributes, security descriptor, streams and
// creation time, and a replace that the system refuses falls back to the in-place way. Only
// several hard links make a rewrite in place from the start; Ctrl+C, Ctrl+Break and the
// console's closing clean up as the signals do.
//
// Commit is Flush, Replace and FlushFolder in turn; callers that put many files in place call
// the three themselves, so that one folder flush serves every file of a folder.

#include <memory>
#include <string>
#include <vector>

#include "CBackupFolder.h"
#include "ContentHash.h"
#include "CFile.h"
#include "FileStatus.h"
#include "HiddenFiles.h"
#include "HiddenReplacement.h"
#include "InPlaceRewrite.h"
#include "OutputFolder.h"

class CHeldFolder;
class CKeptRun;
class CInterruptGuard;

class CReplacementFile {
public:
    enum Method { replaceByRename, rewriteInPlace };

    // The caller's tag names what its rewrites leave: hidden files ".NAME.TAG-XXXXXX" and
    // backups in the cache folder's TAG folder, so that they are known as its own.
    explicit CReplacementFile(const char* lpszTag);
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;
    ~CReplacementFile();

    // FALSE when the file cannot be written (read-only, locked, folder gone, no backup
    // possible, the name now leading to another file); nothing has been written then. A name
    // that leads to no file makes a new one, which takes the name only if no one has taken it
    // by then. The new content may be longer or shorter than the file's.
    BOOL Open(const char* fileName, CFileException* error = nullptr, CHiddenFileIndex* index = nullptr);
    // The same for the file original has open with shareExclusive, which keeps holding the
    // lock: the name it was opened by must still lead to that file. Leftover hidden files of
    // earlier rewrites are looked up in index, when given, instead of in the folder itself.
    BOOL Open(const CFile& original, CFileException* error = nullptr, CHiddenFileIndex* index = nullptr);
    // Answers as that Open would, by the same tests, but creates and writes nothing: no
    // hidden file, no backup, no cache folder. GetMethod and BackupFailed then tell what it
    // found. What only an attempt shows (an attribute the system will not copy, a rename it
    // refuses) turns a replacement into an in-place rewrite at the real Open or Commit.
    BOOL Check(const CFile& original, CFileException* error = nullptr);
    // The same for the Open by name: a name that leads to no file needs a folder that may be
    // written in.
    BOOL Check(const char* fileName, CFileException* error = nullptr);
    // Open and Check for the entry leaf of a folder held since the run began (OutputFolder.h):
    // every step is taken relative to that folder. The entry is replaced only when it is a
    // regular file reached without following a link; a link there is refused (the cause
    // symbolicLink), a folder or anything else that is not a regular file too, and no entry at
    // all makes a new file there.
    BOOL Open(const COutputFolder& folder, const std::string& leaf, CFileException* error = nullptr,
              CHiddenFileIndex* index = nullptr);
    BOOL Check(const COutputFolder& folder, const std::string& leaf, CFileException* error = nullptr);

    Method GetMethod() const { return m_method; }
    // Whether the last Open or Check by name found no file there, so that a new one is made.
    bool MakesNewFile() const { return m_newFile; }
    // After a failed Open or Check: whether it was the in-place backup that could not be made,
    // and the backup folder it was about (empty when none is known).
    bool BackupFailed() const { return m_backupFailed; }
    const std::string& GetBackupFolder() const { return m_strBackupFolder; }
    // Hidden files of this file that could not be removed (an append-only folder), by full path.
    const std::vector<std::string>& GetStuckLeftovers() const { return m_stuck; }
    // The file that will hold the new content once it is in place: the hidden file when
    // replacing, the original itself in place.
    const CFileIdentity& GetResultIdentity() const { return m_resultIdentity; }

    // Writes at the end of the new content and starts writing it to disk, so that Flush
    // finds little left to do.
    void Write(const void* buffer, UINT count);
    // Waits until the new content has been written out, without making it durable yet: a
    // caller that puts many files in place calls it for each before their Flush, so that the
    // first Flush finds the others' content written and makes theirs durable with its own.
    void WriteOut() const;
    // Waits until the new content is on disk.
    void Flush();
    // Flush for each of files, as if in turn, but with the waits for the disk overlapping where
    // the system lets them, so that a group pays for a few of them rather than one per file.
    // The first that fails raises as its Flush would; flushed then counts those before it,
    // which are on disk, and the later ones are left as they were, not flushed.
    static void FlushAll(const std::vector<CReplacementFile*>& files, std::size_t& flushed);
    // Puts the new content in place; after Flush only. A change by another program since the
    // read raises (see above) with the replacement dropped.
    void Replace();
    // Makes what Replace did to names durable: the rename in the file's folder, or the removal of
    // the backup from the backup folder.
    void FlushFolder() const;
    // The folder FlushFolder flushes, empty when it has nothing to flush: one flush of a folder
    // serves every rewrite that changed it before.
    std::string GetFlushedFolder() const;
    void Commit();
    // Gives up a rewrite that has begun: an in-place one gets its original bytes back. Raises
    // when even that fails, naming the backup that still holds them.
    void Abandon();

    // From the next Open on, the original of a file that is rewritten is kept in run before it
    // is lost (KeptRuns.h); null keeps nothing.
    void KeepOriginalIn(CKeptRun* run) { m_keepIn = run; }

    const CString& GetFilePath() const { return m_strFileName; }
    // The folder the file is replaced in, with its final slash.
    CString GetFolder() const;

private:
    // An entry of a held folder, for the Open and Check in it.
    struct CFolderEntry {
        const COutputFolder& folder;
        const std::string& leaf;
    };
    // What an Open or Check by name does first: nothing held, the name made full.
    BOOL BeginByName(const char* fileName, CFileException* error);
    // What an Open or Check in a held folder does first: nothing held, and the entry, when it
    // is a regular file, opened into m_original; MakesNewFile tells when there is none.
    BOOL BeginInFolder(const CFolderEntry& entry, CFileException* error);
    BOOL Resolve(const CFile& original, CFileException* error, const CFolderEntry* entry = nullptr);
    BOOL OpenOpened(const CFile& original, CFileException* error, CHiddenFileIndex* index, const CFolderEntry* entry);
    BOOL CheckOpened(const CFile& original, CFileException* error, const CFolderEntry* entry);
    // The system's step of holding the folder given instead of resolving one: the entry's
    // folder and leaf, and for a file read, the check that the entry is still that file.
    BOOL TakeFolder(const CFolderEntry& entry, CFileException* error);
    // The system's steps of Open and Check: the file actually rewritten (a link's target) and
    // its folder, held and checked to hold the file read; a hidden file for a name that leads to no file,
    // whether the file held may be written, and whether a new file renamed over it would keep
    // all that it has, as far as that is known before anything is made.
    BOOL ResolveFolder(CFileException* error);
    BOOL OpenNew(CFileException* error);
    BOOL CheckWritable(CFileException* error);
    bool MayReplace() const;
    // Whether m_strFileName leads to no file at all, and whether a new one may be made there.
    BOOL NamesNoFile() const;
    BOOL CheckNewFile(CFileException* error);
    AfxFileHandle FlushHandle() const { return m_method == replaceByRename ? m_hidden.GetHandle() : m_inPlace.GetHandle(); }
    // What a flush of FlushHandle answered: the system's error, 0 when the content is on disk.
    void Flushed(long failure);
    void HoldFolder(std::shared_ptr<CHeldFolder> folder);
    void ReleaseFolder();
    int PrepareReplacement();
    // The original opened for writing, into writer; only tested when writer is null.
    BOOL OpenWriter(CFileException* error, CFileHandle* writer);
    BOOL PrepareInPlace(CFileHandle writer, CFileException* error);
    void SwitchToInPlace();
    // Runs a step of the in-place rewrite: a change by another program that it finds drops
    // everything of the rewrite before it is raised.
    template <class Step>
    void InPlaceStep(Step step)
    {
        try {
            step();
        } catch (const CFileException& error) {
            if (error.m_failureCause == CFailureCause::changedByAnotherProgram)
                Discard();
            throw;
        }
    }
    [[noreturn]] void ChangedByAnotherProgram(CFailureCause why);
    // Removes what killed runs left while making this name as a new file: such a hidden file
    // has no original to be tied to, so it is provably theirs only as a plain file that no one
    // holds and that the user running owns.
    void RemoveNewFileLeftovers(CHiddenFileIndex* index);
    // Raises as a change by another program unless the name still leads to the file read and
    // its content is the one read.
    void CheckOriginalUnchanged();
    void DropHidden();
    [[noreturn]] void Raise(long error) const;
    // Raises as for a file that is not open when a step is called in a state that does not allow it.
    void Require(bool allowed) const;
    bool IsFlushed() const { return m_hidden.GetState() == CHiddenState::flushed || m_inPlace.GetState() == CInPlaceState::flushed; }
    void Discard();
    // The steps of keeping the original (KeepOriginal.cpp): before the rename, once the file is
    // in place, and when the rewrite is given up.
    void KeepBeforeRename();
    void KeptPlaced();
    void ForgetKept();

    std::string m_tag;
    CString m_strFileName;  // The user's name for the file, made full.
    CString m_strTarget;    // The file actually rewritten: the link's target.
    // The folder the target was found in, held from Open on: on POSIX shared with the other
    // rewrites in it, on Windows this rewrite's own handle; m_folderFd is its descriptor or handle.
    std::shared_ptr<CHeldFolder> m_folder;
    CFileHandle m_ownFolder;
    AfxFileHandle m_folderFd = kNoFileHandle;
    std::string m_leaf;     // The target's name in that folder.
    std::string m_strBackupFolder;
    std::vector<std::string> m_stuck;
    CFile m_original;       // The original, when this object opened it.
    AfxFileHandle m_sourceFd = kNoFileHandle;    // Reads the original: m_original's or the caller's descriptor.
    CFileStatus m_held;     // The original's status at the read.
    Method m_method = replaceByRename;
    CHiddenReplacement m_hidden{m_strFileName};  // The way by replacement,
    CInPlaceRewrite m_inPlace{m_strFileName};    // and the way in place.
    bool m_backupFailed = false;
    bool m_newFile = false;
    CFileIdentity m_resultIdentity;
    std::unique_ptr<CInterruptGuard> m_guard;  // While anything of the rewrite is on disk.
    CKeptRun* m_keepIn = nullptr;
    std::string m_kept;           // The original kept for this rewrite, until it is placed.
    CContentHash m_contentHash;   // Of the new content, while originals are kept.
};
