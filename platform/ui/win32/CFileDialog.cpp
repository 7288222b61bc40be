/*
 * Runs the open-file dialog inside the framework's modal loop and turns its result into the
 * dialog's selection, with helpers that resolve a chosen path, find its folder and tell whether a
 * folder is a root. DoModal builds an AfxOpenFileRequest from the filter and the m_ofn fields. It
 * then hands AfxRunModal a loop whose run shows the system dialog, and whose end and chooseFiles
 * close that dialog by posting a button press. Paths given through chooseFiles take precedence
 * over what the dialog returns, and either set goes to WriteSelection.
 */
#include "CFileDialog.h"

#include <optional>

#include "AfxModal.h"
#include "AfxWin32.h"
#include "CWinApp.h"
#include "CWnd.h"
#include "FileDialogSystem.h"
#include "OpenFileName.h"

namespace {

std::wstring FullPathOf(const std::wstring& path)
{
    // Asked with no buffer, the call returns the size needed, including the null.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return {};
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // On success the length excludes the null and is below needed; any other result, 0 on failure
    // or a larger need, yields an empty string.
    full.resize(length < needed ? length : 0);
    return full;
}

}  // namespace

bool AfxSelectionPath(const CString& path, bool mustExist, std::string& full)
{
    const std::wstring absolute = FullPathOf(AfxWide(path.str()));
    if (absolute.empty())
        return false;
    if (mustExist) {
        const DWORD attributes = GetFileAttributesW(absolute.c_str());
        // A folder does not count as an existing file.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
    }
    full = AfxNarrow(absolute);
    return true;
}

std::string AfxSelectionFolder(const std::string& full)
{
    const size_t slash = full.find_last_of("\\/");
    // A name with no separator is returned as it stands.
    if (slash == std::string::npos)
        return full;
    // "C:\name" lies in the root "C:\".
    if (slash == 2 && full.size() > 1 && full[1] == ':')
        return full.substr(0, 3);
    // Otherwise the folder is everything before the last separator, so C:\a\b.txt gives C:\a.
    return full.substr(0, slash);
}

bool AfxIsRootFolder(const std::string& folder)
{
    return (folder.size() == 3 && folder[1] == ':' && folder[2] == '\\') || folder == "\\";
}

void AfxChangeDirectory(const std::string& folder)
{
    SetCurrentDirectoryW(AfxWide(folder).c_str());
}

INT_PTR CFileDialog::DoModal()
{
    // Without a parent window, the main window owns the dialog if there is one.
    HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (!owner)
        if (CWnd* main = AfxGetMainWnd())
            owner = main->GetSafeHwnd();

    AfxOpenFileRequest request;
    request.owner = owner;
    request.filter.assign(AfxWide(m_strFilter.str()));
    // An extra null after the converted filter text ends it as a list.
    request.filter.push_back(L'\0');
    if (m_ofn.lpstrTitle)
        request.title = AfxWide(m_ofn.lpstrTitle);
    if (m_ofn.lpstrDefExt)
        request.defaultExtension = AfxWide(m_ofn.lpstrDefExt);
    request.initialFile = AfxWide(FirstString().str());
    if (m_ofn.lpstrInitialDir)
        request.initialFolder = AfxWide(m_ofn.lpstrInitialDir);
    // Only these five flags pass through; any others in m_ofn.Flags are dropped.
    request.flags = m_ofn.Flags & (OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR);

    HWND dialog = nullptr;
    std::optional<std::vector<CString>> chosenBySeam;
    // The dialog reports its window once it is shown, so that the loop's shown, end and
    // chooseFiles callbacks can reach it.
    request.shown = [&dialog](HWND shown) { dialog = shown; };
    std::vector<std::wstring> chosen;
    bool accepted = false;

    CModalWindow window;
    window.kind = CModalWindow::FileDialog;
    window.fileDialog = this;
    window.caption = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "Open";
    AfxModalLoop loop;
    loop.run = [&] {
        accepted = AfxRunOpenFileDialog(request, chosen);
        return accepted ? IDOK : IDCANCEL;
    };
    loop.shown = [&dialog] { return dialog; };
    loop.end = [&dialog](int result) {
        if (dialog && IsWindow(dialog))
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(result == IDOK ? IDOK : IDCANCEL), BN_CLICKED), 0);
    };
    loop.chooseFiles = [&dialog, &chosenBySeam](const std::vector<CString>& paths) {
        chosenBySeam = paths;
        if (dialog && IsWindow(dialog))
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    AfxRunModal(window, owner, std::move(loop));

    std::vector<CString> paths;
    if (chosenBySeam) {
        paths = *chosenBySeam;
    } else if (accepted) {
        for (const std::wstring& path : chosen)
            paths.emplace_back(AfxNarrow(path));
    }
    // An empty selection, or one that WriteSelection refuses, ends as IDCANCEL even when the
    // dialog was accepted.
    if (paths.empty() || !WriteSelection(paths, true))
        return IDCANCEL;
    return IDOK;
}
