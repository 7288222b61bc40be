#pragma once
// The steps each system does for the rules written once in this folder: only what the system
// itself is asked, in this layer's terms (handles, identities, stamps), never a decision. Each
// is implemented once in posix/ and once in win32/. For this library's own use.

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "AfxTypes.h"
#include "FailureCause.h"
#include "FileHandle.h"

// What system errors mean: the framework's cause and the layer's, for each of errors (up to the
// first 0).
struct CSystemErrorMeaning {
    int cause;
    CFailureCause failure;
    long errors[4];
};
// The system's errors that have a meaning of their own; every other one is the framework's
// genericException and the layer's other.
extern const CSystemErrorMeaning kSystemErrorMeanings[];
extern const std::size_t kSystemErrorMeaningCount;

// The names in the folder open at folder that may be hidden files: those that start with a dot.
std::vector<std::string> AfxDotNamesIn(AfxFileHandle folder);

// A leftover hidden file, named name in the folder open at folder (whose full path, ending in
// a separator, is folderPath), opened so that it can be held and removed; not open when it
// cannot be opened, or on Windows when someone has it open.
CFileHandle AfxOpenLeftover(AfxFileHandle folder, const std::string& folderPath, const std::string& name);
// Which file an open file is, and its length, when it is a regular file on a disk; false for
// anything else.
bool AfxRegularFileStatus(AfxFileHandle file, CFileIdentity& identity, std::uint64_t& length);
// Holds an open leftover against its writer: false when a writer still holds it.
bool AfxHoldLeftover(AfxFileHandle file);

// Empties a leftover that could not be removed (identity is the file's), so that it at least
// gives its space back.
void AfxEmptyLeftover(AfxFileHandle folder, const std::string& name, AfxFileHandle file, const CFileIdentity& identity);

// Which file the entry name of the folder open at folder (whose full path, ending in a
// separator, is folderPath) is, never through a link; false when there is no such entry.
bool AfxIdentityOfEntryIn(AfxFileHandle folder, const std::string& folderPath, const std::string& name, CFileIdentity& identity);

// Reads up to count bytes at the file's position into buffer, how many into got: 0 at the end
// of the file; false with the system's error set on failure.
bool AfxReadSome(AfxFileHandle file, void* buffer, UINT count, UINT& got);
// Writes up to count bytes from buffer at the file's position, how many into put; false with
// the system's error set on failure.
bool AfxWriteSome(AfxFileHandle file, const void* buffer, UINT count, UINT& put);
// The system's error for a disk that takes no more bytes.
long AfxDiskFullError();
// Writes all count bytes at offset at; false with the system's error set on failure.
bool AfxWriteAllAt(AfxFileHandle file, const void* buffer, std::size_t count, std::uint64_t at);
// Copies length bytes from the start of one file to the start of another; false with the
// system's error set (the error of a short read when the source ends early).
bool AfxCopyFromStart(AfxFileHandle from, AfxFileHandle to, std::uint64_t length);
// Cuts or extends an open file to length bytes.
bool AfxSetFileLength(AfxFileHandle file, std::uint64_t length);
// Starts writing count bytes at offset at out to disk, where the system lets a program ask for
// that, so that the flush later finds little left to do.
void AfxStartWriteOut(AfxFileHandle file, std::uint64_t at, std::uint64_t count);
// Waits until what was written through file is on disk.
bool AfxFlushFile(AfxFileHandle file);
// The same for a file rewritten within its length: its data, without the times that changed
// with it, which costs a file system with a journal no commit of it.
bool AfxFlushFileData(AfxFileHandle file);
// Makes the entries of the folder open at folder (whose full path is path) durable, where the
// system lets a program ask for that; a failure is only a flush not had.
void AfxFlushFolderEntries(AfxFileHandle folder, const std::string& path);
// Makes the entry of the folder at path durable in the folder above it, the same way.
void AfxFlushEntryOfFolder(const std::string& path);
// The system's errors for a handle that is not open, and for a file that may not be written.
long AfxInvalidHandleError();
long AfxReadOnlyError();
// The system's error for a backup found shorter than its record says.
long AfxShortBackupError();
// Whether the call that last failed on this thread found the name it was to make taken.
bool AfxLastFailureWasNameTaken();
// Removes the entry name of the folder open at folder, open as file (not open when it is not
// open here); false when the system refuses. What is removed through its handle goes once the
// handle is closed.
bool AfxRemoveEntry(AfxFileHandle folder, const std::string& name, AfxFileHandle file);
// Removes a replacement's hidden file, named name in the folder open at folder (whose full path,
// ending in a separator, is folderPath) and open as file, or not open once it has been handed to
// the system's rename; false when the system refuses.
bool AfxRemoveHiddenFile(AfxFileHandle folder, const std::string& folderPath, const std::string& name, AfxFileHandle file);

// The backup folder's steps; its place and privacy are each system's own (CBackupFolder.cpp).
// Where a tag's backups go: the cache folder, and the backup folder in it. Both empty when no
// cache folder is known.
struct CBackupPlace {
    std::string cache;
    std::string folder;
};
CBackupPlace AfxBackupPlaceOf(const std::string& tag);
// Which of the cache and the backup folder AfxOpenBackupFolderAt made.
struct CFoldersMade {
    bool cache = false;
    bool folder = false;
};
// The backup folder at place opened, made private where it or the cache is missing, and what
// it made into made; not open, with why, when it cannot be used.
AfxFileHandle AfxOpenBackupFolderAt(const CBackupPlace& place, CFileFailure& why, CFoldersMade& made);
// What AfxOpenBackupFolderAt would meet, asked without making or changing anything.
CFileFailure AfxCheckBackupFolderAt(const CBackupPlace& place);
// The folder at path, never through a link, when it exists and passes as private.
CFileHandle AfxOpenPrivateFolder(const std::string& path);
// The names of the files in the backup folder open at folder, whose full path is path, that end
// in suffix and are longer than it.
std::vector<std::string> AfxBackupNamesEndingIn(AfxFileHandle folder, const std::string& path, const char* suffix);
// The record name of the backup folder, opened and held, when it is one of this user's whose
// writer is gone: not open otherwise. Its length goes into length.
CFileHandle AfxOpenAbandonedRecord(AfxFileHandle folder, const std::string& path, const std::string& name, std::uint64_t& length);
// A record's text, read from its start; false when nothing can be read.
bool AfxReadRecordText(AfxFileHandle record, std::string& text);
// Whether a record's path is a full path of this system.
bool AfxIsRecordedPath(const std::string& path);
// A backup of the backup folder, opened to be read and removed, not through a link.
CFileHandle AfxOpenBackupEntry(AfxFileHandle folder, const std::string& path, const std::string& name);
// A new record in the backup folder holding text, held so that later runs see that its writer
// lives, written and flushed before it takes its name, prefix + six random characters + the
// record suffix, which it takes only where no file has it; the name goes into name. Where the
// system cannot make a file without a name, it is first made under the draft suffix instead of
// the record suffix, which a later run removes when its writer is gone.
CFileHandle AfxCreateBackupRecord(AfxFileHandle folder, const std::string& path, const std::string& prefix, const std::string& text,
                                  std::string& name);
// A new backup under name in the backup folder, made exclusively, readable by its user alone.
CFileHandle AfxCreateBackupEntry(AfxFileHandle folder, const std::string& path, const std::string& name);
// Why a file could not be made in the backup folder, from the system's error.
CFileFailure AfxBackupCreateFailure(AfxFileHandle folder, long error);
// The file at path, opened to have its backup written back and held against every other writer;
// not open otherwise, with why in failure (none when another process holds it: left for later).
CFileHandle AfxOpenForWriteBack(const std::string& path, CFileFailure& failure);
