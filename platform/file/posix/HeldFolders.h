#pragma once
// The folders that rewrites under way hold open, each known by the name it was reached by, so
// that the files of one folder find it opened and resolved already: a batch resolves a folder's
// path once per group, not once per file. For this library's own use.
//
// A folder found here is trusted for a file only after the file has been checked to be its
// entry under the file's name (CReplacementFile does this for every file); a folder swapped
// between two files fails that check, and the file's name is resolved afresh. A folder stays
// here only as long as some rewrite holds it: the last to let go closes it.

#include <memory>
#include <string>

#include "FileHandle.h"

class CHeldFolder {
public:
    // Takes fd, open on the folder whose resolved path (with its final slash) is path.
    CHeldFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    CHeldFolder(const CHeldFolder&) = delete;
    CHeldFolder& operator=(const CHeldFolder&) = delete;

    int GetHandle() const { return m_fd.Get(); }
    const std::string& GetPath() const { return m_path; }

private:
    CFileHandle m_fd;
    std::string m_path;
};

// The folder still held that name (the folder part of a full path, with its final slash) was
// last resolved to, or null.
std::shared_ptr<CHeldFolder> AfxFindHeldFolder(const std::string& name);
// Remembers that name led to folder, for as long as some rewrite holds it.
void AfxRememberHeldFolder(const std::string& name, const std::shared_ptr<CHeldFolder>& folder);
