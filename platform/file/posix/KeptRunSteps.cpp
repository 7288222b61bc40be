/*
 * Steps for a kept run, each taken through an open folder descriptor so that no path is looked up
 * again: making and checking a private run folder, listing, linking, inspecting and removing its
 * entries, reading free space, writing record files and locking them. CBackgroundWork keeps at
 * most one thread per object: Start joins any earlier thread before starting the next, and Wait
 * joins it and frees its record.
 */
#include "KeptRunSteps.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "BackupRecord.h"
#include "FileSteps.h"
#include "SystemSteps.h"

CFileHandle AfxMakeRunFolder(AfxFileHandle folder, const std::string& prefix, std::string& name)
{
    // There are 62 letters, so each random byte modulo 62 picks one and six bytes make the random
    // part of the name.
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return CFileHandle();
        name = prefix;
        for (const unsigned char byte : random)
            name += kLetters[byte % (sizeof kLetters - 1)];
        if (::mkdirat(folder, name.c_str(), 0700) == 0)
            return AfxOpenRunFolder(folder, name);
        // Only a taken name (EEXIST) leads to another try; after 100 taken names in a row the call
        // ends with errno set to EEXIST.
        if (errno != EEXIST)
            return CFileHandle();
    }
    errno = EEXIST;
    return CFileHandle();
}

CFileHandle AfxOpenRunFolder(AfxFileHandle folder, const std::string& name)
{
    CFileHandle run(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!run.IsOpen() || ::fstat(run.Get(), &info) != 0)
        return CFileHandle();
    // A folder owned by another user, or with any group or other bit set (mode 0750, for example),
    // is refused with EACCES.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        errno = EACCES;
        return CFileHandle();
    }
    return run;
}

std::vector<std::string> AfxEntriesOf(AfxFileHandle folder)
{
    std::vector<std::string> names;
    for (std::string& name : AfxNamesIn(folder))
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    return names;
}

bool AfxLinkEntry(AfxFileHandle fromFolder, const std::string& from, AfxFileHandle toFolder, const std::string& to)
{
    return ::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0;
}

bool AfxLastFailureWasAcrossVolumes()
{
    return errno == EXDEV;
}

bool AfxEntryStatus(AfxFileHandle folder, const std::string& name, CFileIdentity& identity, CChangeStamp& stamp)
{
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a symbolic link report itself, so it fails the regular-file test.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    identity = AfxIdentityOf(info);
    stamp = AfxChangeStampOf(info);
    return true;
}

std::uint64_t AfxFreeBytesOf(AfxFileHandle folder)
{
    struct statvfs info {};
    if (::fstatvfs(folder, &info) != 0)
        return 0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; the result is 0
    // when fstatvfs fails.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void AfxRemoveEntries(AfxFileHandle folder, const std::vector<std::string>& names)
{
    // Unlinks run side by side and their failures are ignored, so a name that is already gone is
    // simply passed over.
    AfxSideBySide(names.size(), [&](std::size_t k) { ::unlinkat(folder, names[k].c_str(), 0); });
}

// The work lives in this record so that the pointer handed to pthread_create stays valid until the
// thread is joined.
struct CBackgroundWork::Thread {
    pthread_t thread;
    std::function<void()> work;
};

namespace {

void* TakeWork(void* argument)
{
    static_cast<std::function<void()>*>(argument)->operator()();
    return nullptr;
}

}  // namespace

void CBackgroundWork::Start(std::function<void()> work)
{
    Wait();
    auto* started = new Thread{pthread_t{}, std::move(work)};
    // The thread takes no signal, so that interrupts stay with the thread that runs the rewrites.
    sigset_t all, before;
    // A new thread inherits the creator's signal mask, so everything is blocked only around
    // pthread_create and the old mask is put back right after.
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const bool running = ::pthread_create(&started->thread, nullptr, TakeWork, &started->work) == 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (running) {
        m_thread = started;
        return;
    }
    // When no thread can be made, the work runs on the caller's thread before Start returns.
    started->work();
    delete started;
}

void CBackgroundWork::Wait()
{
    if (!m_thread)
        return;
    ::pthread_join(m_thread->thread, nullptr);
    delete m_thread;
    m_thread = nullptr;
}

bool AfxRemoveEmptyFolder(AfxFileHandle folder, const std::string& name)
{
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

std::vector<std::string> AfxCreateRecords(AfxFileHandle folder, const std::vector<std::pair<std::string, std::string>>& prefixAndText)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<std::string> names(prefixAndText.size());
    std::vector<CFileHandle> records(prefixAndText.size());
    std::vector<AfxFileHandle> written;
    std::vector<std::size_t> which;
    for (std::size_t k = 0; k < prefixAndText.size(); ++k) {
        // O_TMPFILE makes a file with no name in the folder; it gets a name only through linkat
        // below, after its content is on disk, so a record never shows up half-written.
        records[k].Reset(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        const std::string& text = prefixAndText[k].second;
        if (records[k].IsOpen() && AfxWriteAllAt(records[k].Get(), text.data(), text.size(), 0)) {
            written.push_back(records[k].Get());
            which.push_back(k);
        } else {
            records[k].Reset();
        }
    }
    // The folder, with what was named in it before, on disk with the records' content.
    written.push_back(folder);
    // There is one result per handle, in order, and the folder's is last; if the folder cannot be
    // flushed, every name comes back empty and errno holds that failure.
    const std::vector<long> failures = AfxFlushFileHandles(written);
    if (failures.back() != 0) {
        errno = static_cast<int>(failures.back());
        return names;
    }
    for (std::size_t at = 0; at < which.size(); ++at) {
        const std::size_t k = which[at];
        // failures[at] belongs to record which[at]; a record that did not reach the disk is left
        // unnamed here and goes to the fallback below.
        if (failures[at] != 0)
            continue;
        // Linking the descriptor's /proc entry with AT_SYMLINK_FOLLOW gives the unnamed file a
        // name in the folder.
        const std::string self = "/proc/self/fd/" + std::to_string(records[k].Get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            unsigned char random[6];
            if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
                break;
            std::string name = prefixAndText[k].first;
            for (const unsigned char byte : random)
                name += kLetters[byte % (sizeof kLetters - 1)];
            name += kBackupRecordSuffix;
            if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                names[k] = name;
                break;
            }
            // Any failure other than a taken name stops the tries and leaves the record for the
            // fallback.
            if (errno != EEXIST)
                break;
        }
    }
    // Where files cannot be made without a name, or named from /proc, one at a time as a backup's.
    for (std::size_t k = 0; k < prefixAndText.size(); ++k)
        if (names[k].empty()) {
            std::string name;
            // A record that cannot be made here either keeps an empty name, which tells the caller
            // which records are missing.
            if (AfxCreateBackupRecord(folder, "", prefixAndText[k].first, prefixAndText[k].second, name).IsOpen())
                names[k] = name;
        }
    return names;
}

bool AfxHoldRecord(AfxFileHandle record)
{
    // The lock is exclusive and taken without waiting, so the result is false when another open
    // descriptor already holds it.
    return ::flock(record, LOCK_EX | LOCK_NB) == 0;
}
