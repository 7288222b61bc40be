#include "CFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "FileSteps.h"
#include "FullPath.h"

bool AfxIsReadOnlyMode(unsigned mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::size_t AfxDescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1024;
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t AfxRaiseDescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // Refused where the hard limit is beyond what the kernel allows (nr_open): the
        // limit in force stays, and is given.
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return AfxDescriptorLimit();
}

namespace {

// TRUE for a regular file; folders and every other kind are files that cannot be opened.
BOOL CheckRegularFile(unsigned mode, CFileException* error, const CString& path)
{
    if (S_ISREG(mode))
        return TRUE;
    if (S_ISDIR(mode))
        return AfxOpenFailed(error, CFileException::accessDenied, path, EISDIR);
    return AfxOpenFailed(error, CFileFailure{CFailureCause::notRegularFile}, path);
}

}  // namespace

BOOL CFile::OpenPrepared(UINT openFlags, CFileException* error, int folder, const char* leaf)
{
    const UINT access = openFlags & 0x3;
    const bool writing = access != modeRead;
    // Non-blocking, so that a FIFO or a device cannot hold the open up before it is refused.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    flags |= access == modeWrite ? O_WRONLY : access == modeReadWrite ? O_RDWR : O_RDONLY;
    if (openFlags & modeCreate)
        flags |= O_CREAT;

    if (leaf)
        flags |= O_NOFOLLOW;
    CFileHandle opened(leaf ? ::openat(folder, leaf, flags, 0666) : ::open(m_strFileName, flags, 0666));
    const int fd = opened.Get();
    if (fd < 0) {
        const int failure = errno;
        struct stat named {};
        const int found = leaf ? ::fstatat(folder, leaf, &named, AT_SYMLINK_NOFOLLOW) : ::stat(m_strFileName, &named);
        if (leaf && failure == ELOOP && found == 0 && S_ISLNK(named.st_mode))
            return AfxOpenFailed(error, CFileFailure{CFailureCause::symbolicLink}, m_strFileName);
        // A socket cannot be opened at all: it is refused as what it is, not as a broken device.
        if (failure == ENXIO && found == 0 && !S_ISREG(named.st_mode))
            return CheckRegularFile(named.st_mode, error, m_strFileName);
        const int cause = failure == EISDIR ? CFileException::accessDenied : CFileException::OsErrorToCause(failure);
        return AfxOpenFailed(error, cause, m_strFileName, failure);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int failure = errno;
        opened.Reset();
        return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), m_strFileName, failure);
    }
    if (!CheckRegularFile(info.st_mode, error, m_strFileName))
        return FALSE;
    if (writing && AfxIsReadOnlyMode(info.st_mode))
        return AfxOpenFailed(error, CFileException::accessDenied, m_strFileName, EROFS);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int lock = (writing || (openFlags & shareExclusive)) ? LOCK_EX : LOCK_SH;
    if (::flock(fd, lock | LOCK_NB) != 0) {
        const int failure = errno;
        const int cause = failure == EWOULDBLOCK ? CFileException::sharingViolation : CFileException::OsErrorToCause(failure);
        opened.Reset();
        return AfxOpenFailed(error, cause, m_strFileName, failure);
    }
    // Truncation waits for the lock, so a file held by someone else is never emptied.
    if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && ::ftruncate(fd, 0) != 0) {
        const int failure = errno;
        opened.Reset();
        return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), m_strFileName, failure);
    }
    m_file = std::move(opened);
    m_statusAtOpen = AfxStatusOf(info);
    return TRUE;
}

std::uint64_t CFile::GetLength() const
{
    RequireOpen(CFileException::fileNotFound);
    struct stat info {};
    if (::fstat(m_file.Get(), &info) != 0)
        Raise(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t CFile::Seek(std::int64_t offset, UINT from)
{
    RequireOpen();
    const int whence = from == end ? SEEK_END : from == current ? SEEK_CUR : SEEK_SET;
    const off_t at = ::lseek(m_file.Get(), static_cast<off_t>(offset), whence);
    if (at < 0)
        throw CFileException(CFileException::badSeek, m_strFileName);
    return static_cast<std::uint64_t>(at);
}

bool CFile::GetIdentity(CFileIdentity& identity) const
{
    // An open file stays the file it is, whatever happens to its names.
    if (!m_file.IsOpen())
        return false;
    identity = m_statusAtOpen.identity;
    return true;
}


void CFile::CloseAll(const std::vector<CFile*>& files)
{
    std::vector<CFileHandle> handles;
    handles.reserve(files.size());
    for (CFile* file : files) {
        handles.push_back(std::move(file->m_file));
        file->m_statusAtOpen = {};
    }
    AfxSideBySide(handles.size(), [&](std::size_t k) { handles[k].Reset(); });
}
