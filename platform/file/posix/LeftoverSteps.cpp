/*
 * Steps for finding and clearing leftover files through a folder descriptor: list the dot-names,
 * open each without following links, read its identity, length and owner, try its lock without
 * waiting, and empty it. Owners are compared as numeric uids written as text.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <unistd.h>

#include "FileSteps.h"
#include "SystemSteps.h"

std::vector<std::string> AfxDotNamesIn(AfxFileHandle folder)
{
    std::vector<std::string> names;
    for (std::string& name : AfxNamesIn(folder))
        if (name[0] == '.')
            names.push_back(std::move(name));
    return names;
}

CFileHandle AfxOpenLeftover(AfxFileHandle folder, const std::string&, const std::string& name)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO under a dot-name, and O_NOFOLLOW refuses a
    // symbolic link.
    return CFileHandle(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

bool AfxRegularFileStatus(AfxFileHandle file, CFileIdentity& identity, std::uint64_t& length)
{
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    identity = AfxIdentityOf(info);
    length = static_cast<std::uint64_t>(info.st_size);
    return true;
}

std::string AfxOwnerOfHandle(AfxFileHandle file)
{
    struct stat info {};
    return ::fstat(file, &info) == 0 ? std::to_string(info.st_uid) : std::string();
}

std::vector<std::string> AfxRunningUserOwners()
{
    return {std::to_string(::geteuid())};
}

bool AfxHoldLeftover(AfxFileHandle file)
{
    return ::flock(file, LOCK_EX | LOCK_NB) == 0;
}

void AfxEmptyLeftover(AfxFileHandle folder, const std::string& name, AfxFileHandle, const CFileIdentity& identity)
{
    // Emptied through a name, so only while the name still leads to the file held.
    const CFileHandle writable(::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!writable.IsOpen())
        return;
    struct stat same {};
    // The name is opened again for writing, so the file is truncated only when the identity seen
    // through that name matches the one recorded when the file was held.
    if (::fstat(writable.Get(), &same) == 0 && AfxIdentityOf(same) == identity)
        [[maybe_unused]] const int emptied = ::ftruncate(writable.Get(), 0);
}
