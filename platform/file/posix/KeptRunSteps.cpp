#include "KeptRunSteps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "FileSteps.h"

CFileHandle AfxMakeRunFolder(AfxFileHandle folder, const std::string& prefix, std::string& name)
{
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
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

bool AfxRemoveEmptyFolder(AfxFileHandle folder, const std::string& name)
{
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

bool AfxHoldRecord(AfxFileHandle record)
{
    return ::flock(record, LOCK_EX | LOCK_NB) == 0;
}
