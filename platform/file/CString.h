#pragma once
// A narrow UTF-8 string in the framework's shape. It may hold embedded NULs, because a
// file dialog writes a NUL-separated list of names into the buffer of one.

#include <string>
#include <string_view>

#include "AfxTypes.h"

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(std::string text) : m_text(std::move(text)) {}
    CString(std::string_view text) : m_text(text) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    // Replaces the content with the printf-style formatted text.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Gives a writable buffer of exactly newLength characters (plus a terminating NUL).
    // Characters beyond the old length are NULs.
    char* GetBufferSetLength(int newLength);
    // Ends direct writing: the length becomes newLength, or the length of the C string.
    void ReleaseBuffer(int newLength = -1);

    // Loads a string resource by id; false when the table has no such string.
    BOOL LoadString(UINT id);

    operator const char*() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

    CString& operator+=(const CString& other) { m_text += other.m_text; return *this; }
    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const char* b) { return a.m_text == (b ? b : ""); }

private:
    std::string m_text;
};

// The string table that CString::LoadString reads. A program installs its own at start-up;
// the framework keeps only the lookup.
// The value of one hexadecimal digit, of either case, or -1 for any other character.
int AfxHexDigitValue(char c);

using StringTableLookup = const char* (*)(UINT id);
void AfxSetStringTable(StringTableLookup lookup);
