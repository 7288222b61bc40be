#include "FullPath.h"

#include "FileSteps.h"

namespace {

// A drive's root ("C:\"), a UNC name ("\\server\share") or a name in the \\?\ form.
bool IsAbsolute(const std::string& path)
{
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 2 && separator(path[0]) && separator(path[1]))
        return true;
    return path.size() >= 3 && path[1] == ':' && separator(path[2]);
}

}  // namespace

CString AfxFullPath(const char* name)
{
    const std::string path = name ? name : "";
    if (path.empty() || IsAbsolute(path))
        return CString(path);
    // Windows resolves "." and ".." by the name alone, so the full name is what it opens.
    const std::wstring wide = AfxWide(path);
    if (wide.empty())
        return CString(path);
    std::wstring full(MAX_PATH, L'\0');
    DWORD size = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size >= full.size()) {
        full.resize(size + 1);
        size = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (size == 0 || size >= full.size())
        return CString(path);
    return CString(AfxNarrow(full.data(), size));
}

BOOL AfxOpenFailedWithErrno(CFileException* error, const CString& path)
{
    const long failure = static_cast<long>(::GetLastError());
    return AfxOpenFailed(error, CFileException::OsErrorToCause(static_cast<int>(failure)), path, failure);
}

BOOL AfxPrepareOpen(const char* name, CString& fullPath, CFileException* error)
{
    fullPath = AfxFullPath(name);
    if (fullPath.IsEmpty())
        return AfxOpenFailed(error, CFileException::fileNotFound, fullPath, ERROR_FILE_NOT_FOUND);
    // The framework's limit is in characters: UTF-16 units on Windows, whatever UTF-8 takes.
    const std::wstring wide = AfxWide(fullPath.str());
    if (wide.empty())
        return AfxOpenFailed(error, CFileException::badPath, fullPath, ERROR_INVALID_NAME);
    if (wide.size() > static_cast<std::size_t>(kMaxPathBytes))
        return AfxOpenFailed(error, CFileException::badPath, fullPath, ERROR_FILENAME_EXCED_RANGE);
    return TRUE;
}
