#include "CFile.h"

#include "FileSteps.h"
#include "FullPath.h"
#include "WindowsErrors.h"

bool AfxIsReadOnlyMode(unsigned mode)
{
    return (mode & FILE_ATTRIBUTE_READONLY) != 0;
}

std::size_t AfxDescriptorLimit()
{
    // Windows sets no small limit on a process's handles; this is as many as a batch need hold.
    return 8192;
}

std::size_t AfxRaiseDescriptorLimit()
{
    return AfxDescriptorLimit();
}

namespace {

constexpr int kMissingRetries = 20;

// What a name that cannot be opened as a disk file is, when that is why: a folder, a device
// or pipe, or a name in the device namespace, which is never opened at all.
CFileFailure NotADiskFile(const std::string& path, bool* tryOpen)
{
    *tryOpen = true;
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
        *tryOpen = false;
        return CFileFailure{CFailureCause::notRegularFile};
    }
    const DWORD attributes = ::GetFileAttributesW(AfxWide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *tryOpen = false;
        return CFileFailure::OfSystem(kIsAFolder);
    }
    return CFileFailure{};
}

}  // namespace

BOOL CFile::OpenPrepared(UINT openFlags, CFileException* error, AfxFileHandle, const char* leaf)
{
    // An entry of a held folder is reached by the folder's resolved path, which cannot change
    // while the folder is held, and never through a reparse point of its own.
    const DWORD noFollow = leaf ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    bool tryOpen = true;
    if (const CFileFailure refusal = NotADiskFile(m_strFileName.str(), &tryOpen); !tryOpen)
        return AfxOpenFailed(error, refusal, m_strFileName);

    const UINT access = openFlags & 0x3;
    const bool writing = access != modeRead;
    const bool exclusive = writing || (openFlags & shareExclusive);
    DWORD rights = access == modeWrite ? GENERIC_WRITE : access == modeReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // Readers share reading; a writer, or a reader about to rewrite the file, shares nothing but
    // its removal, so that a replacement can still be put in its place.
    const DWORD share = exclusive ? FILE_SHARE_DELETE : FILE_SHARE_READ;
    const DWORD disposition = (openFlags & modeCreate) ? OPEN_ALWAYS : OPEN_EXISTING;
    const std::wstring wide = AfxWide(m_strFileName.str());

    // A file about to be rewritten is held for writing too where it may be, so that an in-place
    // rewrite writes through the handle that keeps everyone else out.
    const auto open = [&]() {
        if ((openFlags & shareExclusive) && !writing) {
            const HANDLE both = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition,
                                              FILE_ATTRIBUTE_NORMAL | noFollow, nullptr);
            if (both != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_ACCESS_DENIED)
                return both;
        }
        return ::CreateFileW(wide.c_str(), rights, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | noFollow, nullptr);
    };
    // A name is between two files for a moment while another program replaces the file (as
    // ReplaceFileW does under Wine), so a missing file is looked for again, for a few
    // milliseconds, before it counts as missing.
    CFileHandle opened(open());
    for (int attempt = 0; !opened.IsOpen() && ::GetLastError() == ERROR_FILE_NOT_FOUND && attempt < kMissingRetries; ++attempt) {
        ::Sleep(1);
        opened = CFileHandle(open());
    }
    const HANDLE file = opened.Get();
    if (file == INVALID_HANDLE_VALUE) {
        long failure = static_cast<long>(::GetLastError());
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (failure == ERROR_ACCESS_DENIED && writing && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_READONLY))
            failure = ERROR_FILE_READ_ONLY;
        return AfxOpenFailed(error, CFileException::OsErrorToCause(static_cast<int>(failure)), m_strFileName, failure);
    }
    if (::GetFileType(file) != FILE_TYPE_DISK)
        return AfxOpenFailed(error, CFileFailure{CFailureCause::notRegularFile}, m_strFileName);
    CFileStatus status;
    if (!AfxStatusOfHandle(file, status)) {
        const long failure = static_cast<long>(::GetLastError());
        opened.Reset();
        return AfxOpenFailed(error, CFileException::OsErrorToCause(static_cast<int>(failure)), m_strFileName, failure);
    }
    if (leaf && (status.mode & FILE_ATTRIBUTE_REPARSE_POINT))
        return AfxOpenFailed(error, CFileFailure{CFailureCause::symbolicLink}, m_strFileName);
    if (status.mode & FILE_ATTRIBUTE_DIRECTORY)
        return AfxOpenFailed(error, CFileException::accessDenied, m_strFileName, kIsAFolder);
    if (writing && AfxIsReadOnlyMode(status.mode))
        return AfxOpenFailed(error, CFileException::accessDenied, m_strFileName, ERROR_FILE_READ_ONLY);
    // Emptied only once it is ours alone, so a file someone else holds is never truncated.
    if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && !AfxSetLength(file, 0)) {
        const long failure = static_cast<long>(::GetLastError());
        opened.Reset();
        return AfxOpenFailed(error, CFileException::OsErrorToCause(static_cast<int>(failure)), m_strFileName, failure);
    }
    m_file = std::move(opened);
    m_statusAtOpen = status;
    return TRUE;
}

std::uint64_t CFile::GetLength() const
{
    RequireOpen(CFileException::fileNotFound);
    LARGE_INTEGER size {};
    if (!::GetFileSizeEx(m_file.Get(), &size))
        Raise(static_cast<int>(::GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::uint64_t CFile::Seek(std::int64_t offset, UINT from)
{
    RequireOpen();
    const DWORD method = from == end ? FILE_END : from == current ? FILE_CURRENT : FILE_BEGIN;
    LARGE_INTEGER distance {}, at {};
    distance.QuadPart = offset;
    if (!::SetFilePointerEx(m_file.Get(), distance, &at, method))
        throw CFileException(CFileException::badSeek, m_strFileName, static_cast<long>(::GetLastError()));
    return static_cast<std::uint64_t>(at.QuadPart);
}

bool CFile::GetIdentity(CFileIdentity& identity) const
{
    CFileStatus status;
    if (!m_file.IsOpen() || !AfxStatusOfHandle(m_file.Get(), status))
        return false;
    identity = status.identity;
    return true;
}


void CFile::CloseAll(const std::vector<CFile*>& files)
{
    // In turn: the file layer runs no threads of its own on Windows.
    for (CFile* file : files) {
        file->m_file.Reset();
        file->m_statusAtOpen = {};
    }
}
