#pragma once
// The open-file dialog.
//
// The selection is written into m_ofn.lpstrFile: one full path for a single file, or the
// folder followed by each name, every string ending in a NUL and one more NUL after the last.
// Nothing is written when the dialog is cancelled. A selection that does not fit nMaxFile
// grows a buffer given with SetSelectionBuffer; with a fixed buffer it returns as if
// cancelled. Each DoModal opens at
// the buffer's first string: a file's folder with that file selected, or a folder. Filter
// patterns match regardless of case. OFN_FILEMUSTEXIST (and OFN_ALLOWMULTISELECT) accept
// existing files only; without them a typed new name is accepted. Unless OFN_NOCHANGEDIR is
// given, the current directory becomes the chosen folder.

#include <vector>

#include "AfxDefs.h"
#include "CString.h"

class CWnd;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

struct OPENFILENAME {
    const char* lpstrFilter = nullptr;     // Pairs of description and pattern, NUL-separated.
    char* lpstrFile = nullptr;             // The selection buffer.
    DWORD nMaxFile = 0;                    // Its size in characters, NULs included.
    char* lpstrFileTitle = nullptr;        // The chosen name without its folder.
    DWORD nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
    DWORD Flags = 0;
    const char* lpstrDefExt = nullptr;
};

// A place in the selection buffer, for GetNextPathName.
struct AfxPosition;
using POSITION = AfxPosition*;

class CFileDialog {
public:
    // The filter is in the bar-separated form: "Description|pattern|...|".
    explicit CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    virtual INT_PTR DoModal();

    // The buffer's start, or null without one.
    POSITION GetStartPosition() const;
    // The next full path of the selection. A single selection gives its whole first string;
    // several give the folder, "/" and the next name; pos becomes null after the last.
    CString GetNextPathName(POSITION& pos) const;
    // The first string of the selection: the file's full path, or the folder of several.
    CString GetPathName() const;

    // Makes buffer, at least minChars long, the selection buffer, grown to fit whatever
    // the user chooses; its content is kept until a choice replaces it.
    void SetSelectionBuffer(CString& buffer, DWORD minChars);
    // Sets the selection as if the user had chosen paths, which may lie in different folders:
    // the first string is then their common folder and the names go on from it. FALSE, with
    // the selection as it was, when a path is not an existing file.
    BOOL SetSelection(const std::vector<CString>& paths);

    OPENFILENAME m_ofn;

private:
    bool WriteSelection(const std::vector<CString>& paths, bool oneFolder);
    CString FirstString() const;

    BOOL m_bOpenFileDialog;
    CWnd* m_pParentWnd;
    CString m_strFilter;  // The filter with NULs for bars.
    CString* m_pSelection = nullptr;  // The growing selection buffer, when there is one.
    char m_szFileName[260] = {};
    char m_szFileTitle[64] = {};
};
