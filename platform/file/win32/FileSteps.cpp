#include "FileSteps.h"
#include "SystemSteps.h"

#include <bcrypt.h>

#include <algorithm>
#include <utility>
#include <vector>

std::wstring AfxWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string AfxNarrow(const wchar_t* text, std::size_t length)
{
    if (length == 0)
        return std::string();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::string AfxNarrow(const std::wstring& text)
{
    return AfxNarrow(text.data(), text.size());
}

long AfxLastSystemError()
{
    return static_cast<long>(::GetLastError());
}

void AfxCloseFileHandle(AfxFileHandle& handle)
{
    if (handle != kNoFileHandle && handle != nullptr)
        ::CloseHandle(handle);
    handle = kNoFileHandle;
}

long AfxCloseFileHandleReporting(AfxFileHandle& handle)
{
    if (handle == kNoFileHandle)
        return 0;
    const HANDLE file = std::exchange(handle, kNoFileHandle);
    return ::CloseHandle(file) ? 0 : static_cast<long>(::GetLastError());
}

std::vector<long> AfxFlushFileHandles(const std::vector<AfxFileHandle>& handles)
{
    std::vector<long> failures;
    failures.reserve(handles.size());
    for (const HANDLE handle : handles) {
        if (handle == kNoFileHandle || handle == nullptr)
            failures.push_back(ERROR_INVALID_HANDLE);
        else
            failures.push_back(::FlushFileBuffers(handle) ? 0 : static_cast<long>(::GetLastError()));
    }
    return failures;
}

bool AfxChangeStampOfHandle(HANDLE handle, CChangeStamp& stamp)
{
    FILE_BASIC_INFO basic {};
    LARGE_INTEGER size {};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) || !::GetFileSizeEx(handle, &size))
        return false;
    // The change time moves with every write and every change of attributes, in 100 ns units.
    const std::int64_t ticks = basic.ChangeTime.QuadPart;
    stamp = CChangeStamp{static_cast<std::uint64_t>(size.QuadPart), ticks / 10000000, (ticks % 10000000) * 100};
    return true;
}

bool AfxStatusOfHandle(HANDLE handle, CFileStatus& status)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(handle, &info))
        return false;
    status.identity = CFileIdentity{info.dwVolumeSerialNumber,
                                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    status.links = info.nNumberOfLinks;
    status.mode = info.dwFileAttributes;
    status.owner = status.group = 0;
    return AfxChangeStampOfHandle(handle, status.stamp);
}

bool AfxIdentityOfHandle(HANDLE handle, CFileIdentity& identity)
{
    // As the whole status, so that a folder's identity costs the calls it always has.
    CFileStatus status;
    if (!AfxStatusOfHandle(handle, status))
        return false;
    identity = status.identity;
    return true;
}

bool AfxDeleteOpenFile(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition {};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

namespace {

// A read or write at an offset moves the handle's file pointer on Windows, and every duplicate
// of the handle shares it: an in-place rewrite writes through a duplicate of the handle the
// original is read from. The steps at an offset put the pointer back, as pread and pwrite
// leave it, so that a reader goes on from where it was; the step's error stays the last one.
class CKeepFilePointer {
public:
    explicit CKeepFilePointer(HANDLE handle) : m_handle(handle)
    {
        m_known = ::SetFilePointerEx(handle, LARGE_INTEGER{}, &m_at, FILE_CURRENT) != 0;
    }
    CKeepFilePointer(const CKeepFilePointer&) = delete;
    CKeepFilePointer& operator=(const CKeepFilePointer&) = delete;
    ~CKeepFilePointer()
    {
        const DWORD error = ::GetLastError();
        if (m_known)
            ::SetFilePointerEx(m_handle, m_at, nullptr, FILE_BEGIN);
        ::SetLastError(error);
    }

private:
    HANDLE m_handle;
    LARGE_INTEGER m_at{};
    bool m_known = false;
};

}  // namespace

bool AfxWriteAllAt(HANDLE handle, const void* buffer, std::size_t count, std::uint64_t at)
{
    const CKeepFilePointer kept(handle);
    const auto* in = static_cast<const char*>(buffer);
    while (count > 0) {
        OVERLAPPED where {};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(handle, in, want, &put, &where))
            return false;
        if (put == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        in += put;
        at += put;
        count -= put;
    }
    return true;
}

bool AfxCopyStart(HANDLE from, HANDLE to, std::uint64_t length)
{
    const CKeepFilePointer kept(from);
    std::vector<char> buffer(std::size_t{1} << 16);
    std::uint64_t at = 0;
    while (at < length) {
        OVERLAPPED where {};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(length - at, buffer.size()));
        DWORD got = 0;
        if (!::ReadFile(from, buffer.data(), want, &got, &where) && ::GetLastError() != ERROR_HANDLE_EOF)
            return false;
        if (got == 0) {
            ::SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        if (!AfxWriteAllAt(to, buffer.data(), got, at))
            return false;
        at += got;
    }
    return true;
}

bool AfxEndFileDurably(AfxFileHandle handle, std::uint64_t length)
{
    return AfxSetLength(handle, length) && ::FlushFileBuffers(handle);
}

bool AfxSetLength(HANDLE handle, std::uint64_t length)
{
    FILE_END_OF_FILE_INFO end {};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

HANDLE AfxCreateUnique(const std::string& folder, const std::string& prefix, const std::string& suffix, DWORD access,
                       DWORD share, DWORD attributes, std::string& name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return INVALID_HANDLE_VALUE;
        // Letters of one case only: names that differ by case alone are one name on Windows.
        name = prefix;
        for (const unsigned char byte : random)
            name += kLetters[26 + byte % 36];
        name += suffix;
        const HANDLE made = ::CreateFileW(AfxWide(folder + name).c_str(), access, share, nullptr, CREATE_NEW,
                                          attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (made != INVALID_HANDLE_VALUE || (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS))
            return made;
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

HANDLE AfxOpenFolder(const std::string& path)
{
    // No FILE_SHARE_DELETE: while this is open the folder keeps its name and place.
    return ::CreateFileW(AfxWide(AfxFolderOf(path)).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

HANDLE AfxOpenEntry(const std::string& path, DWORD access, DWORD share, DWORD disposition)
{
    return ::CreateFileW(AfxWide(path).c_str(), access, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool AfxIdentityOfEntry(const std::string& path, CFileIdentity& identity)
{
    const CFileHandle entry(::CreateFileW(AfxWide(path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return entry.IsOpen() && AfxIdentityOfHandle(entry.Get(), identity);
}

bool AfxIdentityOfEntryIn(HANDLE, const std::string& folderPath, const std::string& name, CFileIdentity& identity)
{
    // Windows opens an entry by its full path; the folder's handle only keeps that path's folder in place.
    return AfxIdentityOfEntry(folderPath + name, identity);
}

bool AfxFinalPath(HANDLE handle, std::string& path)
{
    std::wstring wide(MAX_PATH, L'\0');
    DWORD size = ::GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size >= wide.size()) {
        wide.resize(size + 1);
        size = ::GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (size == 0 || size >= wide.size())
        return false;
    wide.resize(size);
    // The answer comes in the \\?\ form; the usual one is what users know and messages show.
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\\\" + wide.substr(8);
    else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide = wide.substr(4);
    path = AfxNarrow(wide);
    return !path.empty();
}

std::string AfxPathOfFolder(HANDLE folder, const std::string& path)
{
    if (!path.empty())
        return path;
    std::string found;
    if (folder == kNoFileHandle || folder == nullptr || !AfxFinalPath(folder, found))
        return std::string();
    while (found.size() > 3 && found.back() == '\\')
        found.pop_back();
    return found;
}

std::string AfxFolderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string AfxLeafOf(const std::string& path)
{
    return path.substr(path.find_last_of("\\/") + 1);
}

bool AfxGetFileIdentity(const char* path, CFileIdentity& identity)
{
    // Links followed: the identity of the file the name leads to.
    const CFileHandle file(::CreateFileW(AfxWide(path ? path : "").c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsOpen() && AfxIdentityOfHandle(file.Get(), identity);
}

long AfxCheckFolder(const char* path)
{
    const DWORD attributes = ::GetFileAttributesW(AfxWide(path ? path : "").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return static_cast<long>(::GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
}

bool AfxIsRegularFile(const char* path)
{
    const DWORD attributes = ::GetFileAttributesW(AfxWide(path ? path : "").c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_DEVICE);
}

bool AfxCopyFromStart(AfxFileHandle from, AfxFileHandle to, std::uint64_t length)
{
    return AfxCopyStart(from, to, length);
}

bool AfxSetFileLength(AfxFileHandle file, std::uint64_t length)
{
    return AfxSetLength(file, length);
}

void AfxStartWriteOut(AfxFileHandle, std::uint64_t, std::uint64_t)
{
    // Windows has no such request short of FlushFileBuffers, which the flush is.
}

bool AfxFlushFile(AfxFileHandle file)
{
    return ::FlushFileBuffers(file) != 0;
}

bool AfxFlushFileData(AfxFileHandle file)
{
    return ::FlushFileBuffers(file) != 0;
}

namespace {

// NTFS journals a folder's names, and writes its journal out on its own time; a folder opened
// for writing may be flushed as a file is, which writes it out now. Where the system refuses
// (other file systems, Wine), the names are as durable as it makes them.
void FlushFolderAt(const std::string& path)
{
    const CFileHandle folder(::CreateFileW(AfxWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.IsOpen())
        ::FlushFileBuffers(folder.Get());
}

}  // namespace

void AfxFlushFolderEntries(AfxFileHandle folder, const std::string& path)
{
    if (const std::string at = AfxPathOfFolder(folder, path); !at.empty())
        FlushFolderAt(at);
}

void AfxFlushEntryOfFolder(const std::string& path)
{
    FlushFolderAt(AfxFolderOf(path));
}

long AfxInvalidHandleError()
{
    return ERROR_INVALID_HANDLE;
}

long AfxReadOnlyError()
{
    return ERROR_FILE_READ_ONLY;
}

long AfxShortBackupError()
{
    return ERROR_HANDLE_EOF;
}

bool AfxLastFailureWasNameTaken()
{
    return ::GetLastError() == ERROR_FILE_EXISTS;
}

bool AfxRemoveEntry(AfxFileHandle folder, const std::string& name, AfxFileHandle file)
{
    if (file != kNoFileHandle)
        return AfxDeleteOpenFile(file);
    // Not open here: opened by its name in the held folder, never through a link, and removed
    // through that handle, so that what goes is the entry itself.
    const std::string at = AfxPathOfFolder(folder, "");
    if (at.empty() || name.empty())
        return false;
    const CFileHandle entry(::CreateFileW(AfxWide(at + "\\" + name).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return entry.IsOpen() && AfxDeleteOpenFile(entry.Get());
}

bool AfxRemoveHiddenFile(AfxFileHandle, const std::string& folderPath, const std::string& name, AfxFileHandle file)
{
    // Once ReplaceFileW has been given the hidden file, only its name is left to remove it by.
    if (file == kNoFileHandle)
        return ::DeleteFileW(AfxWide(folderPath + name).c_str()) != 0;
    return AfxDeleteOpenFile(file);
}

bool AfxReadSome(AfxFileHandle file, void* buffer, UINT count, UINT& got)
{
    DWORD read = 0;
    if (!::ReadFile(file, buffer, count, &read, nullptr)) {
        // A read at the end of the file is an empty one, not a failure.
        if (::GetLastError() != ERROR_HANDLE_EOF)
            return false;
        read = 0;
    }
    got = read;
    return true;
}

bool AfxWriteSome(AfxFileHandle file, const void* buffer, UINT count, UINT& put)
{
    DWORD written = 0;
    if (!::WriteFile(file, buffer, count, &written, nullptr))
        return false;
    put = written;
    return true;
}

long AfxDiskFullError()
{
    return ERROR_DISK_FULL;
}
