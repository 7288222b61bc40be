#pragma once
// The exceptions that file access and allocation raise. Commands do not catch them; the
// framework reports each in a message box with the text GetErrorMessage gives.

#include <exception>

#include "CString.h"
#include "Translation.h"
#include "FailureCause.h"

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

    // The framework's cause is the one the system's error gives; the layer's is found from it.
    CFileException(int cause = none, CString fileName = CString(), long osError = 0);
    // For a failure the layer tells by its own cause; the framework's cause follows from it.
    CFileException(CFileFailure failure, CString fileName);

    // The exception for a system error number.
    static CFileException FromOsError(int error, CString fileName);

    // The cause for a system error number.
    static int OsErrorToCause(int error);
    // The framework's cause for the layer's, with the system's error where it has one.
    static int CauseOf(CFailureCause failure, long osError);

    // The cause's text with the full path, or "an unnamed file", in place of %1.
    CString GetErrorMessage() const override;

    // What the layer's failure was.
    CFileFailure Failure() const { return CFileFailure{m_failureCause, m_lOsError}; }

    int m_cause;                    // The framework's cause, which words the message.
    CFailureCause m_failureCause;   // The layer's cause, which decides what happens next.
    long m_lOsError;  // The system's own error number, only for wording; 0 when the system gave none.
    CString m_strFileName;
    CString m_strBackup;  // Where the file's original content is kept, when only there.
};

// std::bad_alloc is what allocation raises here; the framework reports either with this text.
class CMemoryException : public CException {
public:
    CString GetErrorMessage() const override { return AfxTr("Out of memory."); }
};
