#pragma once

#include <string>

#include "CException.h"
#include "CString.h"

// The longest name a file can be opened by: in bytes on POSIX, in UTF-16 characters on
// Windows (the framework's _MAX_PATH less its terminator); longer names fail as bad paths.
constexpr int kMaxPathBytes = 259;

// The absolute form of a name: a relative name joined to the current directory. Nothing is
// folded away: "link/.." means what the kernel makes of it, the folder above the link's
// target, so the name is opened as given and shown joined. An empty name stays empty.
CString AfxFullPath(const char* name);

// The last name of a path, after its last separator.
std::string AfxFileNameOf(const std::string& path);
// folder and name joined by the system's separator; none is added after one already there.
std::string AfxJoinPath(const std::string& folder, const std::string& name);
// What names in one folder are told apart by: the name itself on POSIX; on Windows, whose
// file systems ignore case, the name in upper case.
std::string AfxFileNameKey(const std::string& name);

// How every open records a failure: the cause, the system's error and the path go into
// error, when one is given. Always FALSE, so that an open can answer with it.
BOOL AfxOpenFailed(CFileException* error, int cause, const CString& path, long osError);
// The same for a failure the layer tells by its own cause.
BOOL AfxOpenFailed(CFileException* error, CFileFailure failure, const CString& path);
// The same for the system error errno holds now.
BOOL AfxOpenFailedWithErrno(CFileException* error, const CString& path);

// What every open by name does first: fullPath becomes the name made full, and an empty name
// (not found) or one of 260 bytes or more (a bad path) fails as AfxOpenFailed records it.
BOOL AfxPrepareOpen(const char* name, CString& fullPath, CFileException* error);
