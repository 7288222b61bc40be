#pragma once
// The exceptions that file access and allocation raise. Commands do not catch them; the
// framework reports each in a message box with the text GetErrorMessage gives.

#include <exception>

#include "CString.h"

class CException : public std::exception {
public:
    virtual CString GetErrorMessage() const = 0;
    const char* what() const noexcept override;

private:
    mutable CString m_what;
};

class CFileException : public CException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    // What m_lOsError holds when the name is not a regular file, folders aside (EISDIR).
    static constexpr long notRegularFile = -1;
    // What m_lOsError holds when a file could not be made because no inode was free.
    static constexpr long noFreeInodes = -2;
    // The name no longer leads to the file that was read (its folder or its entry was swapped).
    static constexpr long changedWhileFiltered = -3;
    // Another program changed the file's length or content while it was being rewritten.
    static constexpr long changedByAnotherProgram = -4;
    // The backup folder belongs to another user, or others may write in it.
    static constexpr long backupFolderForeign = -5;
    static constexpr long backupFolderShared = -6;
    // Neither XDG_CACHE_HOME nor a home folder says where the cache folder is.
    static constexpr long noCacheFolder = -7;
    // The file is larger than its format can describe (a BMP beyond its 32-bit size fields).
    static constexpr long beyondFormatLimits = -8;

    CFileException(int cause = none, CString fileName = CString(), long osError = 0)
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName))
    {
    }

    // The exception for a system error number.
    static CFileException FromOsError(int error, CString fileName);

    // The cause for a system error number.
    static int OsErrorToCause(int error);

    // The cause's text with the full path, or "an unnamed file", in place of %1.
    CString GetErrorMessage() const override;

    int m_cause;
    long m_lOsError;  // The system's error number, or one of the marks above; 0 when none applies.
    CString m_strFileName;
    CString m_strBackup;  // Where the file's original content is kept, when only there.
};

// std::bad_alloc is what allocation raises here; the framework reports either with this text.
class CMemoryException : public CException {
public:
    CString GetErrorMessage() const override { return "Out of memory."; }
};
