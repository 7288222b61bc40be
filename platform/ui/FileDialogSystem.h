#pragma once
// The steps of the open-file dialog that depend on the system's paths. For the framework's own use.

#include <string>

#include "CString.h"

// The separator between a folder and a name in the selection.
#ifdef _WIN32
constexpr char kAfxPathSeparator = '\\';
#else
constexpr char kAfxPathSeparator = '/';
#endif

// The full path of path, cleaned as the system shows it; false when mustExist and it is not an
// existing file.
bool AfxSelectionPath(const CString& path, bool mustExist, std::string& full);

// The folder of a full path, and whether it is the root of its drive or file system.
std::string AfxSelectionFolder(const std::string& full);
bool AfxIsRootFolder(const std::string& folder);

// Makes folder the current directory, as a choice in the dialog does.
void AfxChangeDirectory(const std::string& folder);
