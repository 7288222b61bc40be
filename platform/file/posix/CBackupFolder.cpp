/*
 * Carries out the POSIX side of the private backup folder: finding where it belongs, opening or
 * making it 0700, and making, naming, locking and reading the records and backups in it. Entries
 * are reached relative to the held folder descriptor, mostly opened without following links. A
 * record's writer holds it with an exclusive flock while it lives, so a record whose lock can be
 * taken counts as abandoned. Records are written and flushed while nameless or under a draft name,
 * and only then take their name exclusively.
 */
#include "CBackupFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BackupRecord.h"
#include "CException.h"
#include "FileSteps.h"
#include "FullPath.h"
#include "SystemSteps.h"

namespace {

constexpr const char* kRecordSuffix = kBackupRecordSuffix;

// Where backups go: $XDG_CACHE_HOME/TAG or else ~/.cache/TAG. Both empty when neither is known.
}  // namespace

// Takes an absolute XDG_CACHE_HOME, else an absolute HOME, else the effective user's home from the
// password database. Trailing slashes go: "/x/.cache//" gives folder "/x/.cache/TAG", while cache
// "/" gives folder "/TAG".
CBackupPlace AfxBackupPlaceOf(const std::string& tag)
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
            return CBackupPlace{};
        cache = std::string(home) + "/.cache";
    }
    while (cache.size() > 1 && cache.back() == '/')
        cache.pop_back();
    return CBackupPlace{cache, (cache == "/" ? "" : cache) + "/" + tag};
}

namespace {

// None when a folder's status makes it a private backup folder, else why not.
CFileFailure PrivacyRefusal(const struct stat& info)
{
    // Checked in order, the first refusal winning: a link, a non-folder, an owner other than the
    // effective user, then write access for group or others; mode 0755 passes, 0775 is refused as
    // shared.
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

// The refusal for a failure to make a file in the folder.
CFileFailure MakeFailure(int error, int folder)
{
    struct statvfs space {};
    // ENOSPC with no inodes left for the caller becomes noFreeInodes; a file system reporting zero
    // inodes in all (f_files 0) keeps the plain error.
    if (error == ENOSPC && ::fstatvfs(folder, &space) == 0 && space.f_favail == 0 && space.f_files != 0)
        return CFileFailure{CFailureCause::noFreeInodes};
    return CFileFailure::OfSystem(error);
}

}  // namespace

AfxFileHandle AfxOpenBackupFolderAt(const CBackupPlace& place, CFileFailure& why, CFoldersMade& made)
{
    made = CFoldersMade{};
    const std::string tag = AfxFileNameOf(place.folder);
    CFileHandle cache(::open(place.cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The cache is made only when missing, and its parents are never made; EEXIST means it
    // appeared meanwhile, so it is simply opened again.
    if (!cache.IsOpen() && errno == ENOENT) {
        made.cache = ::mkdir(place.cache.c_str(), 0700) == 0;
        if (!made.cache && errno != EEXIST) {
            why = CFileFailure::OfSystem(errno);
            return -1;
        }
        cache.Reset(::open(place.cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!cache.IsOpen()) {
        why = CFileFailure::OfSystem(errno);
        return -1;
    }
    // Made relative to the held cache descriptor; an existing folder is accepted here and checked
    // below.
    made.folder = ::mkdirat(cache.Get(), tag.c_str(), 0700) == 0;
    if (!made.folder && errno != EEXIST) {
        why = CFileFailure::OfSystem(errno);
        return -1;
    }
    CFileHandle folder(::openat(cache.Get(), tag.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    why = CFileFailure::OfSystem(folder.IsOpen() ? 0 : errno);
    // When the open failed, the entry's own status is looked at without following links, so a link
    // or a non-folder is reported as such instead of the open's errno.
    struct stat info {};
    if (!folder.IsOpen() ? ::fstatat(cache.Get(), tag.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 : ::fstat(folder.Get(), &info) == 0)
        if (const CFileFailure privacy = PrivacyRefusal(info); privacy.Failed())
            why = privacy;
    cache.Reset();
    // AT_EACCESS checks with the effective ids, for both adding entries and searching the folder.
    if (!why.Failed() && ::faccessat(folder.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        why = CFileFailure::OfSystem(errno);
    if (why.Failed())
        return -1;
    // The caller owns the returned descriptor; every -1 comes with why set.
    return folder.Release();
}

CFileFailure AfxCheckBackupFolderAt(const CBackupPlace& place)
{
    struct stat info {};
    // lstat, so a link in the folder's place is refused with ELOOP.
    if (::lstat(place.folder.c_str(), &info) == 0) {
        if (const CFileFailure why = PrivacyRefusal(info); why.Failed())
            return why;
        if (::faccessat(AT_FDCWD, place.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return CFileFailure::OfSystem(errno);
        return CFileFailure{};
    }
    if (errno != ENOENT)
        return CFileFailure::OfSystem(errno);
    // The nearest of the cache and its parent that exists must let a folder be made in it;
    // AfxOpenBackupFolder makes the missing ones below it.
    const std::string candidates[] = {place.cache, place.cache.substr(0, place.cache.rfind('/') + 1)};
    // For cache "/x/.cache" the places are "/x/.cache" then "/x/"; the first that exists decides,
    // and the check fails with ENOENT when neither does.
    for (const std::string& candidate : candidates) {
        if (::stat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return CFileFailure::OfSystem(errno);
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return CFileFailure::OfSystem(ENOTDIR);
        if (::faccessat(AT_FDCWD, candidate.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return CFileFailure::OfSystem(errno);
        return CFileFailure{};
    }
    return CFileFailure::OfSystem(ENOENT);
}

CFileHandle AfxOpenPrivateFolder(const std::string& path)
{
    // The status comes from the open descriptor, so it is that of the folder actually held; any
    // refusal returns a handle that is not open.
    CFileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.IsOpen() || ::fstat(folder.Get(), &info) != 0 || PrivacyRefusal(info).Failed())
        return CFileHandle();
    return folder;
}

std::vector<std::string> AfxBackupNamesEndingIn(AfxFileHandle folder, const std::string&, const char* ending)
{
    std::vector<std::string> names;
    // Names must be longer than the suffix: with ".record", "a.record" is listed but ".record"
    // alone is not.
    const size_t suffix = std::strlen(ending);
    for (const std::string& name : AfxNamesIn(folder))
        if (name.size() > suffix && name.compare(name.size() - suffix, suffix, ending) == 0)
            names.push_back(name);
    return names;
}

CFileHandle AfxOpenAbandonedRecord(AfxFileHandle folder, const std::string&, const std::string& name, std::uint64_t& length)
{
    CFileHandle record(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    // A live writer holds its record locked.
    if (!record.IsOpen() || ::fstat(record.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        ::flock(record.Get(), LOCK_EX | LOCK_NB) != 0)
        return CFileHandle();
    // The exclusive flock taken above stays with the returned descriptor, so another run's attempt
    // to take this record fails while it is in use.
    length = static_cast<std::uint64_t>(info.st_size);
    return record;
}

bool AfxReadRecordText(AfxFileHandle record, std::string& text)
{
    char buffer[8192];
    // Reads from offset 0 whatever the descriptor's position, at most 8191 bytes; an empty file or
    // a read error gives false.
    const ssize_t got = ::pread(record, buffer, sizeof buffer - 1, 0);
    if (got <= 0)
        return false;
    text.assign(buffer, static_cast<size_t>(got));
    return true;
}

bool AfxIsRecordedPath(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

CFileHandle AfxOpenBackupEntry(AfxFileHandle folder, const std::string&, const std::string& name)
{
    // O_NOFOLLOW refuses a link in the backup's place; O_NONBLOCK keeps a FIFO from blocking the
    // open.
    return CFileHandle(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

namespace {

// A name prefix + six random characters + suffix for the file open at fd, taken only where no
// file has it: linked from /proc's view of the descriptor (linkat through the descriptor itself
// needs a privilege), or else the draft renamed. The name goes into name.
bool NameRecord(int folder, int fd, const std::string& draft, const std::string& prefix, std::string& name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // Up to 100 names, each from fresh random bytes; only EEXIST leads to another try, other
    // errors end with their errno, and running out ends with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return false;
        name = prefix;
        // Each byte picks one of the 62 letters: byte 200 gives 200 % 62 = 14, the letter 'O'.
        for (const unsigned char byte : random)
            name += kLetters[byte % (sizeof kLetters - 1)];
        name += kRecordSuffix;
        // Neither way replaces an existing name: both fail with EEXIST when it is taken.
        int named = draft.empty() ? ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW)
                                  : ::renameat2(folder, draft.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
        // A file system that renames only over what is there still makes links exclusively.
        if (named != 0 && !draft.empty() && errno == EINVAL && (named = ::linkat(folder, draft.c_str(), folder, name.c_str(), 0)) == 0)
            ::unlinkat(folder, draft.c_str(), 0);
        if (named == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

CFileHandle AfxCreateBackupRecord(AfxFileHandle folder, const std::string&, const std::string& prefix, const std::string& text,
                                  std::string& name)
{
    // A file without a name, where the file system makes one; a draft under a name of its own
    // elsewhere.
    std::string draft;
    CFileHandle record(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!record.IsOpen()) {
        // Only the errors saying O_TMPFILE is not supported lead to a draft; any other failure
        // returns the handle not open.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return record;
        record.Reset(AfxCreateUnique(folder, prefix, kBackupDraftSuffix, draft));
        if (!record.IsOpen())
            return record;
    }
    ::flock(record.Get(), LOCK_EX | LOCK_NB);
    // The text is written and fsynced before naming, so a record found under its name is whole;
    // the flock marks its writer alive.
    bool named = AfxWriteAllAt(record.Get(), text.data(), text.size(), 0) && ::fsync(record.Get()) == 0 &&
                 NameRecord(folder, record.Get(), draft, prefix, name);
    // Where /proc is not there to link from, the file is given a draft's name after all.
    if (!named && draft.empty() && errno == ENOENT) {
        // ENOENT here is taken as /proc being absent: the nameless file is dropped with unnamed,
        // and the text is written again into a draft.
        CFileHandle unnamed = std::move(record);
        record.Reset(AfxCreateUnique(folder, prefix, kBackupDraftSuffix, draft));
        if (!record.IsOpen())
            return record;
        ::flock(record.Get(), LOCK_EX | LOCK_NB);
        named = AfxWriteAllAt(record.Get(), text.data(), text.size(), 0) && ::fsync(record.Get()) == 0 &&
                NameRecord(folder, record.Get(), draft, prefix, name);
    }
    if (!named) {
        // errno is kept across removing the draft, so the caller sees why naming failed rather
        // than the cleanup's result.
        const int failure = errno;
        if (!draft.empty())
            ::unlinkat(folder, draft.c_str(), 0);
        errno = failure;
        return CFileHandle();
    }
    return record;
}

CFileHandle AfxCreateBackupEntry(AfxFileHandle folder, const std::string&, const std::string& name)
{
    // O_EXCL fails with EEXIST when anything, a link included, already has the name.
    return CFileHandle(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

CFileFailure AfxBackupCreateFailure(AfxFileHandle folder, long error)
{
    return MakeFailure(static_cast<int>(error), folder);
}

CFileHandle AfxOpenForWriteBack(const std::string& path, CFileFailure& failure)
{
    // A parent folder that cannot be opened is reported as the file not being found.
    const CFileHandle folder(AfxOpenFolder(path));
    if (!folder.IsOpen()) {
        failure = CFileFailure::OfSystem(ENOENT);
        return CFileHandle();
    }
    // O_NONBLOCK avoids hanging on a FIFO, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    CFileHandle file(::openat(folder.Get(), AfxFileNameOf(path).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen()) {
        const int error = errno;
        // A link where the file was is another file in its place.
        failure = error == ENOENT || error == ENOTDIR ? CFileFailure::OfSystem(ENOENT)
                  : error == ELOOP                    ? CFileFailure{CFailureCause::changedByAnotherProgram}
                                                      : CFileFailure::OfSystem(error);
        return file;
    }
    // A lock held elsewhere gives an empty failure and no handle: held by another process, left
    // for later.
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
        failure = CFileFailure{};
        return CFileHandle();
    }
    ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
    // Blocking is restored so the write-back's reads and writes wait normally.
    return file;
}
