/*
 * Checks three behaviours of CString: Format replaces the whole content printf-style without a
 * fixed size limit, GetBufferSetLength hands out a buffer that keeps embedded NULs until
 * ReleaseBuffer cuts the content at the first one, and LoadString reads through whatever lookup
 * AfxSetStringTable installed, failing for unknown ids or when none is installed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CString.h"

TEST(CString, FormatIsPrintfStyleAndReplacesTheContent)
{
    CString text("old");
    text.Format("%d file(s) successfully filtered, %d error(s).", 3, -1);
    EXPECT_EQ(text.str(), "3 file(s) successfully filtered, -1 error(s).");
    // 5000 characters shows that Format grows the content rather than cutting it at a fixed buffer
    // size.
    text.Format("%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(text.GetLength(), 5000);
}

TEST(CString, BufferKeepsEmbeddedNulsUntilReleased)
{
    CString buffer("/tmp/a.bmp");
    char* chars = buffer.GetBufferSetLength(2048);
    ASSERT_EQ(buffer.GetLength(), 2048);
    EXPECT_STREQ(chars, "/tmp/a.bmp");
    EXPECT_EQ(chars[11], '\0');
    // Nine bytes are copied, including the trailing NUL, so that bytes 0 to 7 hold three short
    // strings separated by NULs.
    std::memcpy(chars, "dir\0a\0b\0", 9);
    EXPECT_EQ(buffer.str().substr(0, 8), std::string("dir\0a\0b\0", 8));
    buffer.ReleaseBuffer();
    EXPECT_EQ(buffer.str(), "dir");
}

TEST(CString, LoadStringReadsTheInstalledTable)
{
    AfxSetStringTable([](UINT id) -> const char* { return id == 101 ? "&About Tavrel..." : nullptr; });
    CString text;
    EXPECT_TRUE(text.LoadString(101));
    EXPECT_EQ(text.str(), "&About Tavrel...");
    EXPECT_FALSE(text.LoadString(7));
    AfxSetStringTable(nullptr);
    EXPECT_FALSE(text.LoadString(101));
}
