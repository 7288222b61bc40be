#pragma once
// Whether a folder is private to the user running: owned by them and writable by no one else
// but the system and administrators, who may write anywhere. For this library's own use.

#include <string>

#include "AfxTypes.h"
#include "FailureCause.h"

// None when the folder open at handle (with READ_CONTROL) is private, else why not.
CFileFailure AfxFolderPrivacyRefusal(HANDLE folder);

// Makes a folder that only the user, the system and administrators may use; false with
// GetLastError() set.
bool AfxMakePrivateFolder(const std::string& path);
