#include "CReplacementFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FileSteps.h"
#include "FullPath.h"
#include "HeldFolders.h"
#include "SystemSteps.h"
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

std::string LeafOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

bool SameFile(const struct stat& a, const CFileStatus& b)
{
    return AfxIdentityOf(a) == b.identity;
}

// Every extended attribute of one file, ACLs included, copied onto another; false when any
// cannot be read or given.
bool CopyAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;  // A file system without attributes: nothing to lose.
    if (size == 0)
        return true;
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

// Whether a new file in folder, renamed over the file held, could keep all that the file has:
// what is known before anything is made.
bool MayReplaceHeld(const CFileStatus& held, int folder)
{
    if (held.links != 1)
        return false;  // The other names would keep the old content.
    struct stat place {};
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0 || ::fstat(folder, &place) != 0)
        return false;
    // An append-only or immutable folder takes new names but lets none be renamed or removed.
    if (int flags = 0; ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)))
        return false;
    const uid_t self = ::geteuid();
    // In a sticky folder only the file's or the folder's owner may rename over the file.
    if ((place.st_mode & S_ISVTX) && self != 0 && self != held.owner && self != place.st_uid)
        return false;
    // Only a privileged process may give a file away, or to a group it is not in.
    return self == 0 || (held.owner == self && IsInGroup(held.group));
}

// Gives the file hidden in folder the name leaf, unless a file has that name already.
bool PlaceNew(int folder, const std::string& hidden, const std::string& leaf)
{
    if (::renameat2(folder, hidden.c_str(), folder, leaf.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without that rename: a second name, made exclusively, does the same.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::linkat(folder, hidden.c_str(), folder, leaf.c_str(), 0) != 0)
        return false;
    ::unlinkat(folder, hidden.c_str(), 0);
    return true;
}

}  // namespace

void CReplacementFile::HoldFolder(std::shared_ptr<CHeldFolder> folder)
{
    m_folder = std::move(folder);
    m_folderFd = m_folder ? m_folder->GetHandle() : -1;
}

BOOL CReplacementFile::OpenNew(CFileException* error)
{
    const int folder = AfxOpenFolder(m_strTarget.str());
    if (folder < 0)
        return AfxOpenFailedWithErrno(error, m_strFileName);
    HoldFolder(std::make_shared<CHeldFolder>(folder, FolderOf(m_strTarget.str())));
    // Guarded before the file exists, so that no signal finds it made and not yet known.
    m_guard = std::make_unique<CInterruptGuard>([this] { Discard(); });
    std::string name;
    CFileHandle made(AfxCreateUnique(m_folderFd, AfxHiddenPrefix(m_leaf, m_tag, 0), "", name));
    if (!made.IsOpen()) {
        const int failure = errno;
        m_guard.reset();
        return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), m_strFileName, failure);
    }
    m_hidden.Take(std::move(made), std::move(name));
    ::flock(m_hidden.GetHandle(), LOCK_EX | LOCK_NB);
    if (::fchmod(m_hidden.GetHandle(), 0666 & ~CurrentUmask()) != 0 && errno != ENOSYS) {
        const int failure = errno;
        Discard();
        return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), m_strFileName, failure);
    }
    return TRUE;
}

BOOL CReplacementFile::NamesNoFile() const
{
    // Not even a dangling link.
    struct stat info {};
    return ::stat(m_strFileName, &info) != 0 && errno == ENOENT && ::lstat(m_strFileName, &info) != 0;
}

BOOL CReplacementFile::CheckNewFile(CFileException* error)
{
    CFileHandle folder(AfxOpenFolder(m_strFileName.str()));
    if (!folder.IsOpen())
        return AfxOpenFailedWithErrno(error, m_strFileName);
    const bool writable = ::faccessat(folder.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    const int failure = errno;
    folder.Reset();
    if (!writable)
        return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), m_strFileName, failure);
    return TRUE;
}

BOOL CReplacementFile::ResolveFolder(CFileException* error)
{
    const std::string named = m_strFileName.str();
    const std::string namedFolder = FolderOf(named);
    const auto holdsHeld = [this](int folder, const std::string& leaf) {
        CFileIdentity entry;
        return AfxIdentityOfEntryIn(folder, "", leaf, entry) && entry == m_held.identity;
    };
    // A folder that a rewrite under way reached by the same name serves this file too, once it
    // is seen to hold this very file under its name; one swapped since holds another, or none.
    if (std::shared_ptr<CHeldFolder> held = AfxFindHeldFolder(namedFolder); held && holdsHeld(held->GetHandle(), LeafOf(named))) {
        m_leaf = LeafOf(named);
        m_strTarget = held->GetPath() + m_leaf;
        HoldFolder(std::move(held));
    } else {
        char resolved[PATH_MAX];
        if (!::realpath(m_strFileName, resolved))
            return AfxOpenFailedWithErrno(error, m_strFileName);
        m_strTarget = resolved;
        m_leaf = LeafOf(m_strTarget.str());
        // The folder is held from here on; it must hold the file read under the name the
        // kernel gave, or the name has been turned towards another file since the read.
        const int folder = AfxOpenFolder(m_strTarget.str());
        if (folder < 0)
            return AfxOpenFailedWithErrno(error, m_strFileName);
        HoldFolder(std::make_shared<CHeldFolder>(folder, FolderOf(m_strTarget.str())));
        if (!holdsHeld(m_folderFd, m_leaf))
            return AfxOpenFailed(error, CFileFailure{CFailureCause::changedWhileFiltered}, m_strFileName);
        // Kept for the next files of the folder when the name is no link: then its folder part
        // led to this folder.
        struct stat entry {};
        if (m_leaf == LeafOf(named) && ::lstat(m_strFileName, &entry) == 0 && SameFile(entry, m_held))
            AfxRememberHeldFolder(namedFolder, m_folder);
    }
    return TRUE;
}

BOOL CReplacementFile::OpenWriter(CFileException* error, CFileHandle* writer)
{
    CFileHandle file(::openat(m_folderFd, m_leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.IsOpen()) {
        const int failure = errno;
        const CFileFailure why =
            failure == ELOOP || failure == ENOENT ? CFileFailure{CFailureCause::changedWhileFiltered} : CFileFailure::OfSystem(failure);
        return AfxOpenFailed(error, why, m_strFileName);
    }
    struct stat named {};
    // Someone put another file under the name since it was read: rewriting that one would
    // lose what they wrote.
    if (::fstat(file.Get(), &named) != 0 || !SameFile(named, m_held)) {
        file.Reset();
        return AfxOpenFailed(error, CFileFailure{CFailureCause::changedWhileFiltered}, m_strFileName);
    }
    if (!writer)
        return TRUE;
    ::fcntl(file.Get(), F_SETFL, 0);  // Its one status flag, O_NONBLOCK, off again.
    *writer = std::move(file);
    return TRUE;
}

BOOL CReplacementFile::CheckWritable(CFileException* error)
{
    // Asked rather than tried: even an open for writing that writes nothing is seen by
    // whoever watches the file.
    if (::faccessat(m_folderFd, m_leaf.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return AfxOpenFailedWithErrno(error, m_strFileName);
    return TRUE;
}

bool CReplacementFile::MayReplace() const
{
    return MayReplaceHeld(m_held, m_folderFd);
}

int CReplacementFile::PrepareReplacement()
{
    if (!MayReplace())
        return -1;
    // Guarded before the file exists, so that no signal finds it made and not yet known.
    m_guard = std::make_unique<CInterruptGuard>([this] { Discard(); });
    std::string name;
    CFileHandle made(AfxCreateUnique(m_folderFd, AfxHiddenPrefix(m_leaf, m_tag, m_held.identity.file), "", name));
    if (!made.IsOpen()) {
        const int failure = errno;
        m_guard.reset();
        // Lacking a descriptor is not a reason to rewrite in place: that needs more of them.
        return failure == EMFILE || failure == ENFILE ? failure : -1;
    }
    m_hidden.Take(std::move(made), std::move(name));
    const int hidden = m_hidden.GetHandle();
    // The hidden file's lock tells a later save that it is being written.
    ::flock(hidden, LOCK_EX | LOCK_NB);
    // The owner first: changing it clears set-id bits that the mode then restores. The
    // attributes come last, so an ACL sets the group bits as they were.
    const bool kept = ::fchown(hidden, m_held.owner, m_held.group) == 0 && ::fchmod(hidden, m_held.mode & 07777) == 0 &&
                      CopyAttributes(m_sourceFd, hidden);
    if (!kept) {
        DropHidden();
        m_guard.reset();
        return -1;
    }
    struct stat status {};
    if (::fstat(hidden, &status) == 0) {
        m_resultIdentity = AfxIdentityOf(status);
    }
    m_method = replaceByRename;
    return 0;
}

void CReplacementFile::WriteOut() const
{
    // Only a wait for what Write started; Flush makes it durable and reports any error.
    const int fd = FlushHandle();
    if (fd >= 0 && !IsFlushed())
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

void CReplacementFile::Replace()
{
    AfxCheckInterrupt();
    Require(IsFlushed());
    if (m_method == replaceByRename) {
        if (!m_newFile)
            CheckOriginalUnchanged();
        // Renamed while still open and locked, so no later save takes it for a leftover. A new
        // file takes its name only if no one has taken it since.
        const std::string& hidden = m_hidden.GetName();
        if (m_newFile ? !PlaceNew(m_folderFd, hidden, m_leaf) : ::renameat(m_folderFd, hidden.c_str(), m_folderFd, m_leaf.c_str()) != 0) {
            const int failure = errno;
            if (m_newFile && failure == EEXIST)
                ChangedByAnotherProgram(CFailureCause::changedWhileFiltered);
            // A new file has no original to be rewritten in place instead.
            if (m_newFile || (failure != EBUSY && failure != EPERM && failure != EACCES))
                Raise(failure);
            SwitchToInPlace();
            return;
        }
        m_hidden.Placed();
    } else {
        InPlaceStep([this] { m_inPlace.Complete(); });
    }
    m_inPlace.End();
    m_guard.reset();
}

CString CReplacementFile::GetFolder() const
{
    return CString(FolderOf(m_strTarget.str()));
}

void CReplacementFile::FlushFolder() const
{
    if (m_method == replaceByRename)
        AfxFlushFolder(m_folderFd);
    else
        m_inPlace.FlushRemoval();
}

