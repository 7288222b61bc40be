/*
 * Implements the string's formatting, direct buffer writing and resource loading, plus the
 * process-wide string table hook and a hex digit helper. LoadString reads through the function
 * pointer that AfxSetStringTable installs, and fails until one is installed. A writer takes the
 * buffer from GetBufferSetLength and then calls ReleaseBuffer to fix the final length.
 */
#include "CString.h"
#include "Translation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
StringTableLookup g_stringTable = nullptr;
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first pass measures without writing and uses up args, so the copy made above serves the
    // second pass; for "%d" with 42 the length is 2.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        m_text.clear();
        return;
    }
    std::string text(static_cast<size_t>(length), '\0');
    // The size plus 1 leaves room for the terminating NUL, which the string already reserves.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    m_text = std::move(text);
}

char* CString::GetBufferSetLength(int newLength)
{
    m_text.resize(newLength > 0 ? static_cast<size_t>(newLength) : 0, '\0');
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // With the default of -1 the length stops at the first NUL, so a buffer holding "a\0b" becomes
    // "a".
    m_text.resize(newLength >= 0 ? static_cast<size_t>(newLength) : std::strlen(m_text.c_str()));
}

BOOL CString::LoadString(UINT id)
{
    const char* text = g_stringTable ? g_stringTable(id) : nullptr;
    if (!text)
        return FALSE;
    // The table holds the English text; the user reads it in their language.
    m_text = AfxTr(text);
    return TRUE;
}

void AfxSetStringTable(StringTableLookup lookup)
{
    g_stringTable = lookup;
}

int AfxHexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
