#include "CReplacementFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FullPath.h"
#include "Interrupts.h"

namespace {

unsigned CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

void CloseDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool WriteAllAt(int fd, const void* buffer, std::size_t count, std::uint64_t at)
{
    const auto* in = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t put = ::pwrite(fd, in, count, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        in += put;
        at += static_cast<std::uint64_t>(put);
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// Copies length bytes from the start of one file to the start of another, in the kernel
// where it can; false with errno set on failure.
bool CopyFromStart(int from, int to, std::uint64_t length)
{
    loff_t in = 0, out = 0;
    while (static_cast<std::uint64_t>(in) < length) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(length - in), 0);
        if (copied > 0)
            continue;
        if (copied == 0) {
            errno = EIO;  // The source ended before its length.
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        // Across file systems, or where the kernel cannot: through a buffer of our own.
        std::vector<char> buffer(std::size_t{1} << 16);
        while (static_cast<std::uint64_t>(in) < length) {
            const ssize_t got = ::pread(from, buffer.data(), buffer.size(), in);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got == 0)
                    errno = EIO;
                return false;
            }
            if (!WriteAllAt(to, buffer.data(), static_cast<std::size_t>(got), static_cast<std::uint64_t>(out)))
                return false;
            in += got;
            out += got;
        }
    }
    return true;
}

void FlushFolderOf(const std::string& path)
{
    if (const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);  // Some file systems refuse, harmlessly.
        ::close(dir);
    }
}

// Every extended attribute of one file, ACLs included, copied onto another; false when any
// cannot be read or given.
bool CopyAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;  // A file system without attributes: nothing to lose.
    std::vector<char> names(static_cast<size_t>(size) + 1);
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0)
        return false;
    std::vector<char> value;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            return false;
        value.resize(static_cast<size_t>(length) + 1);
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) != 0)
            return false;
    }
    return true;
}

// Where backups go: the folder named by the caller's tag in the user's cache folder,
// $XDG_CACHE_HOME/TAG or else ~/.cache/TAG. Both empty when there is none.
struct BackupPlace {
    std::string cache;
    std::string folder;
};

BackupPlace BackupPlaceOf(const std::string& tag)
{
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        cache = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* user = ::getpwuid(::geteuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return BackupPlace{};
        cache = std::string(home) + "/.cache";
    }
    return BackupPlace{cache, cache + "/" + tag};
}

// The backup folder, made if need be; empty when there is none.
std::string BackupFolder(const std::string& tag)
{
    const BackupPlace place = BackupPlaceOf(tag);
    if (place.folder.empty())
        return std::string();
    ::mkdir(place.cache.c_str(), 0700);
    ::mkdir(place.folder.c_str(), 0700);
    return place.folder;
}

// 0 when BackupFolder would give a folder of place that a backup can be made in, else the
// error that would stop it; asked without making anything.
int BackupFolderRefusal(const BackupPlace& place)
{
    // The nearest of the folder, the cache and the cache's parent that exists must let a name
    // be made in it; BackupFolder makes the missing ones below it.
    const std::string candidates[] = {place.folder, place.cache, place.cache.substr(0, place.cache.rfind('/') + 1)};
    for (const std::string& candidate : candidates) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return errno;
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
        return ::faccessat(AT_FDCWD, candidate.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
    }
    return ENOENT;
}

bool IsInGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), group) != groups.begin() + std::max(got, 0);
}

// Whether a new file beside target, renamed over it, could keep all that the file held has:
// what is known before anything is made.
bool MayReplace(const struct stat& held, const std::string& target)
{
    if (held.st_nlink != 1)
        return false;  // The other names would keep the old content.
    const std::string folder = FolderOf(target);
    struct stat place {};
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 || ::stat(folder.c_str(), &place) != 0)
        return false;
    const uid_t self = ::geteuid();
    // In a sticky folder only the file's or the folder's owner may rename over the file.
    if ((place.st_mode & S_ISVTX) && self != 0 && self != held.st_uid && self != place.st_uid)
        return false;
    // Only a privileged process may give a file away, or to a group it is not in.
    return self == 0 || (held.st_uid == self && IsInGroup(held.st_gid));
}

}  // namespace

std::string CReplacementFile::HiddenPrefix(const std::string& target, const std::string& tag)
{
    const size_t slash = target.rfind('/');
    // Keeps the hidden name within NAME_MAX whatever the original's name is.
    return "." + target.substr(slash + 1).substr(0, 200) + "." + tag + "-";
}

CReplacementFile::CReplacementFile(const char* lpszTag) : m_tag(lpszTag ? lpszTag : "") {}

CReplacementFile::~CReplacementFile()
{
    Discard();
}

void CReplacementFile::Discard()
{
    if (m_overwriting) {
        try {
            Restore();
        } catch (const CFileException&) {
            // The backup stays where it is, and names itself after the file.
        }
    }
    CloseDescriptor(m_tempFd);
    CloseDescriptor(m_inPlaceFd);
    if (!m_strTemp.IsEmpty()) {
        ::unlink(m_strTemp);
        m_strTemp.Empty();
    }
    if (!m_strBackup.IsEmpty()) {
        ::unlink(m_strBackup);
        m_strBackup.Empty();
    }
    m_guard.reset();
    m_written = 0;
    m_flushed = false;
    m_overwriting = false;
    m_method = replaceByRename;
}

BOOL CReplacementFile::Open(const char* fileName, CFileException* error)
{
    Discard();
    m_original.Close();
    m_sourceFd = -1;
    if (!AfxPrepareOpen(fileName, m_strFileName, error))
        return FALSE;

    struct stat info {};
    if (::stat(m_strFileName, &info) != 0 && errno == ENOENT && ::lstat(m_strFileName, &info) != 0) {
        // A new file: nothing to keep, so it is always made beside and renamed into place.
        m_strTarget = m_strFileName;
        std::string name = FolderOf(m_strTarget.str()) + HiddenPrefix(m_strTarget.str(), m_tag) + "XXXXXX";
        // Guarded before the file exists, so that no signal finds it made and not yet known.
        m_guard = std::make_unique<CInterruptGuard>([this] { Discard(); });
        m_tempFd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_tempFd < 0) {
            const int failure = errno;
            m_guard.reset();
            return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), m_strFileName, failure);
        }
        m_strTemp = name;
        ::flock(m_tempFd, LOCK_EX | LOCK_NB);
        if (::fchmod(m_tempFd, 0666 & ~CurrentUmask()) != 0 && errno != ENOSYS) {
            const int failure = errno;
            Discard();
            return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), m_strFileName, failure);
        }
        return TRUE;
    }
    CFileException openError;
    if (!m_original.Open(fileName, CFile::typeBinary | CFile::modeRead | CFile::shareExclusive, &openError)) {
        if (error)
            *error = openError;
        return FALSE;
    }
    return Open(m_original, error);
}

BOOL CReplacementFile::Resolve(const CFile& original, struct stat& held, CFileException* error)
{
    Discard();
    m_backupFailed = false;
    m_strFileName = original.GetFilePath();
    m_sourceFd = original.GetHandle();
    if (m_sourceFd < 0 || ::fstat(m_sourceFd, &held) != 0)
        return AfxOpenFailed(error, CFileException::invalidFile, m_strFileName, EBADF);

    char resolved[PATH_MAX];
    if (!::realpath(m_strFileName, resolved))
        return AfxOpenFailedWithErrno(error, m_strFileName);
    m_strTarget = resolved;
    m_resultDevice = held.st_dev;
    m_resultInode = held.st_ino;
    if (AfxIsReadOnlyMode(held.st_mode))
        return AfxOpenFailed(error, CFileException::accessDenied, m_strFileName, EROFS);
    return TRUE;
}

BOOL CReplacementFile::Open(const CFile& original, CFileException* error, CHiddenFileIndex* index)
{
    struct stat held {};
    if (!Resolve(original, held, error))
        return FALSE;
    // Opening for writing is the test of whether the file may be written at all.
    m_inPlaceFd = ::open(m_strTarget, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_inPlaceFd < 0)
        return AfxOpenFailedWithErrno(error, m_strFileName);
    struct stat named {};
    // Someone put another file under the name since it was read: rewriting that one would
    // lose what they wrote.
    if (::fstat(m_inPlaceFd, &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        CloseDescriptor(m_inPlaceFd);
        return AfxOpenFailed(error, CFileException::sharingViolation, m_strFileName, EWOULDBLOCK);
    }
    m_length = static_cast<std::uint64_t>(held.st_size);
    RemoveStaleHidden(index);
    if (PrepareReplacement(held))
        return TRUE;
    return PrepareInPlace(error);
}

BOOL CReplacementFile::Check(const CFile& original, CFileException* error)
{
    struct stat held {};
    const BOOL resolved = Resolve(original, held, error);
    m_sourceFd = -1;  // Nothing is read from it here.
    if (!resolved)
        return FALSE;
    // Asked rather than tried: even an open for writing that writes nothing is seen by
    // whoever watches the file.
    if (::faccessat(AT_FDCWD, m_strTarget, W_OK, AT_EACCESS) != 0)
        return AfxOpenFailedWithErrno(error, m_strFileName);
    struct stat named {};
    if (::stat(m_strTarget, &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return AfxOpenFailed(error, CFileException::sharingViolation, m_strFileName, EWOULDBLOCK);
    if (MayReplace(held, m_strTarget.str())) {
        m_method = replaceByRename;
        return TRUE;
    }
    const BackupPlace place = BackupPlaceOf(m_tag);
    m_backupFailed = true;
    if (place.folder.empty())
        return AfxOpenFailed(error, CFileException::accessDenied, m_strFileName, ENOENT);
    if (const int refusal = BackupFolderRefusal(place); refusal != 0)
        return AfxOpenFailed(error, CFileException::OsErrorToCause(refusal), m_strFileName, refusal);
    m_backupFailed = false;
    m_method = rewriteInPlace;
    return TRUE;
}

namespace {

// The part of a hidden name before its six random characters, or empty for any other name.
std::string HiddenNamePrefix(const std::string& name, const std::string& tag)
{
    const std::string mark = "." + tag + "-";
    if (name.size() < 1 + mark.size() + 6 || name[0] != '.' || name.compare(name.size() - 6 - mark.size(), mark.size(), mark) != 0)
        return std::string();
    return name.substr(0, name.size() - 6);
}

// The hidden names in folder, by their prefixes.
std::multimap<std::string, std::string> ReadHiddenNames(const std::string& folder, const std::string& tag)
{
    std::multimap<std::string, std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string prefix = HiddenNamePrefix(entry->d_name, tag); !prefix.empty())
                names.emplace(std::move(prefix), entry->d_name);
        ::closedir(dir);
    }
    return names;
}

}  // namespace

std::vector<std::string> CHiddenFileIndex::Take(const std::string& folder, const std::string& prefix)
{
    auto known = m_folders.find(folder);
    if (known == m_folders.end())
        known = m_folders.emplace(folder, ReadHiddenNames(folder, m_tag)).first;
    std::vector<std::string> names;
    const auto [first, last] = known->second.equal_range(prefix);
    for (auto at = first; at != last; ++at)
        names.push_back(at->second);
    known->second.erase(first, last);
    return names;
}

void CReplacementFile::RemoveStaleHidden(CHiddenFileIndex* index) const
{
    // Whoever writes a hidden file for this original holds the original's lock, as this
    // object does now, and keeps the hidden file locked: one that is free is left over.
    const std::string target = m_strTarget.str();
    const std::string folder = FolderOf(target);
    const std::string prefix = HiddenPrefix(target, m_tag);
    CHiddenFileIndex once(m_tag);
    for (const std::string& name : (index ? index : &once)->Take(folder, prefix)) {
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

BOOL CReplacementFile::PrepareReplacement(const struct stat& held)
{
    if (!MayReplace(held, m_strTarget.str()))
        return FALSE;
    const std::string folder = FolderOf(m_strTarget.str());
    std::string name = folder + HiddenPrefix(m_strTarget.str(), m_tag) + "XXXXXX";
    // Guarded before the file exists, so that no signal finds it made and not yet known.
    m_guard = std::make_unique<CInterruptGuard>([this] { Discard(); });
    m_tempFd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_tempFd < 0) {
        m_guard.reset();
        return FALSE;
    }
    m_strTemp = name;
    // The hidden file's lock tells a later save that it is being written.
    ::flock(m_tempFd, LOCK_EX | LOCK_NB);
    // The owner first: changing it clears set-id bits that the mode then restores. The
    // attributes come last, so an ACL sets the group bits as they were.
    const bool kept = ::fchown(m_tempFd, held.st_uid, held.st_gid) == 0 && ::fchmod(m_tempFd, held.st_mode & 07777) == 0 &&
                      CopyAttributes(m_sourceFd, m_tempFd);
    if (!kept) {
        CloseDescriptor(m_tempFd);
        ::unlink(m_strTemp);
        m_strTemp.Empty();
        m_guard.reset();
        return FALSE;
    }
    struct stat made {};
    if (::fstat(m_tempFd, &made) == 0) {
        m_resultDevice = made.st_dev;
        m_resultInode = made.st_ino;
    }
    m_method = replaceByRename;
    return TRUE;
}

BOOL CReplacementFile::PrepareInPlace(CFileException* error)
{
    m_backupFailed = true;
    const std::string folder = BackupFolder(m_tag);
    if (folder.empty())
        return AfxOpenFailed(error, CFileException::accessDenied, m_strFileName, ENOENT);
    const std::string target = m_strTarget.str();
    std::string name = folder + "/" + target.substr(target.rfind('/') + 1).substr(0, 200) + ".XXXXXX";
    // Guarded before the backup exists; a replacement that falls back here is guarded already.
    const bool guarded = m_guard != nullptr;
    if (!guarded)
        m_guard = std::make_unique<CInterruptGuard>([this] { Discard(); });
    const int backup = ::mkostemp(name.data(), O_CLOEXEC);
    if (backup < 0) {
        const int failure = errno;
        if (!guarded)
            m_guard.reset();
        struct statvfs space {};
        if (failure == ENOSPC && ::statvfs(folder.c_str(), &space) == 0 && space.f_favail == 0 && space.f_files != 0)
            return AfxOpenFailed(error, CFileException::diskFull, m_strFileName, CFileException::noFreeInodes);
        return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), m_strFileName, failure);
    }
    m_strBackup = name;
    const bool saved = CopyFromStart(m_sourceFd, backup, m_length) && ::fsync(backup) == 0;
    const int failure = errno;
    ::close(backup);
    if (!saved) {
        ::unlink(m_strBackup);
        m_strBackup.Empty();
        if (!guarded)
            m_guard.reset();
        return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), m_strFileName, failure);
    }
    FlushFolderOf(m_strBackup.str());
    ::fcntl(m_inPlaceFd, F_SETFL, ::fcntl(m_inPlaceFd, F_GETFL) & ~O_NONBLOCK);
    m_backupFailed = false;
    m_method = rewriteInPlace;
    return TRUE;
}

void CReplacementFile::Raise(int error) const
{
    throw CFileException::FromOsError(error, m_strFileName);
}

void CReplacementFile::Write(const void* buffer, UINT count)
{
    AfxCheckInterrupt();
    if (m_flushed || (m_method == replaceByRename ? m_tempFd : m_inPlaceFd) < 0)
        throw CFileException(CFileException::invalidFile, m_strFileName, EBADF);
    if (m_method == replaceByRename) {
        AfxWriteAll(m_tempFd, buffer, count, m_strFileName);
        // Only a head start: Flush waits for the data and reports any error.
        ::sync_file_range(m_tempFd, static_cast<off_t>(m_written), count, SYNC_FILE_RANGE_WRITE);
    } else {
        m_overwriting = true;
        if (!WriteAllAt(m_inPlaceFd, buffer, count, m_written)) {
            const int failure = errno;
            Restore();
            Raise(failure);
        }
        ::sync_file_range(m_inPlaceFd, static_cast<off_t>(m_written), count, SYNC_FILE_RANGE_WRITE);
    }
    m_written += count;
}

void CReplacementFile::Flush()
{
    AfxCheckInterrupt();
    const int fd = m_method == replaceByRename ? m_tempFd : m_inPlaceFd;
    if (fd < 0)
        throw CFileException(CFileException::invalidFile, m_strFileName, EBADF);
    if (::fsync(fd) != 0) {
        const int failure = errno;
        if (m_method == rewriteInPlace)
            Restore();
        Raise(failure);
    }
    m_flushed = true;
}

void CReplacementFile::Replace()
{
    AfxCheckInterrupt();
    if (!m_flushed)
        throw CFileException(CFileException::invalidFile, m_strFileName, EBADF);
    if (m_method == replaceByRename) {
        // Renamed while still open and locked, so no later save takes it for a leftover.
        if (::rename(m_strTemp, m_strTarget) != 0) {
            const int failure = errno;
            if (failure != EBUSY && failure != EPERM && failure != EACCES)
                Raise(failure);
            SwitchToInPlace();
            return;
        }
        m_strTemp.Empty();
        CloseDescriptor(m_tempFd);
    } else {
        m_overwriting = false;
        ::unlink(m_strBackup);
        m_strBackup.Empty();
    }
    CloseDescriptor(m_inPlaceFd);
    m_guard.reset();
}

void CReplacementFile::SwitchToInPlace()
{
    // The new content is complete and on disk in the hidden file: it is copied over the
    // original instead, behind a backup as any in-place rewrite is.
    CFileException error;
    if (!PrepareInPlace(&error))
        throw error;
    m_overwriting = true;
    if (!CopyFromStart(m_tempFd, m_inPlaceFd, m_written) || ::fsync(m_inPlaceFd) != 0) {
        const int failure = errno;
        Restore();
        Raise(failure);
    }
    m_overwriting = false;
    ::unlink(m_strBackup);
    m_strBackup.Empty();
    if (struct stat kept {}; ::fstat(m_inPlaceFd, &kept) == 0) {
        m_resultDevice = kept.st_dev;
        m_resultInode = kept.st_ino;
    }
    CloseDescriptor(m_tempFd);
    ::unlink(m_strTemp);
    m_strTemp.Empty();
    CloseDescriptor(m_inPlaceFd);
    m_guard.reset();
}

void CReplacementFile::Restore()
{
    if (!m_overwriting)
        return;
    m_overwriting = false;
    const int backup = ::open(m_strBackup, O_RDONLY | O_CLOEXEC);
    const bool restored = backup >= 0 && CopyFromStart(backup, m_inPlaceFd, m_length) &&
                          ::ftruncate(m_inPlaceFd, static_cast<off_t>(m_length)) == 0 && ::fsync(m_inPlaceFd) == 0;
    const int failure = errno;
    if (backup >= 0)
        ::close(backup);
    if (restored) {
        ::unlink(m_strBackup);
        m_strBackup.Empty();
        return;
    }
    // The backup is now the only copy of the original: it stays, and the error says where.
    CFileException error = CFileException::FromOsError(failure, m_strFileName);
    error.m_strBackup = m_strBackup;
    m_strBackup.Empty();
    throw error;
}

void CReplacementFile::Abandon()
{
    Restore();
    Discard();
}

CString CReplacementFile::GetFolder() const
{
    return CString(FolderOf(m_strTarget.str()));
}

void CReplacementFile::FlushFolder() const
{
    if (m_method == replaceByRename)
        FlushFolderOf(m_strTarget.str());
}

void CReplacementFile::Commit()
{
    Flush();
    Replace();
    FlushFolder();
}
