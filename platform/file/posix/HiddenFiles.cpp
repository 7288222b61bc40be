#include "HiddenFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSteps.h"

namespace {

constexpr std::size_t kRandomPart = 6;

// The hidden names in the folder, by everything but their random part.
std::multimap<std::string, std::string> ReadHiddenNames(int folder, const std::string& tag)
{
    std::multimap<std::string, std::string> names;
    const int listing = ::dup(folder);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    ::rewinddir(dir);
    const std::string mark = "." + tag + "-";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 1 + mark.size() + kRandomPart && name[0] == '.' && name.find(mark) != std::string::npos)
            names.emplace(name.substr(0, name.size() - kRandomPart), name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

std::vector<std::string> CHiddenFileIndex::Take(AfxFileHandle folder, const std::string& prefix)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return {};
    const CFileIdentity key = AfxIdentityOf(info);
    auto known = m_folders.find(key);
    if (known == m_folders.end())
        known = m_folders.emplace(key, ReadHiddenNames(folder, m_tag)).first;
    std::vector<std::string> names;
    const auto [first, last] = known->second.equal_range(prefix);
    for (auto at = first; at != last; ++at)
        names.push_back(at->second);
    known->second.erase(first, last);
    return names;
}

std::string AfxHiddenPrefix(const std::string& leaf, const std::string& tag, std::uint64_t original)
{
    // Keeps the hidden name within NAME_MAX whatever the original's name is.
    return "." + leaf.substr(0, 200) + "." + tag + "-" + (original ? std::to_string(original) : std::string("new")) + "-";
}

std::vector<std::string> AfxRemoveLeftovers(AfxFileHandle folder, const std::string& folderPath, const std::string& tag,
                                            const std::string& prefix, std::uint64_t length, CHiddenFileIndex* index)
{
    // Whoever writes a hidden file for this original holds the original's lock, as the caller
    // does now, and keeps the hidden file locked: one that is free is left over.
    std::vector<std::string> stuck;
    CHiddenFileIndex once(tag);
    for (const std::string& name : (index ? index : &once)->Take(folder, prefix)) {
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= length &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(folder, name.c_str(), 0) != 0) {
            // An append-only folder, say: the copy at least gives its space back.
            if (const int writable = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); writable >= 0) {
                struct stat same {};
                if (::fstat(writable, &same) == 0 && same.st_dev == info.st_dev && same.st_ino == info.st_ino)
                    [[maybe_unused]] const int emptied = ::ftruncate(writable, 0);
                ::close(writable);
            }
            stuck.push_back(folderPath + name);
        }
        ::close(fd);
    }
    return stuck;
}
