/*
 * Opens a CFile by name or within an open folder, and reads and writes in loops until the count is
 * met.
 */
#include "CFile.h"

#include "FullPath.h"
#include "SystemSteps.h"

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error)
{
    if (m_file.IsOpen())
        Close();
    if (!AfxPrepareOpen(fileName, m_strFileName, error))
        return FALSE;
    return OpenPrepared(openFlags, error);
}

BOOL CFile::OpenAt(AfxFileHandle folder, const std::string& folderPath, const std::string& leaf, UINT openFlags,
                   CFileException* error)
{
    if (m_file.IsOpen())
        Close();
    // folderPath ends in a separator, so joining gives the entry's full name for messages; the
    // open itself goes through folder and leaf.
    if (!AfxPrepareOpen((folderPath + leaf).c_str(), m_strFileName, error))
        return FALSE;
    return OpenPrepared(openFlags, error, folder, leaf.c_str());
}

UINT CFile::Read(void* buffer, UINT count)
{
    RequireOpen();
    auto* out = static_cast<char*>(buffer);
    UINT done = 0;
    while (done < count) {
        UINT got = 0;
        if (!AfxReadSome(m_file.Get(), out + done, count - done, got))
            Raise(static_cast<int>(AfxLastSystemError()));
        // A read of 0 bytes is the end of the file, so fewer than count come back only there.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void AfxWriteAll(AfxFileHandle fd, const void* buffer, UINT count, const CString& fileName)
{
    const auto* in = static_cast<const char*>(buffer);
    UINT done = 0;
    // A write may take fewer bytes than asked, so each pass goes on from where the last one
    // stopped.
    while (done < count) {
        UINT put = 0;
        if (!AfxWriteSome(fd, in + done, count - done, put))
            throw CFileException::FromOsError(static_cast<int>(AfxLastSystemError()), fileName);
        // A write that makes no progress is a full disk.
        if (put == 0)
            throw CFileException(CFileException::diskFull, fileName, AfxDiskFullError());
        done += put;
    }
}
