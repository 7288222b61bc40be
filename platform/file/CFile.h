#pragma once
// Binary file access in the framework's shape, over the system's descriptors or handles.
//
// Open never raises: it answers TRUE or FALSE and, given a record, fills in the cause, the
// system's error and the full path. It never blocks: only regular files open, and a folder,
// FIFO, socket, pipe or device is refused as access denied. Reading takes a shared lock,
// writing or shareExclusive an exclusive one, and a conflicting lock held elsewhere is a sharing
// violation; so many readers may share a file that no one writes. On POSIX the locks are
// flock(LOCK_SH | LOCK_NB) and LOCK_EX, and a file with no write permission bit at all counts
// as read-only, for root too. On Windows they are share modes (readers share reading, the
// exclusive share only the file's removal), shareExclusive holds the file for writing too where
// it may, and a file is read-only when it has the read-only attribute. Names longer than
// kMaxPathBytes and empty names fail. Everything after a successful open raises
// CFileException on a system error.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CException.h"
#include "FileHandle.h"
#include "FileStatus.h"

// Writes all count bytes to a descriptor; an error, or a write that makes no progress (the
// disk is full), raises CFileException naming fileName.
void AfxWriteAll(AfxFileHandle fd, const void* buffer, UINT count, const CString& fileName);

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,  // Lock against readers too, as a file about to be rewritten is.
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() = default;  // Closes silently.

    BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
    // The same for the entry leaf of the folder open at folder (whose full path, ending in a
    // separator, is folderPath), never reached through a link: a link there is refused with
    // the cause symbolicLink.
    BOOL OpenAt(AfxFileHandle folder, const std::string& folderPath, const std::string& leaf, UINT openFlags,
                CFileException* error = nullptr);

    std::uint64_t GetLength() const;
    // Which file is open, whatever name it was opened by; false when the system cannot say.
    bool GetIdentity(CFileIdentity& identity) const;
    // The file's status as it was opened, before anything was read from it or written to it.
    const CFileStatus& GetStatusAtOpen() const { return m_statusAtOpen; }
    // Whether its length and change time are still those it had as it was opened: false once
    // another program has written it, or when the system cannot tell.
    bool IsUnchangedSinceOpen() const
    {
        CChangeStamp now;
        return AfxChangeStampOfHandle(m_file.Get(), now) && now == m_statusAtOpen.stamp;
    }
    std::uint64_t Seek(std::int64_t offset, UINT from);
    // Reads up to count bytes; fewer only at the end of the file.
    UINT Read(void* buffer, UINT count);
    // Reads all count bytes; a file that ends first raises endOfFile.
    void ReadExactly(void* buffer, UINT count)
    {
        if (Read(buffer, count) != count)
            throw CFileException(CFileException::endOfFile, m_strFileName);
    }
    // Writes all count bytes; a short write raises the disk-full cause.
    void Write(const void* buffer, UINT count)
    {
        RequireOpen();
        AfxWriteAll(m_file.Get(), buffer, count, m_strFileName);
    }
    // Closes the file, and raises when the system reports that failing.
    void Close()
    {
        if (!m_file.IsOpen())
            return;
        m_statusAtOpen = {};
        if (const long failure = m_file.Close(); failure != 0)
            Raise(static_cast<int>(failure));
    }
    // Closes every one of files silently, as their destructors would, side by side where the
    // system lets it: closing the last hold on a file whose names are all gone frees it, which
    // waits on the disk.
    static void CloseAll(const std::vector<CFile*>& files);

    const CString& GetFilePath() const { return m_strFileName; }
    AfxFileHandle GetHandle() const { return m_file.Get(); }

private:
    // Open's system steps, once m_strFileName holds the full name; given a folder, of its entry leaf.
    BOOL OpenPrepared(UINT openFlags, CFileException* error, AfxFileHandle folder = kNoFileHandle, const char* leaf = nullptr);
    [[noreturn]] void Raise(int error) const { throw CFileException::FromOsError(error, m_strFileName); }
    // Raises cause when no file is open.
    void RequireOpen(int cause = CFileException::invalidFile) const
    {
        if (!m_file.IsOpen())
            throw CFileException(cause, m_strFileName);
    }

    CFileHandle m_file;
    CString m_strFileName;
    CFileStatus m_statusAtOpen;
};

// How many descriptors the process may have open at once.
std::size_t AfxDescriptorLimit();
// Raises that limit as far as the system lets the process, as a program that holds many files
// open at once may, and gives the limit then in force.
std::size_t AfxRaiseDescriptorLimit();

// Whether a file's permission bits leave it read-only: no write bit for anyone.
bool AfxIsReadOnlyMode(unsigned mode);
