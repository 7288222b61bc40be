#pragma once
// What a drop carries to its WM_DROPFILES handler: the full paths of the dropped files.

#include <vector>

#include "AfxDefs.h"
#include "CString.h"

struct AfxDropFiles {
    std::vector<CString> files;
};
