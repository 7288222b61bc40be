#pragma once
// The hidden file that receives a replacement's new content beside the original, from the
// moment it is made until it has taken the original's name or is removed. CReplacementFile
// makes it with its system's steps and hands it over; from then on this type owns it. Each
// step first checks that the state allows it, and raises as for a file that is not open
// otherwise. What holds in each state:
//
//   state     what it is                       m_name           m_file   steps allowed
//   none      no hidden file                   empty            closed   Take, Drop
//   writing   receives the new content         the hidden file  open     Write, Flushed, Drop
//   flushed   its content on disk              the hidden file  open     Flushed, GiveUp, Placed, Drop
//   given     handed to the system to rename   the hidden file  closed   Reopen, Placed, Drop
//
// Only Windows gives the file up: ReplaceFileW opens it itself, and will not share it.

#include <cstdint>
#include <string>
#include <vector>

#include "AfxTypes.h"
#include "CString.h"
#include "FileHandle.h"

enum class CHiddenState { none, writing, flushed, given };

class CHiddenReplacement {
public:
    // fileName is the user's file, which every error names instead of the hidden one.
    explicit CHiddenReplacement(const CString& fileName) : m_fileName(fileName) {}

    CHiddenState GetState() const { return m_state; }
    // The hidden file's handle and its name in the original's folder, for the system's steps.
    AfxFileHandle GetHandle() const { return m_file.Get(); }
    const std::string& GetName() const { return m_name; }
    // How many bytes of new content it holds.
    std::uint64_t GetLength() const { return m_written; }

    // Takes the hidden file just made under name in the original's folder.
    void Take(CFileHandle file, std::string name);
    // Writes at the end of the new content and starts writing it to disk, so that the flush
    // finds little left to do.
    void Write(const void* buffer, UINT count);
    // What the flush of GetHandle answered: the system's error, 0 when the content is on disk.
    void Flushed(long failure);
    // Closes the handle, so that the system can open the file itself; the name stays ours.
    void GiveUp();
    // Holds the file again, opened anew, after the system refused to rename it.
    void Reopen(CFileHandle file);
    // The file has the original's name now, or is no longer ours to remove.
    void Placed();
    // Removes the file; one that its folder will not let go is emptied instead, so that it at
    // least gives its space back, and its full path goes into stuck. folderPath ends in a separator.
    void Drop(AfxFileHandle folder, const std::string& folderPath, std::vector<std::string>& stuck);

private:
    void Require(bool allowed) const;

    const CString& m_fileName;
    CFileHandle m_file;
    std::string m_name;
    std::uint64_t m_written = 0;
    CHiddenState m_state = CHiddenState::none;
};
