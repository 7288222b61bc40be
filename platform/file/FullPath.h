#pragma once

#include "CString.h"

// The longest name a file can be opened by, in bytes; longer names fail as bad paths.
constexpr int kMaxPathBytes = 259;

// The absolute form of a name: a relative name joined to the current directory. Nothing is
// folded away: "link/.." means what the kernel makes of it, the folder above the link's
// target, so the name is opened as given and shown joined. An empty name stays empty.
CString AfxFullPath(const char* name);
