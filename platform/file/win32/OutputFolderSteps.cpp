#include "FileSteps.h"
#include "SystemSteps.h"

CFileHandle AfxOpenHeldFolder(const std::string& path, std::string& resolved, long& error)
{
    // No FILE_SHARE_DELETE: while this is open the folder, and every folder above it, keeps
    // its name and place. Reparse points on the way are followed once, here.
    CFileHandle folder(::CreateFileW(AfxWide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr));
    if (!folder.IsOpen()) {
        error = static_cast<long>(::GetLastError());
        return folder;
    }
    CFileStatus status;
    if (!AfxStatusOfHandle(folder.Get(), status) || !(status.mode & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ERROR_DIRECTORY;
        return CFileHandle();
    }
    if (!AfxFinalPath(folder.Get(), resolved)) {
        error = static_cast<long>(::GetLastError());
        return CFileHandle();
    }
    if (resolved.back() != '\\')
        resolved += '\\';
    return folder;
}

CEntryKind AfxEntryKindAt(AfxFileHandle, const std::string& folderPath, const std::string& leaf, long& error)
{
    // The attributes of the entry itself: a final reparse point is not followed.
    const DWORD attributes = ::GetFileAttributesW(AfxWide(folderPath + leaf).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = static_cast<long>(::GetLastError());
        return error == ERROR_FILE_NOT_FOUND ? CEntryKind::none : CEntryKind::other;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return CEntryKind::symbolicLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return CEntryKind::folder;
    return (attributes & FILE_ATTRIBUTE_DEVICE) ? CEntryKind::other : CEntryKind::regularFile;
}

bool AfxEntryIdentityAt(AfxFileHandle, const std::string& folderPath, const std::string& leaf, CFileIdentity& identity)
{
    return AfxGetFileIdentity((folderPath + leaf).c_str(), identity);
}
