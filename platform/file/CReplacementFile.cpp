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
    if (m_tempFd < 0)
        throw CFileException(CFileException::invalidFile, m_strFileName);
    AfxWriteAll(m_tempFd, buffer, count, m_strFileName);
}

void CReplacementFile::Commit()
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
    const int fd = m_tempFd;
    m_tempFd = -1;
    if (::close(fd) != 0)
        Raise(errno);
    if (::rename(m_strTemp, m_strTarget) != 0)
        Raise(errno);
    m_strTemp.Empty();

    const std::string target = m_strTarget.str();
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);  // Makes the rename itself durable; some file systems refuse, harmlessly.
        ::close(dir);
    }
}
