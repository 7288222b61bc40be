#pragma once
// Everything about the entries under a folder that a run might change, links not followed,
// for tests that must show a run left a tree exactly as it was.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "TestFiles.h"

struct EntryState {
    Bytes bytes;
    std::string link;
    ino_t inode = 0;
    nlink_t links = 0;
    mode_t mode = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const EntryState&) const = default;
};

inline EntryState StateOfEntry(const std::filesystem::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    EntryState state{{}, {}, info.st_ino, info.st_nlink, info.st_mode,
                     info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec};
    if (S_ISREG(info.st_mode) && (info.st_mode & 0444))
        state.bytes = ReadBytes(path);
    if (S_ISLNK(info.st_mode))
        state.link = std::filesystem::read_symlink(path);
    return state;
}

// The folder itself and everything under it, by path.
inline std::map<std::string, EntryState> TreeState(const std::string& root)
{
    std::map<std::string, EntryState> tree{{root, StateOfEntry(root)}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        tree[entry.path()] = StateOfEntry(entry.path());
    return tree;
}
