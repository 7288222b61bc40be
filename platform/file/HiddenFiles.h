#pragma once
// The hidden files of replacements, ".NAME.TAG-INODE-XXXXXX" beside the file they replace:
// the original's inode (its file id on Windows) in the name ties a leftover to the one file
// whose rewrite made it. Leftovers of killed rewrites are found through the folder's
// descriptor (on Windows, in the folder held open) and removed only when they are provably a
// rewrite's of that file: unlocked (unshared), a regular file, no longer than the original, and
// owned by the user running or by the original's owner. A replacement is given the original's
// owner before its rename, so a killed rewrite's hidden file has one of the two; a file of
// anyone else's only looks like one, and is not ours to touch or to tell of.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FileHandle.h"
#include "FileStatus.h"

// The hidden files that rewrites left in folders, each folder read once: a batch over many
// files of one folder looks each file's leftovers up here instead of reading the folder again.
class CHiddenFileIndex {
public:
    // For the hidden files of rewrites made with this tag.
    explicit CHiddenFileIndex(std::string tag) : m_tag(std::move(tag)) {}

    // The names in the folder open at folder that start with prefix and end in six more
    // characters; each is given out once.
    std::vector<std::string> Take(AfxFileHandle folder, const std::string& prefix);

private:
    std::string m_tag;
    std::map<CFileIdentity, std::multimap<std::string, std::string>> m_folders;
};

// The start of every hidden name of a rewrite of the file named leaf whose inode is original
// (0 for a file that does not exist yet); six random characters follow it.
std::string AfxHiddenPrefix(const std::string& leaf, const std::string& tag, std::uint64_t original);

// Removes from the folder open at folder the hidden files with that prefix that no one holds
// locked and that are regular files no longer than the original (length bytes, open at
// original), owned by the user running or by the original's owner. Gives the full paths
// (folderPath ends with a slash) of those that could not be removed; each is emptied instead
// where it can be.
std::vector<std::string> AfxRemoveLeftovers(AfxFileHandle folder, const std::string& folderPath, const std::string& tag,
                                            const std::string& prefix, std::uint64_t length, AfxFileHandle original,
                                            CHiddenFileIndex* index);
