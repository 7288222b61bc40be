#pragma once
// The folder a run writes its copies into, opened once, as the system resolves its name at the
// start of the run, and held from then on: every copy is made, replaced and renamed relative
// to it (CReplacementFile's Open in a folder), so that a swap of the folder, or of a folder
// above it, changes nothing for the run. On Windows it is held through a handle that does not
// share its removal, so that neither it nor a folder above it can be renamed meanwhile, and its
// entries are reached by the path the system resolved it to.

#include <string>

#include "FileHandle.h"
#include "FileStatus.h"

class COutputFolder {
public:
    // 0 once path leads to a folder, now held; otherwise the system's error (a name that leads
    // to something else than a folder: not a folder).
    long Open(const std::string& path);
    bool IsOpen() const { return m_folder.IsOpen(); }
    AfxFileHandle GetHandle() const { return m_folder.Get(); }
    // The folder's full path with its final separator: on Windows as the system resolved it,
    // the path its entries are reached by.
    const std::string& GetPath() const { return m_path; }
    // The file the entry leaf leads to, links followed; false when it leads to none.
    bool GetEntryIdentity(const std::string& leaf, CFileIdentity& identity) const;

private:
    CFileHandle m_folder;
    std::string m_path;
};
