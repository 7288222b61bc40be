/*
 * Converts between UTF-8 and UTF-16 in two passes. Each call first asks, with no buffer, how long
 * the result must be, then fills a string of exactly that length.
 */
#pragma once
// UTF-8 and UTF-16, for tests that reach Windows' wide-character calls themselves.

#include <windows.h>

#include <string>

inline std::wstring Wide(const std::string& text)
{
    // Empty input returns at once, because the conversion calls do not take a length of zero.
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

inline std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
    return narrow;
}
