/*
 * Joins a relative name to the current directory; absolute names, empty names and a failed getcwd
 * give the name unchanged.
 */
#include "FullPath.h"

#include <unistd.h>

#include <string>

CString AfxFullPath(const char* name)
{
    const std::string path = name ? name : "";
    if (path.empty() || path.front() == '/')
        return CString(path);
    std::string cwd(4096, '\0');
    if (!::getcwd(cwd.data(), cwd.size()))
        return CString(path);
    // Drops the NUL padding after the directory.
    cwd.resize(cwd.find('\0'));
    return CString(cwd == "/" ? "/" + path : cwd + "/" + path);
}
