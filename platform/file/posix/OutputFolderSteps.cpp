#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileSteps.h"
#include "FullPath.h"
#include "SystemSteps.h"

// Opens a folder once, and its entries are inspected relative to that descriptor so the path is
// looked up only here.
CFileHandle AfxOpenHeldFolder(const std::string& path, std::string& resolved, long& error)
{
    CFileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) {
        error = errno;
        return folder;
    }
    // Only named: every entry is reached through the descriptor.
    resolved = AfxFullPath(path.c_str()).str();
    // The resolved path always ends in a slash so that a leaf can be appended: "/tmp" becomes
    // "/tmp/".
    if (resolved.empty() || resolved.back() != '/')
        resolved += '/';
    return folder;
}

CEntryKind AfxEntryKindAt(AfxFileHandle folder, const std::string&, const std::string& leaf, long& error)
{
    struct stat entry {};
    if (::fstatat(folder, leaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        // ENOENT means nothing is there; any other failure, EACCES for example, gives other, with
        // error set either way.
        return errno == ENOENT ? CEntryKind::none : CEntryKind::other;
    }
    if (S_ISREG(entry.st_mode))
        return CEntryKind::regularFile;
    if (S_ISLNK(entry.st_mode))
        return CEntryKind::symbolicLink;
    return S_ISDIR(entry.st_mode) ? CEntryKind::folder : CEntryKind::other;
}

bool AfxEntryIdentityAt(AfxFileHandle folder, const std::string&, const std::string& leaf, CFileIdentity& identity)
{
    struct stat entry {};
    // Flags of 0 follow a symbolic link, so the identity is that of the file the link leads to.
    if (::fstatat(folder, leaf.c_str(), &entry, 0) != 0)
        return false;
    identity = AfxIdentityOf(entry);
    return true;
}
