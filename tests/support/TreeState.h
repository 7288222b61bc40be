/*
 * Snapshots a folder tree so that a test can compare one snapshot from before a run with one from
 * after it. TreeState maps the root and each path under it to an EntryState, and two snapshots
 * compare through the map's ==, which uses each EntryState's defaulted ==. An entry's state holds
 * its contents or link target, its identity (inode or file index), its link count, its mode or
 * attributes, and its write and change times. A rewrite, a chmod, a new hard link or a replaced
 * file therefore all show as a difference.
 */
#pragma once
// Everything about the entries under a folder that a run might change, links not followed,
// for tests that must show a run left a tree exactly as it was.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestFiles.h"

// The names in a folder, sorted; none when it does not exist.
inline std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // With the error_code overload, a missing or unreadable folder ends the loop at once instead
    // of throwing.
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting is what lets two listings of the same folder
    // compare equal.
    std::sort(names.begin(), names.end());
    return names;
}

#ifdef _WIN32
#include <windows.h>

#include "WindowsText.h"

// On Windows: the file index, link count, attributes, and last-write and change times.
struct EntryState {
    Bytes bytes;
    std::string link;
    std::uint64_t index = 0;
    DWORD links = 0;
    DWORD attributes = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const EntryState&) const = default;
};

inline EntryState StateOfEntry(const std::filesystem::path& path)
{
    EntryState state;
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return state;
    BY_HANDLE_FILE_INFORMATION info {};
    FILE_BASIC_INFO basic {};
    if (::GetFileInformationByHandle(handle, &info)) {
        // The two 32-bit halves make one 64-bit identity: a high half of 1 and a low half of 2
        // give 0x100000002.
        state.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        state.links = info.nNumberOfLinks;
        state.attributes = info.dwFileAttributes;
    }
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        state.modified = basic.LastWriteTime.QuadPart;
        state.changed = basic.ChangeTime.QuadPart;
    }
    ::CloseHandle(handle);
    if (state.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        std::error_code ignored;
        state.link = Utf8(std::filesystem::read_symlink(path, ignored).wstring());
    } else if (!(state.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        state.bytes = ReadBytes(path.string());
    }
    return state;
}
#else
#include <sys/stat.h>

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
    // Times become nanoseconds, so 2 s and 5 ns give 2000000005. The change time moves on a chmod,
    // a chown or a new link even when the contents and modification time do not.
    EntryState state{{}, {}, info.st_ino, info.st_nlink, info.st_mode,
                     info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec};
    // Contents are read only for regular files with some read bit. A file of mode 0200 is compared
    // by its mode, times and identity, but not by its bytes.
    if (S_ISREG(info.st_mode) && (info.st_mode & 0444))
        state.bytes = ReadBytes(path);
    if (S_ISLNK(info.st_mode))
        state.link = std::filesystem::read_symlink(path);
    return state;
}

#endif

// The folder itself and everything under it, by path.
inline std::map<std::string, EntryState> TreeState(const std::string& root)
{
    // The root is entered itself because the iterator yields only what lies below it, so a change
    // to the root's own mode or times is caught too.
    std::map<std::string, EntryState> tree{{root, StateOfEntry(root)}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        tree[entry.path().string()] = StateOfEntry(entry.path());
    return tree;
}
