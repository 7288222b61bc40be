#pragma once
// Texts at Windows' boundary: UTF-8 inside the program, UTF-16 for the system's wide functions.
// A text that is not valid UTF-8 becomes empty, which no open takes.

#ifdef _WIN32
#include <cstddef>
#include <string>

std::wstring AfxWide(const std::string& text);
std::string AfxNarrow(const wchar_t* text, std::size_t length);
std::string AfxNarrow(const std::wstring& text);
#endif
