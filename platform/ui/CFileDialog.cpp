/*
 * Keeps a file dialog's selection in the NUL-separated multi-string layout and reads it back. The
 * constructor points m_ofn at fixed member buffers, and SetSelectionBuffer can swap in a CString
 * that grows. WriteSelection builds the selection from full paths, and GetNextPathName walks it
 * one path at a time.
 */
#include "CFileDialog.h"

#include <algorithm>
#include <cstring>

#include "FileDialogSystem.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
                         const char* lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : m_bOpenFileDialog(bOpenFileDialog), m_pParentWnd(pParentWnd)
{
    // OFN_EXPLORER and OFN_ENABLEHOOK are added to whatever flags the caller gives.
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLEHOOK;
    m_ofn.lpstrDefExt = lpszDefExt;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = sizeof(m_szFileName);
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = sizeof(m_szFileTitle);
    if (lpszFileName)
        std::strncpy(m_szFileName, lpszFileName, sizeof(m_szFileName) - 1);
    if (lpszFilter) {
        std::string filter = lpszFilter;
        // Bars become NULs, so "Text|*.txt|" turns into the description and pattern pairs that
        // lpstrFilter expects.
        std::replace(filter.begin(), filter.end(), '|', '\0');
        m_strFilter = CString(std::move(filter));
        m_ofn.lpstrFilter = m_strFilter;
    }
}

CFileDialog::~CFileDialog() = default;

CString CFileDialog::FirstString() const
{
    if (!m_ofn.lpstrFile || m_ofn.nMaxFile == 0)
        return CString();
    const char* start = m_ofn.lpstrFile;
    return CString(std::string(start, strnlen(start, m_ofn.nMaxFile)));
}

void CFileDialog::SetSelectionBuffer(CString& buffer, DWORD minChars)
{
    m_pSelection = &buffer;
    // The buffer never shrinks below its current length: minChars 256 with 1000 characters already
    // there gives 1000.
    const DWORD size = std::max<DWORD>(minChars, static_cast<DWORD>(buffer.GetLength()));
    m_ofn.lpstrFile = buffer.GetBufferSetLength(static_cast<int>(size));
    m_ofn.nMaxFile = size;
}

BOOL CFileDialog::SetSelection(const std::vector<CString>& paths)
{
    return !paths.empty() && WriteSelection(paths, false);
}

bool CFileDialog::WriteSelection(const std::vector<CString>& paths, bool oneFolder)
{
    // With multi-select on, files must exist just as with OFN_FILEMUSTEXIST.
    const bool mustExist = (m_ofn.Flags & (OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT)) != 0;
    std::vector<std::string> full;
    for (const CString& path : paths) {
        std::string one;
        // A path that fails rejects the whole selection before anything is written, so the
        // previous selection stays.
        if (!AfxSelectionPath(path, mustExist, one))
            return false;
        full.push_back(std::move(one));
    }
    if (full.size() > 1 && !(m_ofn.Flags & OFN_ALLOWMULTISELECT))
        return false;

    // A folder as the start of the names in it.
    const auto prefixOf = [](const std::string& folder) {
        return AfxIsRootFolder(folder) ? folder : folder + kAfxPathSeparator;
    };
    std::string folder = AfxSelectionFolder(full.front());
    // Climbs from the first path's folder until every path starts with its prefix, or the root is
    // reached; /a/b/x and /a/c/y meet at /a.
    if (!oneFolder) {
        // The deepest folder that holds every path.
        for (const std::string& path : full)
            while (!AfxIsRootFolder(folder) && path.compare(0, prefixOf(folder).size(), prefixOf(folder)) != 0)
                folder = AfxSelectionFolder(folder);
    }
    std::string content;
    // A single path is written whole. Several become the folder followed by each name relative to
    // it, "/a", "b/x", "c/y", each ended by a NUL, then the extra NUL added below.
    if (full.size() == 1) {
        content = full.front();
        content.push_back('\0');
    } else {
        content = folder;
        content.push_back('\0');
        const std::string prefix = prefixOf(folder);
        for (const std::string& path : full) {
            // For a choice made in the dialog, every name must sit directly in that one folder.
            if (oneFolder && AfxSelectionFolder(path) != folder)
                return false;  // One dialog chooses in one folder.
            content += path.substr(prefix.size());
            content.push_back('\0');
        }
    }
    content.push_back('\0');
    // Only a buffer given with SetSelectionBuffer grows; a fixed buffer that is too small makes
    // the call fail below, with nothing written.
    if (m_pSelection && content.size() > m_ofn.nMaxFile) {
        m_ofn.lpstrFile = m_pSelection->GetBufferSetLength(static_cast<int>(content.size()));
        m_ofn.nMaxFile = static_cast<DWORD>(content.size());
    }
    if (!m_ofn.lpstrFile || content.size() > m_ofn.nMaxFile)
        return false;

    std::memcpy(m_ofn.lpstrFile, content.data(), content.size());
    if (m_ofn.lpstrFileTitle && m_ofn.nMaxFileTitle > 0) {
        const std::string& first = full.front();
        const std::string title = first.substr(prefixOf(AfxSelectionFolder(first)).size());
        // The title is the first path's name without its folder, cut to fit nMaxFileTitle together
        // with its NUL.
        const size_t length = std::min<size_t>(title.size(), m_ofn.nMaxFileTitle - 1);
        std::memcpy(m_ofn.lpstrFileTitle, title.data(), length);
        m_ofn.lpstrFileTitle[length] = '\0';
    }
    // A choice the user made in the dialog moves the current directory there; one the
    // program makes does not.
    if (oneFolder && !(m_ofn.Flags & OFN_NOCHANGEDIR))
        AfxChangeDirectory(folder);
    return true;
}

POSITION CFileDialog::GetStartPosition() const
{
    // A position is a raw pointer into the current buffer, so a later selection written into a
    // grown buffer leaves older positions pointing elsewhere.
    return reinterpret_cast<POSITION>(m_ofn.lpstrFile);
}

CString CFileDialog::GetNextPathName(POSITION& pos) const
{
    const char* start = m_ofn.lpstrFile;
    const char* end = start + m_ofn.nMaxFile;
    const char* at = reinterpret_cast<const char*>(pos);
    // A position outside the current buffer ends the walk with an empty path.
    if (!at || !start || at < start || at >= end) {
        pos = nullptr;
        return CString();
    }
    const auto stringAt = [end](const char* from) { return std::string(from, strnlen(from, static_cast<size_t>(end - from))); };

    const std::string first = stringAt(start);
    const char* afterFirst = start + first.size() + 1;
    // There are several names only when multi-select is on and a non-empty string follows the
    // first; otherwise the first string is the one path.
    const bool several = (m_ofn.Flags & OFN_ALLOWMULTISELECT) && afterFirst < end && *afterFirst != '\0';
    if (!several) {
        pos = nullptr;
        return CString(first);
    }
    // The start position stands for the first name, because with several names the first string is
    // the folder.
    if (at == start)
        at = afterFirst;
    const std::string name = stringAt(at);
    const char* next = at + name.size() + 1;
    // Null after the last name, which is found by the closing extra NUL or by the end of the
    // buffer.
    pos = (next < end && *next != '\0') ? reinterpret_cast<POSITION>(const_cast<char*>(next)) : nullptr;
    std::string path = first;
    if (path.empty() || path.back() != kAfxPathSeparator)
        path += kAfxPathSeparator;
    return CString(path + name);
}

CString CFileDialog::GetPathName() const
{
    return FirstString();
}
