// A replaced file on Windows keeps what Windows keeps for a file across ReplaceFileW: its
// attributes, security descriptor, alternate data streams and creation time.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "CReplacementFile.h"
#include "RequiredSkip.h"
#include "TestFiles.h"
#include "WindowsText.h"

namespace {

// What a file carries besides its bytes, gathered by WhatIsKept so that a before and an after
// snapshot compare field by field.
struct Kept {
    DWORD attributes = 0;
    FILETIME created {};
    std::string stream;
    Bytes security;
};

Kept WhatIsKept(const std::string& name)
{
    Kept kept;
    const std::wstring wide = Wide(name);
    WIN32_FILE_ATTRIBUTE_DATA data {};
    // If the attributes cannot be read, attributes stays 0 and created stays zeroed.
    if (::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        kept.attributes = data.dwFileAttributes;
        kept.created = data.ftCreationTime;
    }
    // The ":note" suffix names an alternate data stream of the file, read through the ordinary
    // file calls.
    const Bytes stream = ReadBytes(name + ":note");
    kept.stream.assign(stream.begin(), stream.end());
    const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    ::GetFileSecurityW(wide.c_str(), parts, nullptr, 0, &size);
    kept.security.resize(size);
    // An empty security vector means the descriptor could not be read; the test asserts that
    // before is non-empty, so two failed reads cannot compare equal.
    if (size == 0 || !::GetFileSecurityW(wide.c_str(), parts, kept.security.data(), size, &size))
        kept.security.clear();
    return kept;
}

}  // namespace

TEST(WindowsReplacement, AReplacedFileKeepsAttributesSecurityStreamsAndCreationTime)
{
    SKIP_UNDER_WINE("does not carry attributes, the security descriptor, alternate streams or the creation time "
                    "over to the replacement in ReplaceFileW");
    TempDir dir;
    const std::string name = dir.path("a.bmp");
    WriteBytes(name, Bytes(10, 1));
    WriteBytes(name + ":note", {'k', 'e', 'p', 't'});
    const std::wstring wide = Wide(name);
    ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    // A creation time long past, which a new file could not have by chance.
    const HANDLE handle = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds;
    // SystemTimeToFileTime ignores the day of week.
    SYSTEMTIME past {2001, 2, 0, 3, 4, 5, 6, 0};
    FILETIME created {};
    ::SystemTimeToFileTime(&past, &created);
    // Only the creation time is set; the null pointers leave the access and write times as they
    // were.
    ASSERT_TRUE(::SetFileTime(handle, &created, nullptr, nullptr));
    ::CloseHandle(handle);
    const Kept before = WhatIsKept(name);
    ASSERT_EQ(before.stream, "kept");
    ASSERT_FALSE(before.security.empty());

    CReplacementFile file("test");
    ASSERT_TRUE(file.Open(name.c_str()));
    file.Write(Bytes(4, 2).data(), 4);
    // The name shows the new bytes only after Commit, which is why the checks come after it.
    file.Commit();

    EXPECT_EQ(ReadBytes(name), Bytes(4, 2));
    const Kept after = WhatIsKept(name);
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(CompareFileTime(&after.created, &before.created), 0) << "the creation time changed";
    EXPECT_EQ(after.stream, "kept");
    EXPECT_EQ(after.security, before.security);
    // Only a.bmp remains, so the replacement left no temporary or backup file beside it.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bmp"});
}
