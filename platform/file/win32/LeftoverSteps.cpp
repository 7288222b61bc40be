/*
 * Finds and handles hidden files left in an output folder on Windows. SidText turns a security
 * identifier into its string form, so the owner read from a file's handle can be compared with the
 * owners gathered from the process token. AfxDotNamesIn lists the names starting with a dot in a
 * folder reached through its held handle. AfxOpenLeftover opens one such entry with no sharing,
 * and the check, hold and empty steps then work on that handle.
 */
#include "FileSteps.h"
#include "SystemSteps.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

namespace {

// Gives an empty string for a null identifier or a failed conversion. The converted text is
// allocated by the system and must go back through LocalFree.
std::string SidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (!sid || !::ConvertSidToStringSidW(sid, &text))
        return std::string();
    const std::string narrow = AfxNarrow(text, wcslen(text));
    ::LocalFree(text);
    return narrow;
}

}  // namespace

std::string AfxOwnerOfHandle(AfxFileHandle file)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The owner pointer points into the descriptor, so the descriptor is held until SidText has
    // copied the owner out, and only then freed.
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor) !=
        ERROR_SUCCESS)
        return std::string();
    const std::unique_ptr<void, decltype(&::LocalFree)> held(descriptor, &::LocalFree);
    return SidText(owner);
}

std::vector<std::string> AfxRunningUserOwners()
{
    // The user, and the owner the files this process makes are given (an elevated
    // administrator's are the Administrators group's), which a killed run's hidden file has.
    std::vector<std::string> owners;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return owners;
    const CFileHandle held(token);
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        ::GetTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        // A size of zero means the query failed outright, so this kind is skipped and the other is
        // still tried.
        if (!size || !::GetTokenInformation(token, kind, buffer.data(), size, &size))
            continue;
        // The two classes lay out their buffers differently, so the identifier is taken from the
        // structure that matches the kind.
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        if (std::string text = SidText(sid); !text.empty())
            owners.push_back(std::move(text));
    }
    return owners;
}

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

// The folder path is joined to the name as given, so it must already end in a separator, as the
// path resolved by AfxOpenHeldFolder does.
CFileHandle AfxOpenLeftover(AfxFileHandle, const std::string& folderPath, const std::string& name)
{
    // Unshared: a hidden file still open by its writer does not open.
    return CFileHandle(AfxOpenEntry(folderPath + name, GENERIC_READ | GENERIC_WRITE | DELETE, 0));
}

bool AfxRegularFileStatus(AfxFileHandle file, CFileIdentity& identity, std::uint64_t& length)
{
    CFileStatus status;
    // Fails unless the handle is a disk file that is neither a folder nor a reparse point.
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
    // The remaining parameters are unused; emptying is done by setting the held handle's length to
    // zero.
    AfxSetLength(file, 0);
}
