#pragma once
// The small steps every rewrite is made of, on Windows handles: names are UTF-8 inside this
// layer and wide only at the system's boundary. For this library's own use.
//
// Each step that fails answers false, nullptr or kNoFileHandle and leaves GetLastError() with
// the system's reason.

#include <cstddef>
#include <cstdint>
#include <string>

#include "AfxTypes.h"
#include "FileHandle.h"
#include "FileStatus.h"
#include "WideText.h"

// The status of an open file: its volume and file id, links, attributes (in mode), and its
// length and change time.
bool AfxStatusOfHandle(HANDLE handle, CFileStatus& status);

// Writes all count bytes at offset at. This step and the next leave the file pointers of the
// handles they use where they were, as pread and pwrite do.
bool AfxWriteAllAt(HANDLE handle, const void* buffer, std::size_t count, std::uint64_t at);
// Copies length bytes from the start of one file to the start of another (ERROR_HANDLE_EOF when
// the source ends early).
bool AfxCopyStart(HANDLE from, HANDLE to, std::uint64_t length);
// Cuts or extends a file to length bytes.
bool AfxSetLength(HANDLE handle, std::uint64_t length);
// Removes the file a handle has open (opened with DELETE access), by the handle itself.
bool AfxDeleteOpenFile(HANDLE file);

// Makes a new file in folder (a full path ending in a backslash) under name prefix + six random
// characters + suffix, exclusively (CREATE_NEW), with the given access, share mode and
// attributes. The name made goes into name.
HANDLE AfxCreateUnique(const std::string& folder, const std::string& prefix, const std::string& suffix, DWORD access,
                       DWORD share, DWORD attributes, std::string& name);

// Opens the folder of a full path and holds it: it cannot be renamed or removed, nor can any
// folder above it, while the handle is open.
HANDLE AfxOpenFolder(const std::string& path);

// Opens a name for the access asked, never through a final reparse point.
HANDLE AfxOpenEntry(const std::string& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING);

// The file a name leads to now, without following a final link; false when none.
bool AfxIdentityOfEntry(const std::string& path, CFileIdentity& identity);

// The full path of what a handle has open, links resolved, in the usual drive-letter or UNC form.
bool AfxFinalPath(HANDLE handle, std::string& path);

// The path of the folder open at folder, without a final separator, where its caller knows it
// only by its handle (path empty); path itself otherwise. While the handle is open neither the
// folder nor any folder above it can be renamed, so the path leads to the held folder.
std::string AfxPathOfFolder(HANDLE folder, const std::string& path);

// The folder part of a full path, with its final separator, and the last part.
std::string AfxFolderOf(const std::string& path);
std::string AfxLeafOf(const std::string& path);
