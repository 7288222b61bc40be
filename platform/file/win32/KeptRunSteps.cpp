#include "KeptRunSteps.h"

#include <windows.h>
#include <bcrypt.h>

#include "BackupFolderAccess.h"
#include "FileSteps.h"
#include "SystemSteps.h"

// Windows reaches an entry by its full path: the held folder's handle keeps that path leading
// to the folder (neither it nor a folder above it can be renamed while it is open), and every
// entry is opened without following a final reparse point. A kept original is a second name of
// the file, made by CreateHardLinkW: the shared rule links the original before the rename and
// checks the link, so a link, and not ReplaceFileW's backup name, is the step that fits it.

namespace {

// The entry name of the folder open at folder; empty, which opens nothing, when the folder's
// path cannot be known.
std::string EntryPath(AfxFileHandle folder, const std::string& name)
{
    const std::string at = AfxPathOfFolder(folder, "");
    return at.empty() || name.empty() ? std::string() : at + "\\" + name;
}

bool IsNameTaken(DWORD error)
{
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

}  // namespace

CFileHandle AfxMakeRunFolder(AfxFileHandle folder, const std::string& prefix, std::string& name)
{
    const std::string at = AfxPathOfFolder(folder, "");
    if (at.empty())
        return CFileHandle();
    // One case only: names that differ by case alone are one name on Windows.
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            ::SetLastError(ERROR_GEN_FAILURE);
            return CFileHandle();
        }
        name = prefix;
        for (const unsigned char byte : random)
            name += kLetters[byte % (sizeof kLetters - 1)];
        if (AfxMakePrivateFolder(at + "\\" + name))
            return AfxOpenRunFolder(folder, name);
        if (!IsNameTaken(::GetLastError()))
            return CFileHandle();
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return CFileHandle();
}

CFileHandle AfxOpenRunFolder(AfxFileHandle folder, const std::string& name)
{
    // The backup folder's own rules: a folder, no reparse point, the user's and no one else's.
    const std::string path = EntryPath(folder, name);
    if (path.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return CFileHandle();
    }
    return AfxOpenPrivateFolder(path);
}

std::vector<std::string> AfxEntriesOf(AfxFileHandle folder)
{
    std::vector<std::string> names;
    const std::string at = AfxPathOfFolder(folder, "");
    if (at.empty())
        return names;
    WIN32_FIND_DATAW found {};
    const HANDLE listing = ::FindFirstFileExW(AfxWide(at + "\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = AfxNarrow(found.cFileName, wcslen(found.cFileName));
        if (name != "." && name != ".." && !name.empty())
            names.push_back(std::move(name));
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    return names;
}

bool AfxLinkEntry(AfxFileHandle fromFolder, const std::string& from, AfxFileHandle toFolder, const std::string& to)
{
    const std::string source = EntryPath(fromFolder, from), target = EntryPath(toFolder, to);
    if (source.empty() || target.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The name may have been turned towards another file since it was checked: the caller
    // checks that the new name leads to the file it holds.
    if (::CreateHardLinkW(AfxWide(target).c_str(), AfxWide(source).c_str(), nullptr))
        return true;
    // The layer knows a taken name by one error.
    if (IsNameTaken(::GetLastError()))
        ::SetLastError(ERROR_FILE_EXISTS);
    return false;
}

bool AfxLastFailureWasAcrossVolumes()
{
    return ::GetLastError() == ERROR_NOT_SAME_DEVICE;
}

bool AfxEntryStatus(AfxFileHandle folder, const std::string& name, CFileIdentity& identity, CChangeStamp& stamp)
{
    const std::string path = EntryPath(folder, name);
    if (path.empty())
        return false;
    const CFileHandle entry(::CreateFileW(AfxWide(path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    CFileStatus status;
    if (!entry.IsOpen() || !AfxStatusOfHandle(entry.Get(), status) ||
        (status.mode & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return false;
    identity = status.identity;
    stamp = status.stamp;
    return true;
}

std::uint64_t AfxFreeBytesOf(AfxFileHandle folder)
{
    // What this user may still write there: the space free to the caller, within any quota.
    const std::string at = AfxPathOfFolder(folder, "");
    ULARGE_INTEGER free {}, total {}, all {};
    if (at.empty() || !::GetDiskFreeSpaceExW(AfxWide(at + "\\").c_str(), &free, &total, &all))
        return 0;
    return free.QuadPart;
}

void AfxRemoveEntries(AfxFileHandle folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        AfxRemoveEntry(folder, name, kNoFileHandle);
}

// Taken at once: the removal it serves is rare enough on Windows not to need a thread.
struct CBackgroundWork::Thread {};

void CBackgroundWork::Start(std::function<void()> work)
{
    work();
}

void CBackgroundWork::Wait() {}

bool AfxRemoveEmptyFolder(AfxFileHandle folder, const std::string& name)
{
    const std::string path = EntryPath(folder, name);
    return !path.empty() && ::RemoveDirectoryW(AfxWide(path).c_str()) != 0;
}

std::vector<std::string> AfxCreateRecords(AfxFileHandle folder, const std::vector<std::pair<std::string, std::string>>& prefixAndText)
{
    // Windows makes no file without a name: each is written and flushed as a draft, then renamed,
    // as a backup's record is. What was named in the folder before is on disk first.
    AfxFlushFolderEntries(folder, "");
    std::vector<std::string> names;
    for (const auto& [prefix, text] : prefixAndText) {
        std::string name;
        names.push_back(AfxCreateBackupRecord(folder, "", prefix, text, name).IsOpen() ? name : std::string());
    }
    return names;
}

bool AfxHoldRecord(AfxFileHandle record)
{
    // A record is opened unshared: holding it open is holding it against every other holder.
    return record != kNoFileHandle && record != nullptr;
}
