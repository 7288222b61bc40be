#pragma once
// What the systems' errors mean, written once for both: each row names the framework's cause,
// the layer's, and then the POSIX errors and the Windows errors that mean them, each a list in
// parentheses, empty where a system has no such error. Each system's OsErrors.cpp expands the
// rows with its own column, so that the other system's names are never looked at there.
// Errors that read alike share a row; the framework's cause and the layer's may differ, as a
// read-only file system is access denied to the framework but read-only to the layer.
// For this library's own use.

#define TAVREL_SYSTEM_ERROR_MEANINGS(ROW)                                                                         \
    ROW(fileNotFound, notFound, (ENOENT), (ERROR_FILE_NOT_FOUND))                                                  \
    ROW(badPath, notFound, (), (ERROR_PATH_NOT_FOUND))                                                             \
    ROW(badPath, other, (), (ERROR_INVALID_NAME, ERROR_BAD_PATHNAME))                                              \
    ROW(badPath, nameTooLong, (ENAMETOOLONG), (ERROR_FILENAME_EXCED_RANGE))                                        \
    ROW(badPath, notAFolder, (ENOTDIR), (ERROR_DIRECTORY))                                                         \
    ROW(tooManyOpenFiles, tooManyOpenFiles, (EMFILE, ENFILE), (ERROR_TOO_MANY_OPEN_FILES))                         \
    ROW(accessDenied, accessDenied, (EACCES, EPERM), (ERROR_ACCESS_DENIED))                                        \
    ROW(accessDenied, readOnly, (EROFS), (ERROR_WRITE_PROTECT, ERROR_FILE_READ_ONLY))                              \
    ROW(invalidFile, other, (EBADF), (ERROR_INVALID_HANDLE))                                                       \
    ROW(hardIO, other, (EIO), (ERROR_CRC, ERROR_READ_FAULT, ERROR_WRITE_FAULT, ERROR_IO_DEVICE))                   \
    ROW(sharingViolation, locked, (EWOULDBLOCK), (ERROR_SHARING_VIOLATION))                                        \
    ROW(lockViolation, locked, (), (ERROR_LOCK_VIOLATION))                                                         \
    ROW(diskFull, diskFull, (ENOSPC, EDQUOT), (ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, kDiskQuotaExceeded))       \
    ROW(diskFull, other, (EFBIG), (ERROR_FILE_TOO_LARGE))                                                          \
    ROW(endOfFile, other, (), (ERROR_HANDLE_EOF))                                                                  \
    ROW(genericException, isFolder, (EISDIR), (kIsAFolder))                                                        \
    ROW(genericException, linkLoop, (ELOOP), (ERROR_CANT_RESOLVE_FILENAME))

// A row as one system's table entry, from that system's list of errors.
#define TAVREL_ERROR_LIST(...) {__VA_ARGS__}
#define TAVREL_ERROR_MEANING(cause, failure, errors) {CFileException::cause, CFailureCause::failure, TAVREL_ERROR_LIST errors},
