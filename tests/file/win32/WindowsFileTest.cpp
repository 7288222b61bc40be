// What the file layer is on Windows: share modes, the read-only attribute, a file's identity
// under its names, and names as the system takes them.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "CFile.h"
#include "CReplacementFile.h"
#include "TestFiles.h"
#include "WindowsText.h"

namespace {

// kRead and kWrite are the only two ways these tests open a file through CFile; what each one
// shares with other openers is what the first test pins down, so changing either flag set changes
// every sharing expectation below.
constexpr UINT kRead = CFile::typeBinary | CFile::modeRead;
constexpr UINT kWrite = CFile::typeBinary | CFile::modeReadWrite;

// Opens name and answers the cause; none for a file that opened.
int OpenCause(const std::string& name, UINT flags)
{
    CFile file;
    CFileException error;
    // Open fills error only when it fails, so m_cause is read only then; a successful open answers
    // CFileException::none, which lets each check compare one value for both outcomes.
    return file.Open(name.c_str(), flags, &error) ? CFileException::none : error.m_cause;
}

// Another program's handle on a file, with the share mode it chose.
class OtherHandle {
public:
    // OPEN_EXISTING never creates the file, so a missing name or a refused share mode leaves
    // INVALID_HANDLE_VALUE, which open() reports.
    OtherHandle(const std::string& name, DWORD access, DWORD share)
        : m_handle(::CreateFileW(Wide(name).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~OtherHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    // Copying is deleted so that exactly one destructor closes each handle.
    OtherHandle(const OtherHandle&) = delete;
    OtherHandle& operator=(const OtherHandle&) = delete;
    bool open() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

}  // namespace

TEST(WindowsFile, AReaderSharesReadingAndAWriterBlocksReaders)
{
    TempDir dir;
    const std::string name = dir.path("p.act");
    WriteBytes(name, GreyLevelPalette());
    {
        CFile reader;
        ASSERT_TRUE(reader.Open(name.c_str(), kRead));
        // Two read opens stand side by side, so kRead lets others read; the next line shows it
        // does not let others write.
        EXPECT_EQ(OpenCause(name, kRead), CFileException::none) << "a second reader";
        EXPECT_EQ(OpenCause(name, kWrite), CFileException::sharingViolation) << "a writer beside a reader";
    }
    {
        CFile writer;
        ASSERT_TRUE(writer.Open(name.c_str(), kWrite));
        // The roles are reversed here: a writer holding the file refuses a later reader, so kWrite
        // shares nothing.
        EXPECT_EQ(OpenCause(name, kRead), CFileException::sharingViolation) << "a reader beside a writer";
    }
    // Other programs meet the same share modes.
    {
        // This handle shares only reading: our reader asks only to read and gets in, while our
        // writer asks to write and is refused.
        const OtherHandle other(name, GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(other.open());
        EXPECT_EQ(OpenCause(name, kRead), CFileException::none);
        EXPECT_EQ(OpenCause(name, kWrite), CFileException::sharingViolation);
    }
    {
        // Share mode 0 shares nothing, so even a plain read open is refused.
        const OtherHandle other(name, GENERIC_READ | GENERIC_WRITE, 0);
        ASSERT_TRUE(other.open());
        EXPECT_EQ(OpenCause(name, kRead), CFileException::sharingViolation);
    }
    CFile writer;
    ASSERT_TRUE(writer.Open(name.c_str(), kWrite));
    // Our writer holds the file first here, and its share mode turns the other handle away even
    // though that handle would share both reading and writing; the temporary closes whatever it
    // opened at the end of the statement.
    EXPECT_FALSE(OtherHandle(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).open()) << "another program read a file being written";
}

TEST(WindowsFile, TheReadOnlyAttributeMakesAFileReadOnly)
{
    TempDir dir;
    const std::string name = dir.path("ro.bmp");
    const Bytes original = MakeBmp(BmpShape{.width = 2, .height = 2});
    WriteBytes(name, original);
    // SetFileAttributesW replaces the whole attribute set, so afterwards the file has only the
    // read-only bit.
    ASSERT_TRUE(::SetFileAttributesW(Wide(name).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(OpenCause(name, kWrite), CFileException::accessDenied);
    {
        CReplacementFile rewrite("tavrel");
        CFileException error;
        // The replacement is refused at Open with the same cause a plain write open gets, before
        // any bytes are written.
        EXPECT_FALSE(rewrite.Open(name.c_str(), &error));
        EXPECT_EQ(error.m_cause, CFileException::accessDenied);
    }
    EXPECT_EQ(OpenCause(name, kRead), CFileException::none) << "a read-only file can still be read";
    EXPECT_EQ(ReadBytes(name), original);
    // Only the original name is left, so the refused replacement put no other file in the folder.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"ro.bmp"});
    ::SetFileAttributesW(Wide(name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFile, TwoNamesOfOneFileHaveOneIdentity)
{
    TempDir dir;
    WriteBytes(dir.path("a.bmp"), {1, 2, 3});
    WriteBytes(dir.path("c.bmp"), {1, 2, 3});
    // CreateHardLinkW takes the new name first and the existing file second, so b.bmp becomes a
    // second name for a.bmp, while c.bmp is a separate file with equal bytes.
    ASSERT_TRUE(::CreateHardLinkW(Wide(dir.path("b.bmp")).c_str(), Wide(dir.path("a.bmp")).c_str(), nullptr));
    CFile a, b, c;
    ASSERT_TRUE(a.Open(dir.path("a.bmp").c_str(), kRead));
    ASSERT_TRUE(b.Open(dir.path("b.bmp").c_str(), kRead));
    ASSERT_TRUE(c.Open(dir.path("c.bmp").c_str(), kRead));
    CFileIdentity first, second, other;
    ASSERT_TRUE(a.GetIdentity(first));
    ASSERT_TRUE(b.GetIdentity(second));
    ASSERT_TRUE(c.GetIdentity(other));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other) << "a file of the same content is another file";
}

TEST(WindowsFile, AFolderIsRefusedAsAFile)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path("folder.bmp"));
    // A folder with a .bmp name is refused in both modes with accessDenied rather than a not-found
    // cause.
    EXPECT_EQ(OpenCause(dir.path("folder.bmp"), kRead), CFileException::accessDenied);
    EXPECT_EQ(OpenCause(dir.path("folder.bmp"), kWrite), CFileException::accessDenied);
}

TEST(WindowsFile, NamesOf260BytesOrMoreFailAndShorterOnesOpen)
{
    TempDir dir;
    const std::string base = dir.path("");
    // The guard keeps 259 - base.size() above 200, so the subtraction below cannot wrap. Example:
    // a 40-character base gets 219 'n's, for 259 characters in all, and 220 for the 260-character
    // name.
    ASSERT_LT(base.size(), 259u - 200u) << "the temporary folder's path leaves no room for the case";
    const std::string open = base + std::string(259 - base.size(), 'n');
    const std::string tooLong = base + std::string(260 - base.size(), 'n');
    WriteBytes(open, {1});
    // Made through the wide call the layer refuses to reach, so only the length stands in the way.
    ASSERT_NE(::CreateFileW(Wide(tooLong).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenCause(open, kRead), CFileException::none);
    // 259 characters open and 260 give badPath, so the limit sits exactly between them.
    EXPECT_EQ(OpenCause(tooLong, kRead), CFileException::badPath);
}

TEST(WindowsFile, NamesWithAnyCharacterOpenByTheirUtf8Spelling)
{
    TempDir dir;
    // The last escape lies above U+FFFF and takes a surrogate pair in UTF-16, so the conversion
    // must handle more than single code units.
    const std::wstring names[] = {L"\u00fcber-caf\u00e9.bmp", L"\u6f22\u5b57.bmp", L"\U0001F3A8.bmp"};
    for (const std::wstring& wide : names) {
        const std::string name = dir.path(Utf8(wide));
        // Each file is made from its wide name directly, so all CFile has to get right is turning
        // the UTF-8 spelling back into that same name; CreateFileW accepts the forward slash as a
        // separator.
        const HANDLE made = ::CreateFileW((Wide(dir.str()) + L"/" + wide).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(made, INVALID_HANDLE_VALUE) << name;
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(made, "abc", 3, &written, nullptr));
        ::CloseHandle(made);
        CFile file;
        ASSERT_TRUE(file.Open(name.c_str(), kRead)) << name;
        // A length of 3 matches the three bytes written, so the open reached the file just made.
        EXPECT_EQ(file.GetLength(), 3u) << name;
    }
}

TEST(WindowsFile, SystemErrorsMapToCauses)
{
    // Each pair is a Win32 error and the cause it must map to; several errors share a cause, and
    // ERROR_INVALID_PARAMETER stands for an error with no cause of its own, which falls to
    // genericException.
    const std::pair<DWORD, int> cases[] = {
        {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
        {ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
        {ERROR_ACCESS_DENIED, CFileException::accessDenied},
        {ERROR_WRITE_PROTECT, CFileException::accessDenied},
        {ERROR_INVALID_HANDLE, CFileException::invalidFile},
        {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
        {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
        {ERROR_DISK_FULL, CFileException::diskFull},
        {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
        {ERROR_INVALID_PARAMETER, CFileException::genericException},
    };
    for (const auto& [error, cause] : cases)
        EXPECT_EQ(CFileException::OsErrorToCause(static_cast<int>(error)), cause) << error;
}
