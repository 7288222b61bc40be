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

std::string AfxFileNameOf(const std::string& path)
{
    // "C:name" names a file in the drive's current folder.
    return path.substr(path.find_last_of("\\/:") + 1);
}

std::string AfxJoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/' || (folder.size() == 2 && folder[1] == ':'))
        return folder + name;
    return folder + "\\" + name;
}

std::string AfxFileNameKey(const std::string& name)
{
    std::wstring wide = AfxWide(name);
    if (wide.empty())
        return name;
    // Upper case as the file system compares names: by code unit, whatever the user's language.
    std::wstring upper(wide.size(), L'\0');
    const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()),
                                     upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (size <= 0)
        return name;
    upper.resize(static_cast<std::size_t>(size));
    return AfxNarrow(upper);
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
