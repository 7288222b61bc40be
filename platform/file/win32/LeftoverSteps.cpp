#include "FileSteps.h"
#include "SystemSteps.h"

std::vector<std::string> AfxDotNamesIn(AfxFileHandle folder)
{
    std::vector<std::string> names;
    std::string path;
    if (!AfxFinalPath(folder, path))
        return names;
    WIN32_FIND_DATAW found {};
    // Read through the folder's name, which cannot change while the folder is held.
    const HANDLE listing = ::FindFirstFileExW(AfxWide(path + "\\." + "*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(AfxNarrow(found.cFileName, wcslen(found.cFileName)));
    while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    return names;
}

CFileHandle AfxOpenLeftover(AfxFileHandle, const std::string& folderPath, const std::string& name)
{
    // Unshared: a hidden file still open by its writer does not open.
    return CFileHandle(AfxOpenEntry(folderPath + name, GENERIC_READ | GENERIC_WRITE | DELETE, 0));
}

bool AfxRegularFileStatus(AfxFileHandle file, CFileIdentity& identity, std::uint64_t& length)
{
    CFileStatus status;
    if (!AfxStatusOfHandle(file, status) || ::GetFileType(file) != FILE_TYPE_DISK ||
        (status.mode & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    identity = status.identity;
    length = status.stamp.length;
    return true;
}

bool AfxHoldLeftover(AfxFileHandle)
{
    return true;  // Held since it was opened unshared.
}

void AfxEmptyLeftover(AfxFileHandle, const std::string&, AfxFileHandle file, const CFileIdentity&)
{
    AfxSetLength(file, 0);
}
