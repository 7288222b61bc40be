/*
 * Checks on Windows that a backup folder is private to the running user, and makes folders that
 * are. AfxFolderPrivacyRefusal reads the folder's owner and access list: the owner must be the
 * user or Administrators, and no allow entry that applies to the folder itself may give a write
 * right to anyone but the user, SYSTEM, Administrators or CREATOR OWNER; an empty failure means
 * the folder passes. AfxMakePrivateFolder creates a folder whose protected list gives full control
 * to the user, SYSTEM and Administrators, inherited below.
 */
#include "BackupFolderAccess.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "CException.h"
#include "FileSteps.h"

namespace {

// The running user's SID, or empty when the system will not say.
std::vector<BYTE> UserSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const CFileHandle held(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::vector<BYTE> sid;
    if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        // The SID is copied out so that it outlives the token buffer.
        sid.assign(static_cast<BYTE*>(user), static_cast<BYTE*>(user) + ::GetLengthSid(user));
    }
    return sid;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    return ::IsWellKnownSid(sid, type) != 0;
}

// Those who may write anywhere, and the owner placeholder that inheritance replaces.
bool IsTrusted(PSID sid, PSID user)
{
    return ::EqualSid(sid, user) || IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnown(sid, WinCreatorOwnerSid);
}

constexpr DWORD kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | FILE_WRITE_DATA | FILE_APPEND_DATA |
                               WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

CFileFailure AfxFolderPrivacyRefusal(HANDLE folder)
{
    std::vector<BYTE> user = UserSid();
    if (user.empty())
        return CFileFailure::OfSystem(static_cast<long>(::GetLastError() ? ::GetLastError() : ERROR_ACCESS_DENIED));
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = ::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                         nullptr, &dacl, nullptr, &descriptor);
    if (read != ERROR_SUCCESS)
        return CFileFailure::OfSystem(static_cast<long>(read));
    // The descriptor owns the memory owner and dacl point into, and LocalFree releases it on every
    // return below.
    std::unique_ptr<void, decltype(&::LocalFree)> held(descriptor, &::LocalFree);
    if (!owner || (!::EqualSid(owner, user.data()) && !IsWellKnown(owner, WinBuiltinAdministratorsSid)))
        return CFileFailure{CFailureCause::backupFolderForeign};
    if (!dacl)
        return CFileFailure{CFailureCause::backupFolderShared};  // No list at all lets everyone in.
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(dacl, index, &entry))
            return CFileFailure::OfSystem(static_cast<long>(::GetLastError()));
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Deny entries, and entries that only pass on to children, are skipped; only allow entries
        // that act on the folder itself can open it to others.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // The SID is stored in the entry, starting at SidStart.
        const PSID who = const_cast<DWORD*>(&allowed->SidStart);
        // A single write right, FILE_ADD_FILE for example, given to anyone else is enough to
        // refuse the folder.
        if ((allowed->Mask & kWriteRights) && !IsTrusted(who, user.data()))
            return CFileFailure{CFailureCause::backupFolderShared};
    }
    return CFileFailure{};
}

bool AfxMakePrivateFolder(const std::string& path)
{
    std::vector<BYTE> user = UserSid();
    wchar_t* userText = nullptr;
    if (user.empty() || !::ConvertSidToStringSidW(user.data(), &userText))
        return false;
    // The user, the system and administrators, each with full control inherited below; nothing
    // inherited from above.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(userText) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    ::LocalFree(userText);
    SECURITY_ATTRIBUTES attributes {};
    attributes.nLength = sizeof attributes;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor,
                                                                nullptr))
        return false;
    const BOOL made = ::CreateDirectoryW(AfxWide(path).c_str(), &attributes);
    // The error is saved before LocalFree and set again afterwards, so the caller's GetLastError
    // still reports CreateDirectoryW's result.
    const DWORD failure = ::GetLastError();
    ::LocalFree(attributes.lpSecurityDescriptor);
    ::SetLastError(failure);
    return made != 0;
}
