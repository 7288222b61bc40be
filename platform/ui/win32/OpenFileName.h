#pragma once
// The system's open-file dialog (GetOpenFileNameW, Explorer style), whose selection grows to
// fit whatever the user chooses. Kept apart from CFileDialog.h, whose OPENFILENAME is the
// framework's own, not the system's.

#include <functional>
#include <string>
#include <vector>

#include "AfxDefs.h"

struct AfxOpenFileRequest {
    HWND owner = nullptr;
    std::wstring filter;       // Pairs of description and pattern, each ended by a NUL.
    std::wstring title;
    std::wstring defaultExtension;
    std::wstring initialFile;  // A file to open at, with its folder, or a folder.
    std::wstring initialFolder;
    DWORD flags = 0;           // OFN_ flags; the framework's have the system's values.
    // Called once the dialog shows, with its window; and, once it is asked to end, with
    // nothing more to do.
    std::function<void(HWND)> shown;
};

// The full paths chosen; false when the dialog was cancelled or failed.
bool AfxRunOpenFileDialog(const AfxOpenFileRequest& request, std::vector<std::wstring>& chosen);
