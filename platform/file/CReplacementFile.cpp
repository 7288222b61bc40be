#include "CReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "FullPath.h"

namespace {

BOOL Fail(CFileException* error, int cause, const CString& path)
{
    if (error) {
        error->m_cause = cause;
        error->m_strFileName = path;
    }
    return FALSE;
}

unsigned CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

int OpenCause(int error)
{
    // A folder is refused as a file that cannot be written.
    return error == EISDIR ? CFileException::accessDenied : CFileException::OsErrorToCause(error);
}

}  // namespace

CReplacementFile::~CReplacementFile()
{
    Discard();
}

void CReplacementFile::Discard()
{
    if (m_tempFd >= 0) {
        ::close(m_tempFd);
        m_tempFd = -1;
    }
    if (!m_strTemp.IsEmpty()) {
        ::unlink(m_strTemp);
        m_strTemp.Empty();
    }
    m_written = 0;
    m_flushed = false;
}

BOOL CReplacementFile::Open(const char* fileName, CFileException* error)
{
    Discard();
    m_strFileName = AfxFullPath(fileName);
    if (m_strFileName.IsEmpty())
        return Fail(error, CFileException::fileNotFound, m_strFileName);
    if (m_strFileName.GetLength() > kMaxPathBytes)
        return Fail(error, CFileException::badPath, m_strFileName);

    char resolved[PATH_MAX];
    struct stat info {};
    if (::realpath(m_strFileName, resolved)) {
        m_strTarget = resolved;
        // Opening for writing checks the read-only bits and takes the lock we hold to the end.
        CFileException openError;
        if (!m_original.Open(m_strTarget, CFile::modeWrite | CFile::typeBinary, &openError))
            return Fail(error, openError.m_cause, m_strFileName);
        if (::fstat(m_original.GetHandle(), &info) != 0)
            return Fail(error, CFileException::OsErrorToCause(errno), m_strFileName);
        m_mode = info.st_mode & 07777;
        m_uid = static_cast<int>(info.st_uid);
        m_gid = static_cast<int>(info.st_gid);
    } else if (errno == ENOENT && ::lstat(m_strFileName, &info) != 0) {
        m_strTarget = m_strFileName;  // A new file.
        m_mode = 0666 & ~CurrentUmask();
    } else {
        return Fail(error, CFileException::OsErrorToCause(errno), m_strFileName);
    }
    return CreateHidden(error);
}

BOOL CReplacementFile::Open(const CFile& original, CFileException* error)
{
    Discard();
    m_strFileName = original.GetFilePath();
    struct stat held {};
    if (original.GetHandle() < 0 || ::fstat(original.GetHandle(), &held) != 0)
        return Fail(error, CFileException::invalidFile, m_strFileName);

    char resolved[PATH_MAX];
    if (!::realpath(m_strFileName, resolved))
        return Fail(error, CFileException::OsErrorToCause(errno), m_strFileName);
    m_strTarget = resolved;
    const int fd = ::open(resolved, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Fail(error, OpenCause(errno), m_strFileName);
    struct stat named {};
    const bool same = ::fstat(fd, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    ::close(fd);
    // Someone put another file under the name since it was read: replacing that one would
    // lose what they wrote.
    if (!same)
        return Fail(error, CFileException::sharingViolation, m_strFileName);
    if (AfxIsReadOnlyMode(held.st_mode))
        return Fail(error, CFileException::accessDenied, m_strFileName);
    m_mode = held.st_mode & 07777;
    m_uid = static_cast<int>(held.st_uid);
    m_gid = static_cast<int>(held.st_gid);
    return CreateHidden(error);
}

BOOL CReplacementFile::CreateHidden(CFileException* error)
{
    const std::string target = m_strTarget.str();
    const size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1);
    // Keep the hidden name within NAME_MAX whatever the original's name is.
    const std::string base = target.substr(slash + 1).substr(0, 200);
    std::string temp = folder + "." + base + ".tavrel-XXXXXX";
    m_tempFd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (m_tempFd < 0)
        return Fail(error, CFileException::OsErrorToCause(errno), m_strFileName);
    m_strTemp = temp;
    return TRUE;
}

void CReplacementFile::Raise(int error) const
{
    throw CFileException(CFileException::OsErrorToCause(error), m_strFileName);
}

void CReplacementFile::Write(const void* buffer, UINT count)
{
    if (m_tempFd < 0 || m_flushed)
        throw CFileException(CFileException::invalidFile, m_strFileName);
    AfxWriteAll(m_tempFd, buffer, count, m_strFileName);
    // Only a head start: Flush waits for the data and reports any error. File systems that
    // cannot start it early are left to Flush.
    ::sync_file_range(m_tempFd, static_cast<off_t>(m_written), count, SYNC_FILE_RANGE_WRITE);
    m_written += count;
}

void CReplacementFile::Flush()
{
    if (m_tempFd < 0)
        throw CFileException(CFileException::invalidFile, m_strFileName);
    // The owner first: changing it clears set-id bits that the mode then restores.
    if (m_uid >= 0 && ::fchown(m_tempFd, m_uid, m_gid) != 0) {
        // Only a privileged process may give a file away; the permission bits still carry over.
    }
    if (::fchmod(m_tempFd, m_mode) != 0)
        Raise(errno);
    if (::fsync(m_tempFd) != 0)
        Raise(errno);
    m_flushed = true;
}

void CReplacementFile::Replace()
{
    if (m_tempFd < 0 || !m_flushed)
        throw CFileException(CFileException::invalidFile, m_strFileName);
    const int fd = m_tempFd;
    m_tempFd = -1;
    if (::close(fd) != 0)
        Raise(errno);
    if (::rename(m_strTemp, m_strTarget) != 0)
        Raise(errno);
    m_strTemp.Empty();
}

CString CReplacementFile::GetFolder() const
{
    const std::string target = m_strTarget.str();
    return CString(target.substr(0, target.rfind('/') + 1));
}

void CReplacementFile::FlushFolder() const
{
    if (const int dir = ::open(GetFolder(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);  // Makes the rename itself durable; some file systems refuse, harmlessly.
        ::close(dir);
    }
}

void CReplacementFile::Commit()
{
    Flush();
    Replace();
    FlushFolder();
}
