#include "CBackupFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BackupRecord.h"
#include "CException.h"
#include "FileSteps.h"

namespace {

constexpr const char* kRecordSuffix = kBackupRecordSuffix;

// Where backups go: $XDG_CACHE_HOME/TAG or else ~/.cache/TAG. Both empty when neither is known.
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
    while (cache.size() > 1 && cache.back() == '/')
        cache.pop_back();
    return BackupPlace{cache, (cache == "/" ? "" : cache) + "/" + tag};
}

// None when a folder's status makes it a private backup folder, else why not.
CFileFailure PrivacyRefusal(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return CFileFailure::OfSystem(ELOOP);
    if (!S_ISDIR(info.st_mode))
        return CFileFailure::OfSystem(ENOTDIR);
    if (info.st_uid != ::geteuid())
        return CFileFailure{CFailureCause::backupFolderForeign};
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return CFileFailure{CFailureCause::backupFolderShared};
    return CFileFailure{};
}

CBackupFolderRefusal Refused(CFileFailure failure, const std::string& folder)
{
    return CBackupFolderRefusal{failure, folder};
}

CBackupFolderRefusal RefusedBySystem(long error, const std::string& folder)
{
    return Refused(CFileFailure::OfSystem(error), folder);
}

// The refusal for a failure to make a file in the folder.
CFileFailure MakeFailure(int error, int folder)
{
    struct statvfs space {};
    if (error == ENOSPC && ::fstatvfs(folder, &space) == 0 && space.f_favail == 0 && space.f_files != 0)
        return CFileFailure{CFailureCause::noFreeInodes};
    return CFileFailure::OfSystem(error);
}

}  // namespace

AfxFileHandle AfxOpenBackupFolder(const std::string& tag, CBackupFolderRefusal& refusal)
{
    refusal = CBackupFolderRefusal{};
    const BackupPlace place = BackupPlaceOf(tag);
    if (place.folder.empty()) {
        refusal = Refused(CFileFailure{CFailureCause::noCacheFolder}, std::string());
        return -1;
    }
    int cache = ::open(place.cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cache < 0 && errno == ENOENT) {
        if (::mkdir(place.cache.c_str(), 0700) != 0 && errno != EEXIST) {
            refusal = RefusedBySystem(errno, place.folder);
            return -1;
        }
        cache = ::open(place.cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (cache < 0) {
        refusal = RefusedBySystem(errno, place.folder);
        return -1;
    }
    if (::mkdirat(cache, tag.c_str(), 0700) != 0 && errno != EEXIST) {
        refusal = RefusedBySystem(errno, place.folder);
        ::close(cache);
        return -1;
    }
    int folder = ::openat(cache, tag.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    CFileFailure why = CFileFailure::OfSystem(folder < 0 ? errno : 0);
    struct stat info {};
    if (folder < 0 ? ::fstatat(cache, tag.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 : ::fstat(folder, &info) == 0)
        if (const CFileFailure privacy = PrivacyRefusal(info); privacy.Failed())
            why = privacy;
    ::close(cache);
    if (!why.Failed() && ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        why = CFileFailure::OfSystem(errno);
    if (why.Failed()) {
        AfxCloseDescriptor(folder);
        refusal = Refused(why, place.folder);
        return -1;
    }
    refusal.strFolder = place.folder;
    return folder;
}

CBackupFolderRefusal AfxCheckBackupFolder(const std::string& tag)
{
    const BackupPlace place = BackupPlaceOf(tag);
    if (place.folder.empty())
        return Refused(CFileFailure{CFailureCause::noCacheFolder}, std::string());
    struct stat info {};
    if (::lstat(place.folder.c_str(), &info) == 0) {
        if (const CFileFailure why = PrivacyRefusal(info); why.Failed())
            return Refused(why, place.folder);
        if (::faccessat(AT_FDCWD, place.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return RefusedBySystem(errno, place.folder);
        return CBackupFolderRefusal{};
    }
    if (errno != ENOENT)
        return RefusedBySystem(errno, place.folder);
    // The nearest of the cache and its parent that exists must let a folder be made in it;
    // AfxOpenBackupFolder makes the missing ones below it.
    const std::string candidates[] = {place.cache, place.cache.substr(0, place.cache.rfind('/') + 1)};
    for (const std::string& candidate : candidates) {
        if (::stat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return RefusedBySystem(errno, place.folder);
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return RefusedBySystem(ENOTDIR, place.folder);
        if (::faccessat(AT_FDCWD, candidate.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return RefusedBySystem(errno, place.folder);
        return CBackupFolderRefusal{};
    }
    return RefusedBySystem(ENOENT, place.folder);
}

CBackup::~CBackup()
{
    Keep();
}

void CBackup::WriteRecord(bool complete, const CChangeStamp* stamp)
{
    const std::string text = AfxFormatBackupRecord(complete, m_identity, m_length, stamp, m_target);
    // A record that cannot be brought up to date errs on the safe side: a change time that no
    // longer matches keeps the backup instead of writing it back.
    AfxWriteAllAt(m_record, text.data(), text.size(), 0);
}

BOOL CBackup::Make(const std::string& tag, AfxFileHandle source, const CFileStatus& held, const std::string& target,
                   CFileFailure& failed, CBackupFolderRefusal& refusal)
{
    Keep();
    m_folder = AfxOpenBackupFolder(tag, refusal);
    if (m_folder < 0) {
        failed = refusal.failure;
        return FALSE;
    }
    m_target = target;
    m_identity = held.identity;
    m_length = held.stamp.length;
    const std::string prefix = target.substr(target.rfind('/') + 1).substr(0, 200) + ".";
    std::string recordName;
    for (int attempt = 0; attempt < 10 && m_backup < 0; ++attempt) {
        AfxCloseDescriptor(m_record);
        m_record = AfxCreateUnique(m_folder, prefix, kRecordSuffix, recordName);
        if (m_record < 0)
            break;
        m_name = recordName.substr(0, recordName.size() - std::strlen(kRecordSuffix));
        ::flock(m_record, LOCK_EX | LOCK_NB);
        m_backup = ::openat(m_folder, m_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_backup < 0 && errno != EEXIST)
            break;
        if (m_backup < 0)
            ::unlinkat(m_folder, recordName.c_str(), 0);  // Someone else's file has that name.
    }
    if (m_backup < 0) {
        failed = MakeFailure(errno, m_folder);
        if (m_record >= 0)
            ::unlinkat(m_folder, recordName.c_str(), 0);
        Keep();
        return FALSE;
    }
    m_path = refusal.strFolder + "/" + m_name;
    const CChangeStamp before = held.stamp;
    WriteRecord(false, &before);
    bool saved = AfxCopyRange(source, 0, m_backup, 0, m_length) && ::fsync(m_backup) == 0;
    CFileFailure failure = CFileFailure::OfSystem(saved ? 0 : errno);
    struct stat now {};
    // Another program's change while the copy was made: the backup would not be the content read.
    if (saved && (::fstat(source, &now) != 0 || AfxChangeStampOf(now) != before)) {
        saved = false;
        failure = CFileFailure{CFailureCause::changedByAnotherProgram};
    }
    if (saved) {
        WriteRecord(true, &before);
        saved = ::fsync(m_record) == 0;
        failure = CFileFailure::OfSystem(saved ? 0 : errno);
    }
    if (!saved) {
        failed = failure.lOsError == ENOSPC ? MakeFailure(ENOSPC, m_folder) : failure;
        Remove();
        return FALSE;
    }
    AfxFlushFolder(m_folder);
    return TRUE;
}

void CBackup::MarkWriting()
{
    if (m_record >= 0)
        WriteRecord(true, nullptr);
}

void CBackup::MarkWritten(const CChangeStamp& stamp)
{
    if (m_record >= 0)
        WriteRecord(true, &stamp);
}

bool CBackup::WriteBackInto(AfxFileHandle fd) const
{
    return m_backup >= 0 && AfxCopyRange(m_backup, 0, fd, 0, m_length) &&
           ::ftruncate(fd, static_cast<off_t>(m_length)) == 0 && ::fsync(fd) == 0;
}

void CBackup::Remove()
{
    if (m_folder >= 0 && !m_name.empty()) {
        // The backup before its record: a record without its backup means a finished rewrite.
        ::unlinkat(m_folder, m_name.c_str(), 0);
        ::unlinkat(m_folder, (m_name + kRecordSuffix).c_str(), 0);
    }
    Keep();
}

void CBackup::Keep()
{
    AfxCloseDescriptor(m_backup);
    AfxCloseDescriptor(m_record);
    AfxCloseDescriptor(m_folder);
    m_name.clear();
}

namespace {

bool ReadRecord(int fd, CBackupRecord& record)
{
    char text[8192];
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 && AfxParseBackupRecord(std::string(text, static_cast<size_t>(got)), record) && record.path.front() == '/';
}

// The names of the records in the folder.
std::vector<std::string> RecordNames(int folder)
{
    std::vector<std::string> names;
    const int listing = ::dup(folder);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    ::rewinddir(dir);
    const size_t suffix = std::strlen(kRecordSuffix);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kRecordSuffix) == 0)
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// The file a record belongs to, opened for writing back and locked, when it is still that
// file; -1 otherwise, with why in error (none when another process holds it: left for later).
int OpenRecordedFile(const CBackupRecord& record, CFileFailure& error)
{
    const CFileFailure changed{CFailureCause::changedByAnotherProgram};
    const int folder = AfxOpenFolder(record.path);
    if (folder < 0) {
        error = CFileFailure::OfSystem(ENOENT);
        return -1;
    }
    const std::string leaf = record.path.substr(record.path.rfind('/') + 1);
    const int fd = ::openat(folder, leaf.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int failure = errno;
    ::close(folder);
    if (fd < 0) {
        error = failure == ENOENT || failure == ENOTDIR ? CFileFailure::OfSystem(ENOENT)
                : failure == ELOOP                      ? changed
                                                        : CFileFailure::OfSystem(failure);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || AfxIdentityOf(info) != record.identity) {
        ::close(fd);
        error = changed;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        error = CFileFailure{};
        return -1;
    }
    const CChangeStamp now = AfxChangeStampOf(info);
    if (now.length != record.length || (!record.writing && now != record.stamp)) {
        ::close(fd);
        error = changed;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::vector<CInterruptedRewrite> AfxUndoInterruptedRewrites(const std::string& tag, bool dryRun)
{
    std::vector<CInterruptedRewrite> told;
    const BackupPlace place = BackupPlaceOf(tag);
    if (place.folder.empty())
        return told;
    // Only a folder that passes as private is looked into, and it is never made here.
    const int folder = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (folder < 0)
        return told;
    if (::fstat(folder, &info) != 0 || PrivacyRefusal(info).Failed()) {
        ::close(folder);
        return told;
    }
    bool removed = false;
    for (const std::string& recordName : RecordNames(folder)) {
        const int recordFd = ::openat(folder, recordName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (recordFd < 0)
            continue;
        CBackupRecord record;
        const std::string name = recordName.substr(0, recordName.size() - std::strlen(kRecordSuffix));
        const auto removeBoth = [&] {
            ::unlinkat(folder, name.c_str(), 0);
            ::unlinkat(folder, recordName.c_str(), 0);
            removed = true;
        };
        // A record whose writer lives is locked; anything that is not a record of ours is left alone.
        if (::fstat(recordFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            ::flock(recordFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(recordFd);
            continue;
        }
        if (info.st_size == 0) {
            // Killed before its record was first written: its backup has nothing in it yet.
            struct stat backupInfo {};
            if (!dryRun && (::fstatat(folder, name.c_str(), &backupInfo, AT_SYMLINK_NOFOLLOW) != 0 ||
                            (S_ISREG(backupInfo.st_mode) && backupInfo.st_size == 0)))
                removeBoth();
            ::close(recordFd);
            continue;
        }
        if (!ReadRecord(recordFd, record)) {
            ::close(recordFd);
            continue;
        }
        const int backup = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat backupInfo {};
        const bool whole = backup >= 0 && ::fstat(backup, &backupInfo) == 0 && S_ISREG(backupInfo.st_mode) &&
                           static_cast<unsigned long long>(backupInfo.st_size) == record.length;
        CInterruptedRewrite note;
        note.strFile = record.path;
        note.strBackup = place.folder + "/" + name;
        if (!record.complete || backup < 0) {
            // Killed while copying (the file was not touched yet), or after its backup was
            // removed (the rewrite was over): nothing to give back.
            if (!dryRun)
                removeBoth();
        } else {
            CFileFailure why;
            const int file = whole ? OpenRecordedFile(record, why) : -1;
            if (!whole)
                why = CFileFailure::OfSystem(EIO);
            if (file >= 0) {
                note.action = dryRun ? CInterruptedRewrite::wouldRestore : CInterruptedRewrite::restored;
                if (!dryRun && (!AfxCopyRange(backup, 0, file, 0, record.length) ||
                                ::ftruncate(file, static_cast<off_t>(record.length)) != 0 || ::fsync(file) != 0)) {
                    note.action = CInterruptedRewrite::kept;
                    note.failure = CFileFailure::OfSystem(errno);
                }
                ::close(file);
                if (note.action == CInterruptedRewrite::restored)
                    removeBoth();
                told.push_back(note);
            } else if (why.Failed()) {
                note.action = CInterruptedRewrite::kept;
                note.failure = why;
                told.push_back(note);
            }
        }
        if (backup >= 0)
            ::close(backup);
        ::close(recordFd);
    }
    // Only removals need making durable; a run that found nothing to undo waits on no disk.
    if (removed)
        AfxFlushFolder(folder);
    ::close(folder);
    return told;
}
