#pragma once

#include "CString.h"

// The longest name a file can be opened by, in bytes; longer names fail as bad paths.
constexpr int kMaxPathBytes = 259;

// The absolute form of a name: relative names resolve against the current directory, and
// "." and ".." are folded away without looking at the file system (links are kept).
// An empty name stays empty.
CString AfxFullPath(const char* name);
