/*
 * Turns a name into an absolute path by putting the working folder in front, splits and joins
 * paths at slashes, and reports failed opens; AfxPrepareOpen resolves a name and refuses an empty
 * or overlong result before anything opens it.
 */
#include "FullPath.h"

#include <unistd.h>

#include <cerrno>

#include <string>

CString AfxFullPath(const char* name)
{
    const std::string path = name ? name : "";
    if (path.empty() || path.front() == '/')
        return CString(path);
    std::string cwd(4096, '\0');
    // When getcwd fails, for instance when the working folder's path is longer than the 4096-byte
    // buffer, the relative name comes back unchanged.
    if (!::getcwd(cwd.data(), cwd.size()))
        return CString(path);
    cwd.resize(cwd.find('\0'));
    // Root gets no second slash: "/" and "a" give "/a", not "//a".
    return CString(cwd == "/" ? "/" + path : cwd + "/" + path);
}

std::string AfxFileNameOf(const std::string& path)
{
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so "a.txt" comes back whole,
    // while "/x/y" gives "y".
    return path.substr(path.rfind('/') + 1);
}

std::string AfxJoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string AfxFileNameKey(const std::string& name)
{
    return name;
}

BOOL AfxOpenFailedWithErrno(CFileException* error, const CString& path)
{
    // errno is copied first, because building the exception could change it.
    const int failure = errno;
    return AfxOpenFailed(error, CFileException::OsErrorToCause(failure), path, failure);
}

BOOL AfxPrepareOpen(const char* name, CString& fullPath, CFileException* error)
{
    fullPath = AfxFullPath(name);
    if (fullPath.IsEmpty())
        return AfxOpenFailed(error, CFileException::fileNotFound, fullPath, ENOENT);
    if (fullPath.GetLength() > kMaxPathBytes)
        return AfxOpenFailed(error, CFileException::badPath, fullPath, ENAMETOOLONG);
    return TRUE;
}
