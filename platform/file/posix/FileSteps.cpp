/*
 * Carries out the POSIX steps that the file classes rely on: closing descriptors, flushing many
 * files at once, copying byte ranges, making uniquely named files, reading identities and change
 * stamps, and mapping platform errors to errno values. AfxSideBySide runs a step for each index on
 * the calling thread plus up to 31 helper threads, which share an atomic counter.
 * AfxFlushFileHandles and CFile::CloseAll are built on it. AfxCopyRange falls back to
 * AfxWriteAllAt when the kernel cannot copy. A failing call leaves errno set, and
 * AfxLastSystemError and AfxLastFailureWasNameTaken read it, so they must be called before
 * anything else changes it.
 */
#include "FileSteps.h"

#include "FileHandle.h"
#include "SystemSteps.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <cerrno>
#include <functional>
#include <vector>

void AfxCloseDescriptor(int& fd)
{
    // A negative descriptor counts as already closed, and the -1 written afterwards makes a second
    // call do nothing.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void AfxCloseFileHandle(AfxFileHandle& handle)
{
    AfxCloseDescriptor(handle);
}

long AfxCloseFileHandleReporting(AfxFileHandle& handle)
{
    // Answers 0 for an already closed handle or a clean close, and otherwise the errno that close
    // set.
    if (handle < 0)
        return 0;
    // The handle is marked closed before close runs, so even a failed close is never repeated on a
    // descriptor number that may have been reused.
    const int fd = std::exchange(handle, -1);
    // The descriptor is gone even when close reports EINTR; that is no failure of the file.
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

namespace {

// At most this many calls wait side by side: enough that one flush of the disk's cache serves
// dozens of files, few enough that starting the threads costs little next to one flush.
constexpr std::size_t kSideBySide = 32;

// The caller's stack owns this, and so do the step function it points to. That is sound only
// because AfxSideBySide joins every helper before it returns.
struct SideBySideWork {
    std::size_t count;
    const std::function<void(std::size_t)>* step;
    std::atomic<std::size_t> next{0};
};

void* TakeSteps(void* argument)
{
    auto& work = *static_cast<SideBySideWork*>(argument);
    // fetch_add gives each index to exactly one thread. Once the counter passes count, every
    // thread leaves its loop, however many there are.
    for (std::size_t k; (k = work.next.fetch_add(1)) < work.count;)
        (*work.step)(k);
    return nullptr;
}

}  // namespace

// For a count of 0 or 1 no thread is started, and the calling thread runs the single step, or
// none, by itself.
void AfxSideBySide(std::size_t count, const std::function<void(std::size_t)>& step)
{
    SideBySideWork work{count, &step};
    // The helpers take no signal, so that interrupts stay with the thread that runs the rewrite.
    pthread_t helpers[kSideBySide - 1];
    std::size_t started = 0;
    if (count > 1) {
        sigset_t all, before;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        pthread_attr_t attributes;
        const bool sized = ::pthread_attr_init(&attributes) == 0;
        if (sized)
            ::pthread_attr_setstacksize(&attributes, std::size_t{64} << 10);
        // Where the system gives no more threads, those there are, this one among them, do it all.
        const std::size_t wanted = std::min(count, kSideBySide) - 1;
        // The loop stops at the first pthread_create failure. Fewer helpers slow the work but
        // never skip a step.
        while (started < wanted && ::pthread_create(&helpers[started], sized ? &attributes : nullptr, TakeSteps, &work) == 0)
            ++started;
        if (sized)
            ::pthread_attr_destroy(&attributes);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    // The calling thread takes indices too, so every step runs even when no helper could be
    // started.
    TakeSteps(&work);
    for (std::size_t k = 0; k < started; ++k)
        ::pthread_join(helpers[k], nullptr);
}

std::vector<long> AfxFlushFileHandles(const std::vector<int>& fds)
{
    // Each flush waits on the disk by itself; waiting side by side, they let the kernel serve
    // the flushes that arrive together with one flush of the disk's cache.
    std::vector<long> failures(fds.size(), 0);
    // Each slot of failures is written by the one thread that took its index, so no lock is
    // needed. A negative descriptor gives EBADF without a call to fsync.
    AfxSideBySide(fds.size(), [&](std::size_t k) { failures[k] = fds[k] < 0 ? EBADF : ::fsync(fds[k]) == 0 ? 0 : errno; });
    return failures;
}

long AfxLastSystemError()
{
    return errno;
}

bool AfxEndFileDurably(AfxFileHandle handle, std::uint64_t length)
{
    // Cuts the file to length, then flushes data and metadata. Either failure answers false with
    // errno from the call that failed.
    return ::ftruncate(handle, static_cast<off_t>(length)) == 0 && ::fsync(handle) == 0;
}

bool AfxChangeStampOfHandle(AfxFileHandle handle, CChangeStamp& stamp)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return false;
    stamp = AfxChangeStampOf(info);
    return true;
}

bool AfxIdentityOfHandle(AfxFileHandle handle, CFileIdentity& identity)
{
    struct stat info {};
    if (::fstat(handle, &info) != 0)
        return false;
    identity = AfxIdentityOf(info);
    return true;
}

bool AfxIdentityOfEntryIn(AfxFileHandle folder, const std::string&, const std::string& name, CFileIdentity& identity)
{
    struct stat info {};
    // The second argument is unused. AT_SYMLINK_NOFOLLOW makes a link report its own identity, not
    // its target's.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    identity = AfxIdentityOf(info);
    return true;
}

bool AfxWriteAllAt(int fd, const void* buffer, std::size_t count, std::uint64_t at)
{
    const auto* in = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t put = ::pwrite(fd, in, count, static_cast<off_t>(at));
        // A signal before anything was written is retried. A write that moved zero bytes is turned
        // into ENOSPC so the loop cannot spin forever.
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

bool AfxCopyRange(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t length)
{
    // copy_file_range advances in and out itself, so each pass asks only for what is still
    // missing, end - in.
    auto in = static_cast<loff_t>(fromAt), out = static_cast<loff_t>(toAt);
    const auto end = static_cast<loff_t>(fromAt + length);
    while (in < end) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(end - in), 0);
        if (copied > 0)
            continue;
        if (copied == 0) {
            // A read of zero bytes before end means the source is shorter than fromAt + length.
            errno = EIO;  // The source ended before its length.
            return false;
        }
        if (errno == EINTR)
            continue;
        // Only these four errors mean the kernel cannot copy between these two files. Any other
        // error is a real failure and is returned as is.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        // Across file systems, or where the kernel cannot: through a buffer of our own.
        std::vector<char> buffer(std::size_t{1} << 16);
        while (in < end) {
            const auto want = static_cast<size_t>(std::min<loff_t>(end - in, static_cast<loff_t>(buffer.size())));
            const ssize_t got = ::pread(from, buffer.data(), want, in);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got == 0)
                    errno = EIO;
                return false;
            }
            if (!AfxWriteAllAt(to, buffer.data(), static_cast<std::size_t>(got), static_cast<std::uint64_t>(out)))
                return false;
            in += got;
            out += got;
        }
    }
    return true;
}

int AfxCreateUnique(int folder, const std::string& prefix, const std::string& suffix, std::string& name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The name is the prefix, six random characters from the 62 letters and digits, then the
    // suffix. O_EXCL ensures an existing file is never opened, and after 100 names that are all
    // taken the call fails with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        // A short or failed getrandom answers -1 without trying any name.
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        name = prefix;
        for (const unsigned char byte : random)
            name += kLetters[byte % (sizeof kLetters - 1)];
        name += suffix;
        const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Any error other than EEXIST, such as EACCES, ends the attempts at once with that errno.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

std::vector<std::string> AfxNamesIn(int folder)
{
    std::vector<std::string> names;
    // The listing works on a duplicate so that closedir cannot close the caller's folder. The
    // duplicate shares its read position with the original, which is why rewinddir starts the
    // listing from the top.
    const int listing = ::dup(folder);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        CFileHandle unread(listing);
        return names;
    }
    ::rewinddir(dir);
    // The list includes "." and "..", since readdir returns them.
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

void AfxFlushFolder(int folder)
{
    if (folder >= 0)
        ::fsync(folder);
}

int AfxOpenFolder(const std::string& path)
{
    // Keeps the trailing slash: "a/b.txt" opens "a/", "/x" opens "/", and a bare "b.txt" gives an
    // empty part, which opens ".".
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

CChangeStamp AfxChangeStampOf(const struct stat& info)
{
    // The stamp combines the size with the inode change time, to the nanosecond.
    return CChangeStamp{static_cast<std::uint64_t>(info.st_size), info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

CFileIdentity AfxIdentityOf(const struct stat& info)
{
    // Device and inode number together name one file on the machine, whatever names point to it.
    return CFileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

CFileStatus AfxStatusOf(const struct stat& info)
{
    CFileStatus status;
    status.identity = AfxIdentityOf(info);
    status.links = static_cast<std::uint64_t>(info.st_nlink);
    status.mode = static_cast<unsigned>(info.st_mode);
    status.owner = static_cast<unsigned>(info.st_uid);
    status.group = static_cast<unsigned>(info.st_gid);
    status.stamp = AfxChangeStampOf(info);
    return status;
}

bool AfxGetFileIdentity(const char* path, CFileIdentity& identity)
{
    struct stat info {};
    if (::stat(path, &info) != 0)
        return false;
    identity = AfxIdentityOf(info);
    return true;
}

bool AfxIsRegularFile(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

long AfxCheckFolder(const char* path)
{
    struct stat info {};
    if (::stat(path, &info) != 0)
        return errno;
    // stat follows links, so a link to a folder passes. Any other kind of file gives ENOTDIR.
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

bool AfxCopyFromStart(AfxFileHandle from, AfxFileHandle to, std::uint64_t length)
{
    return AfxCopyRange(from, 0, to, 0, length);
}

bool AfxSetFileLength(AfxFileHandle file, std::uint64_t length)
{
    return ::ftruncate(file, static_cast<off_t>(length)) == 0;
}

// Only starts writeback of the range; it neither waits for it nor reports errors.
void AfxStartWriteOut(AfxFileHandle file, std::uint64_t at, std::uint64_t count)
{
    ::sync_file_range(file, static_cast<off_t>(at), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

bool AfxFlushFile(AfxFileHandle file)
{
    return ::fsync(file) == 0;
}

bool AfxFlushFileData(AfxFileHandle file)
{
    // fdatasync flushes the data and whatever is needed to read it back, such as the size, but not
    // timestamps.
    return ::fdatasync(file) == 0;
}

void AfxFlushFolderEntries(AfxFileHandle folder, const std::string&)
{
    AfxFlushFolder(folder);
}

void AfxFlushEntryOfFolder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // Examples: "a/b" gives "a", "/b" gives "/", and "b" gives ".".
    const std::string above = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    CFileHandle folder(::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    AfxFlushFolder(folder.Get());
}

long AfxInvalidHandleError()
{
    return EBADF;
}

long AfxReadOnlyError()
{
    return EROFS;
}

long AfxShortBackupError()
{
    return EIO;
}

bool AfxLastFailureWasNameTaken()
{
    // Meaningful only straight after the failing call, while errno is still its own.
    return errno == EEXIST;
}

bool AfxRemoveEntry(AfxFileHandle folder, const std::string& name, AfxFileHandle)
{
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

bool AfxRemoveHiddenFile(AfxFileHandle folder, const std::string&, const std::string& name, AfxFileHandle file)
{
    // The path argument is ignored; the entry is removed by its name within folder.
    return AfxRemoveEntry(folder, name, file);
}

namespace {

// What call answers, a count of bytes, goes into done; a call a signal interrupted is made again.
template <class Call>
bool Transferred(Call call, UINT& done)
{
    for (;;) {
        // A read or write may move fewer bytes than asked, so done gets the real count. A read
        // gives 0 at end of file.
        const ssize_t moved = call();
        if (moved >= 0) {
            done = static_cast<UINT>(moved);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

bool AfxReadSome(AfxFileHandle file, void* buffer, UINT count, UINT& got)
{
    return Transferred([&] { return ::read(file, buffer, count); }, got);
}

bool AfxWriteSome(AfxFileHandle file, const void* buffer, UINT count, UINT& put)
{
    return Transferred([&] { return ::write(file, buffer, count); }, put);
}

long AfxDiskFullError()
{
    return ENOSPC;
}
