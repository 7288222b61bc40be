#pragma once
// Rewrites a file without ever destroying it. The new content goes to a hidden file beside
// the original, created exclusively under an unpredictable name, and only Commit puts it in
// place: flushed to disk, given the original's permission bits (and owner, where allowed),
// then renamed over it. A symbolic link is followed, so its target is replaced and the link
// stays. The original is held locked from Open until the object ends. Until Commit
// succeeds the original is untouched, and the hidden file is removed when the object ends.
// Every exception names the user's file, never the hidden one.
//
// Commit is Flush, Replace and FlushFolder in turn; callers that put many files in place call
// the three themselves, so that one folder flush serves every file of a folder.

#include "CFile.h"

class CReplacementFile {
public:
    CReplacementFile() = default;
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;
    ~CReplacementFile();

    // FALSE when the file cannot be opened for writing (read-only, locked, folder gone);
    // nothing has been written then. A name that leads to no file makes a new one.
    BOOL Open(const char* fileName, CFileException* error = nullptr);
    // The same for the file original has open, which keeps holding its lock: the name it was
    // opened by must still lead to that file, and the file must be writable.
    BOOL Open(const CFile& original, CFileException* error = nullptr);

    // Writes at the end of the new content and starts writing it to disk, so that Flush
    // finds little left to do.
    void Write(const void* buffer, UINT count);
    // Gives the new content the original's owner and permission bits and waits until it is
    // on disk.
    void Flush();
    // Renames the new content over the original; after Flush only.
    void Replace();
    // Makes the renames in the file's folder durable.
    void FlushFolder() const;
    void Commit();

    const CString& GetFilePath() const { return m_strFileName; }
    // The folder the file is replaced in, with its final slash.
    CString GetFolder() const;

private:
    BOOL CreateHidden(CFileException* error);
    [[noreturn]] void Raise(int error) const;
    void Discard();

    CString m_strFileName;  // The user's name for the file, made full.
    CString m_strTarget;    // The file actually replaced: the link's target.
    CString m_strTemp;
    CFile m_original;
    int m_tempFd = -1;
    std::uint64_t m_written = 0;
    bool m_flushed = false;
    unsigned m_mode = 0;
    int m_uid = -1;
    int m_gid = -1;
};
