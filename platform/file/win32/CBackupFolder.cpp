#include "CBackupFolder.h"

#include <bcrypt.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "BackupFolderAccess.h"
#include "BackupRecord.h"
#include "CException.h"
#include "FileSteps.h"
#include "SystemSteps.h"

namespace {

// Records and backups are opened unshared, so that a record held tells that its writer lives.
constexpr DWORD kEntryAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

// Where backups go: %LOCALAPPDATA%\Tag, else the profile's AppData\Local\Tag. Both empty when
// neither is known.
std::string Environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2];
    const DWORD size = ::GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    return size > 0 && size < std::size(value) ? AfxNarrow(value, size) : std::string();
}

bool IsAbsolute(const std::string& path)
{
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) || path.rfind("\\\\", 0) == 0;
}

}  // namespace

CBackupPlace AfxBackupPlaceOf(const std::string& tag)
{
    std::string cache = Environment(L"LOCALAPPDATA");
    if (!IsAbsolute(cache)) {
        const std::string profile = Environment(L"USERPROFILE");
        if (!IsAbsolute(profile))
            return CBackupPlace{};
        cache = profile + "\\AppData\\Local";
    }
    while (cache.size() > 3 && (cache.back() == '\\' || cache.back() == '/'))
        cache.pop_back();
    // Windows folders go by the program's name as it is written.
    std::string name = tag;
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return CBackupPlace{cache, cache + (cache.back() == '\\' ? "" : "\\") + name};
}

namespace {

// The folder, held (it keeps its name while open), never through a link; kNoFileHandle with
// why in error otherwise.
HANDLE OpenPrivateFolder(const std::string& path, CFileFailure& error)
{
    CFileHandle held(::CreateFileW(AfxWide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | READ_CONTROL,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const HANDLE folder = held.Get();
    if (folder == INVALID_HANDLE_VALUE) {
        error = CFileFailure::OfSystem(static_cast<long>(::GetLastError()));
        return INVALID_HANDLE_VALUE;
    }
    CFileStatus status;
    error = !AfxStatusOfHandle(folder, status)             ? CFileFailure::OfSystem(static_cast<long>(::GetLastError()))
            : (status.mode & FILE_ATTRIBUTE_REPARSE_POINT) ? CFileFailure::OfSystem(ERROR_CANT_RESOLVE_FILENAME)
            : !(status.mode & FILE_ATTRIBUTE_DIRECTORY)    ? CFileFailure::OfSystem(ERROR_DIRECTORY)
                                                           : AfxFolderPrivacyRefusal(folder);
    if (error.Failed())
        return INVALID_HANDLE_VALUE;
    return held.Release();
}

// The entry name of the backup folder (or a folder in it) open at folder, whose path is path
// or, when empty, the held folder's own; empty, which opens nothing, when neither is known.
std::string EntryPath(HANDLE folder, const std::string& path, const std::string& name)
{
    const std::string at = AfxPathOfFolder(folder, path);
    return at.empty() ? std::string() : at + "\\" + name;
}

bool ReadAll(HANDLE file, std::string& text)
{
    char buffer[8192];
    DWORD got = 0;
    OVERLAPPED start {};
    if (!::ReadFile(file, buffer, sizeof buffer - 1, &got, &start) && ::GetLastError() != ERROR_HANDLE_EOF)
        return false;
    text.assign(buffer, got);
    return got > 0;
}

}  // namespace

AfxFileHandle AfxOpenBackupFolderAt(const CBackupPlace& place, CFileFailure& why, CFoldersMade& made)
{
    made = CFoldersMade{};
    made.cache = ::CreateDirectoryW(AfxWide(place.cache).c_str(), nullptr) != 0;
    if (!made.cache && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        why = CFileFailure::OfSystem(static_cast<long>(::GetLastError()));
        return kNoFileHandle;
    }
    made.folder = AfxMakePrivateFolder(place.folder);
    if (!made.folder && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        why = CFileFailure::OfSystem(static_cast<long>(::GetLastError()));
        return kNoFileHandle;
    }
    return OpenPrivateFolder(place.folder, why);
}

CFileFailure AfxCheckBackupFolderAt(const CBackupPlace& place)
{
    CFileFailure why;
    if (const CFileHandle folder(OpenPrivateFolder(place.folder, why)); folder.IsOpen())
        return CFileFailure{};
    if (why.lOsError != ERROR_FILE_NOT_FOUND && why.lOsError != ERROR_PATH_NOT_FOUND)
        return why;
    // The nearest of the cache and its parent that exists must be a folder; AfxOpenBackupFolder
    // makes the missing ones below it.
    const std::string candidates[] = {place.cache, AfxFolderOf(place.cache)};
    for (const std::string& candidate : candidates) {
        const DWORD attributes = ::GetFileAttributesW(AfxWide(candidate).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? CFileFailure{} : CFileFailure::OfSystem(ERROR_DIRECTORY);
    }
    return CFileFailure::OfSystem(ERROR_PATH_NOT_FOUND);
}

CFileHandle AfxOpenPrivateFolder(const std::string& path)
{
    CFileFailure why;
    return CFileHandle(OpenPrivateFolder(path, why));
}

std::vector<std::string> AfxBackupNamesEndingIn(AfxFileHandle, const std::string& path, const char* ending)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found {};
    const HANDLE listing = ::FindFirstFileExW(AfxWide(path + "\\*" + ending).c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE)
        return names;
    const std::size_t suffix = std::strlen(ending);
    do {
        const std::string name = AfxNarrow(found.cFileName, wcslen(found.cFileName));
        if (name.size() > suffix && name.compare(name.size() - suffix, suffix, ending) == 0 &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(name);
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    return names;
}

CFileHandle AfxOpenAbandonedRecord(AfxFileHandle folder, const std::string& path, const std::string& name, std::uint64_t& length)
{
    // A record whose writer lives is held unshared, and the open fails.
    CFileHandle record(AfxOpenEntry(EntryPath(folder, path, name), kEntryAccess, 0));
    CFileStatus status;
    if (record.IsOpen() && AfxStatusOfHandle(record.Get(), status))
        length = status.stamp.length;
    return record;
}

bool AfxReadRecordText(AfxFileHandle record, std::string& text)
{
    return ReadAll(record, text);
}

bool AfxIsRecordedPath(const std::string& path)
{
    return IsAbsolute(path);
}

CFileHandle AfxOpenBackupEntry(AfxFileHandle folder, const std::string& path, const std::string& name)
{
    return CFileHandle(AfxOpenEntry(EntryPath(folder, path, name), kEntryAccess, 0));
}

namespace {

// Gives the file open at file (with DELETE access) the name folder + name, only where no file
// has it.
bool RenameHeld(HANDLE file, const std::string& folder, const std::string& name)
{
    const std::wstring target = AfxWide(folder + name);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    return ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

CFileHandle AfxCreateBackupRecord(AfxFileHandle held, const std::string& path, const std::string& prefix, const std::string& text,
                                  std::string& name)
{
    // Unshared: the record's being held tells later runs that its writer lives. Windows makes
    // no file without a name: it is written and flushed as a draft, then renamed.
    const std::string at = AfxPathOfFolder(held, path);
    if (at.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return CFileHandle();
    }
    const std::string folder = at + "\\";
    std::string draft;
    CFileHandle record(AfxCreateUnique(folder, prefix, kBackupDraftSuffix, kEntryAccess, 0, FILE_ATTRIBUTE_NORMAL, draft));
    if (!record.IsOpen())
        return record;
    bool named = AfxWriteAllAt(record.Get(), text.data(), text.size(), 0) && ::FlushFileBuffers(record.Get());
    for (int attempt = 0; named && attempt < 100; ++attempt) {
        // The draft's own random part first; another where a file has that name already.
        std::string base = draft.substr(0, draft.size() - std::strlen(kBackupDraftSuffix));
        if (attempt > 0) {
            static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            unsigned char random[6];
            if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
                named = false;
                break;
            }
            base = prefix;
            for (const unsigned char byte : random)
                base += kLetters[byte % (sizeof kLetters - 1)];
        }
        name = base + kBackupRecordSuffix;
        if (RenameHeld(record.Get(), folder, name))
            return record;
        named = ::GetLastError() == ERROR_ALREADY_EXISTS || ::GetLastError() == ERROR_FILE_EXISTS;
    }
    const DWORD failure = named ? ERROR_FILE_EXISTS : ::GetLastError();
    AfxDeleteOpenFile(record.Get());
    ::SetLastError(failure);
    return CFileHandle();
}

CFileHandle AfxCreateBackupEntry(AfxFileHandle folder, const std::string& path, const std::string& name)
{
    return CFileHandle(AfxOpenEntry(EntryPath(folder, path, name), kEntryAccess, 0, CREATE_NEW));
}

CFileFailure AfxBackupCreateFailure(AfxFileHandle, long error)
{
    return CFileFailure::OfSystem(error);
}

CFileHandle AfxOpenForWriteBack(const std::string& path, CFileFailure& failure)
{
    CFileHandle file(AfxOpenEntry(path, GENERIC_READ | GENERIC_WRITE, 0));
    if (!file.IsOpen()) {
        const DWORD error = ::GetLastError();
        failure = CFileFailure::OfSystem(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND
                                         : error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                                             ? 0
                                             : static_cast<long>(error));
    }
    return file;
}
