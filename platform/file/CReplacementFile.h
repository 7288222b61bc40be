#pragma once
// Rewrites a file without ever destroying it. The new content goes to a hidden file beside
// the original, created exclusively under an unpredictable name, and only Commit puts it in
// place: flushed to disk, given the original's permission bits (and owner, where allowed),
// then renamed over it. A symbolic link is followed, so its target is replaced and the link
// stays. The original is held locked from Open until the object ends. Until Commit
// succeeds the original is untouched, and the hidden file is removed when the object ends.
// Every exception names the user's file, never the hidden one.

#include "CFile.h"

class CReplacementFile {
public:
    CReplacementFile() = default;
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;
    ~CReplacementFile();

    // FALSE when the file cannot be opened for writing (read-only, locked, folder gone);
    // nothing has been written then.
    BOOL Open(const char* fileName, CFileException* error = nullptr);
    void Write(const void* buffer, UINT count);
    void Commit();

    const CString& GetFilePath() const { return m_strFileName; }

private:
    [[noreturn]] void Raise(int error) const;
    void Discard();

    CString m_strFileName;  // The user's name for the file, made full.
    CString m_strTarget;    // The file actually replaced: the link's target.
    CString m_strTemp;
    CFile m_original;
    int m_tempFd = -1;
    unsigned m_mode = 0;
    int m_uid = -1;
    int m_gid = -1;
};
