#pragma once
// Rewrites a file without ever destroying it or losing anything it has, in one of two ways
// chosen when it is opened.
//
// Replace: the new content goes to a hidden file beside the original, created exclusively
// under an unpredictable name and locked while it is written, given the original's owner,
// group, permission bits, extended attributes and ACL, and only Commit puts it in place:
// flushed to disk, then renamed over the original. A symbolic link is followed, so its target
// is replaced and the link stays.
//
// In place: where replacing would lose something (more than one hard link, a folder we cannot
// write or rename in, an owner, group, attribute or ACL we cannot give the new file), the
// bytes are overwritten in the same inode. First the whole original is copied to a backup in
// the user's cache folder (in a folder named by the caller's tag) and flushed; a failure while overwriting writes it back, and the
// backup is removed once the new content is on disk. A rename refused at Commit (EBUSY,
// EPERM) falls back to this way too.
//
// The original is held locked (exclusively) from Open until the object ends. Until Commit
// succeeds the original is byte-identical to what it was, and nothing is left behind when
// the object ends. SIGINT, SIGTERM and SIGHUP during a rewrite clean up, then end the process
// as the signal would have. Every exception names the user's file, never the hidden one.
//
// Commit is Flush, Replace and FlushFolder in turn; callers that put many files in place call
// the three themselves, so that one folder flush serves every file of a folder.

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CFile.h"

class CInterruptGuard;

// The hidden files that rewrites left in folders, each folder read once: a batch over many
// files of one folder looks each file's leftovers up here instead of reading the folder again.
class CHiddenFileIndex {
public:
    // For the hidden files of rewrites made with this tag.
    explicit CHiddenFileIndex(std::string tag) : m_tag(std::move(tag)) {}

    // The names in folder (with its final slash) that a rewrite of files whose hidden names
    // start with prefix may have left; each is given out once.
    std::vector<std::string> Take(const std::string& folder, const std::string& prefix);

private:
    std::string m_tag;
    std::map<std::string, std::multimap<std::string, std::string>> m_folders;
};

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
    // possible); nothing has been written then. A name that leads to no file makes a new one.
    BOOL Open(const char* fileName, CFileException* error = nullptr);
    // The same for the file original has open with shareExclusive, which keeps holding the
    // lock: the name it was opened by must still lead to that file. Leftover hidden files of
    // earlier rewrites are looked up in index, when given, instead of in the folder itself.
    BOOL Open(const CFile& original, CFileException* error = nullptr, CHiddenFileIndex* index = nullptr);
    // Answers as that Open would, by the same tests, but creates and writes nothing: no
    // hidden file, no backup, no cache folder. GetMethod and BackupFailed then tell what it
    // found. What only an attempt shows (an attribute the system will not copy, a rename it
    // refuses) turns a replacement into an in-place rewrite at the real Open or Commit.
    BOOL Check(const CFile& original, CFileException* error = nullptr);

    Method GetMethod() const { return m_method; }
    // After a failed Open or Check: whether it was the in-place backup that could not be made.
    bool BackupFailed() const { return m_backupFailed; }
    // The device and inode that will hold the new content once it is in place: the hidden
    // file's when replacing, the original's own in place.
    dev_t GetResultDevice() const { return m_resultDevice; }
    ino_t GetResultInode() const { return m_resultInode; }

    // Writes at the end of the new content and starts writing it to disk, so that Flush
    // finds little left to do.
    void Write(const void* buffer, UINT count);
    // Waits until the new content is on disk.
    void Flush();
    // Puts the new content in place; after Flush only.
    void Replace();
    // Makes the rename in the file's folder durable.
    void FlushFolder() const;
    void Commit();
    // Gives up a rewrite that has begun: an in-place one gets its original bytes back. Raises
    // when even that fails, naming the backup that still holds them.
    void Abandon();

    const CString& GetFilePath() const { return m_strFileName; }
    // The folder the file is replaced in, with its final slash.
    CString GetFolder() const;

    // Names of the hidden files a rewrite of a file of this name may leave, for tests.
    static std::string HiddenPrefix(const std::string& target, const std::string& tag);

private:
    BOOL Resolve(const CFile& original, struct stat& held, CFileException* error);
    BOOL PrepareReplacement(const struct stat& held);
    BOOL PrepareInPlace(CFileException* error);
    void RemoveStaleHidden(CHiddenFileIndex* index) const;
    void SwitchToInPlace();
    void Restore();
    [[noreturn]] void Raise(int error) const;
    void Discard();

    std::string m_tag;
    CString m_strFileName;  // The user's name for the file, made full.
    CString m_strTarget;    // The file actually rewritten: the link's target.
    CString m_strTemp;      // The hidden file, while it exists.
    CString m_strBackup;    // The in-place backup, while it exists.
    CFile m_original;       // The original, when this object opened it.
    int m_sourceFd = -1;    // Reads the original: m_original's or the caller's descriptor.
    int m_tempFd = -1;
    int m_inPlaceFd = -1;
    Method m_method = replaceByRename;
    std::uint64_t m_length = 0;   // The original's length.
    std::uint64_t m_written = 0;
    bool m_flushed = false;
    bool m_overwriting = false;   // In place: the original's bytes have begun to change.
    bool m_backupFailed = false;
    dev_t m_resultDevice = 0;
    ino_t m_resultInode = 0;
    std::unique_ptr<CInterruptGuard> m_guard;  // While anything of the rewrite is on disk.
};
