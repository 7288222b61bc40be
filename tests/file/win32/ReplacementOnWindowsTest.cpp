// The rewrite on Windows: ReplaceFileW behind held handles, the in-place way for files with
// several names, the backup folder in the user's local application data, and the undoing of a
// rewrite whose process was killed.

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "CBackupFolder.h"
#include "CFile.h"
#include "CReplacementFile.h"

namespace fs = std::filesystem;

namespace {

// Tag given to every CReplacementFile here; the leftover names in
// ALeftoverOfAnEarlierRewriteIsRemovedUnlessSomeoneHoldsIt are built from it.
constexpr const char* kTag = "test";
using Bytes = std::vector<char>;

// Whether the tests run under Wine, which does some things as Linux does, not as Windows does.
bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version and that of Windows does not, so finding the export
    // tells the two apart.
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    // A temporary stream written and closed in one statement, so the bytes are on disk before the
    // next call opens the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads to end of file; a file that cannot be opened gives an empty vector rather than an
    // error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf8(const fs::path& path)
{
    // u8string gives the name as UTF-8 whatever the code page; the CFile and CReplacementFile
    // calls take narrow strings, so paths are passed through this.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(Utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder for a test's files, and the user's local application data moved into it, so
// that backups go where the test can see them.
class WindowsRewrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // Process id and counter make the root differ between tests of one run and between runs
        // going on at once.
        m_root = fs::path(temp) / ("tavrel-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++s_count));
        // Clears anything an earlier run with the same process id and count may have left.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "files");
        fs::create_directories(m_root / "local");
        ::GetEnvironmentVariableW(L"LOCALAPPDATA", m_savedLocal, MAX_PATH);
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", (m_root / "local").c_str());
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", m_savedLocal[0] ? m_savedLocal : nullptr);
        // Errors are ignored during clean-up so that a file still in use does not fail a test that
        // passed.
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(m_root, ignored))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(m_root, ignored);
    }

    // File("") gives the files folder itself, which the tests list with Names.
    fs::path File(const char* name) const { return m_root / "files" / name; }
    fs::path Backups() const { return m_root / "local" / "Test"; }

    fs::path m_root;
    // Value of LOCALAPPDATA before SetUp changed it, put back in TearDown.
    wchar_t m_savedLocal[MAX_PATH] = {};
    // Counts the tests of this process, giving each a fresh root.
    static inline int s_count = 0;
};

CFileIdentity IdentityOf(const fs::path& path)
{
    CFileIdentity identity;
    // A failure is reported with the path but the test goes on with a default identity.
    EXPECT_TRUE(AfxGetFileIdentity(Utf8(path).c_str(), identity)) << Utf8(path);
    return identity;
}

// Opens the original as a rewrite does, writes bytes, and commits.
void Rewrite(const fs::path& path, const Bytes& bytes, CReplacementFile::Method expected)
{
    CFile original;
    // The replacement is opened from this CFile rather than from the path, and the file stays
    // opened exclusively until Rewrite returns.
    ASSERT_TRUE(original.Open(Utf8(path).c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary));
    CReplacementFile file(kTag);
    CFileException error;
    ASSERT_TRUE(file.Open(original, &error)) << error.GetErrorMessage().str();
    // EXPECT rather than ASSERT, so a wrong method is reported while the rewrite still commits and
    // the caller's checks of the result still run.
    EXPECT_EQ(file.GetMethod(), expected);
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.Commit();
}

}  // namespace

// A file with one name is replaced by a new file under its name: new content, its hidden and
// archive attributes kept, a new identity, nothing beside it, and no backup folder made.
TEST_F(WindowsRewrite, ReplacesAFileAndKeepsItsAttributesLeavingNothingBeside)
{
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(100, 1));
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    const CFileIdentity before = IdentityOf(path);

    Rewrite(path, Bytes(100, 7), CReplacementFile::replaceByRename);

    EXPECT_EQ(ReadBytes(path), Bytes(100, 7));
    EXPECT_NE(IdentityOf(path), before) << "a replacement is a new file under the old name";
    EXPECT_EQ(::GetFileAttributesW(path.c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Names(File("")), std::vector<std::string>{"a.bmp"});
    EXPECT_FALSE(fs::exists(Backups())) << "a replacement needs no backup";
}

// The original's alternate data stream must still be there, with its 7 bytes, under the name after
// the replacement.
TEST_F(WindowsRewrite, AReplacementKeepsTheOriginalsAlternateStreams)
{
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(100, 1));
    fs::path stream = path;
    // Appending :name to a path names an alternate data stream of that file.
    stream += ":thumbnail";
    WriteBytes(stream, Bytes(7, 4));
    ASSERT_EQ(ReadBytes(stream), Bytes(7, 4));

    Rewrite(path, Bytes(100, 7), CReplacementFile::replaceByRename);

    EXPECT_EQ(ReadBytes(path), Bytes(100, 7));
    EXPECT_EQ(ReadBytes(stream), Bytes(7, 4));
}

TEST_F(WindowsRewrite, AReplacementKeepsTheOriginalsAccessListAndCreationTime)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine keeps no access lists or creation times of its own for ReplaceFileW to carry over";
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(100, 1));
    // Everything for everyone, and nothing inherited: unlike what a new file in the folder gets.
    PSECURITY_DESCRIPTOR given = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", 1, &given, nullptr));
    ASSERT_TRUE(::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, given));
    ::LocalFree(given);
    FILETIME created {};
    created.dwHighDateTime = 0x01c0a000;  // Early in 2001.
    // Share mode 0 and only FILE_WRITE_ATTRIBUTES are enough for SetFileTime; the null pointers
    // leave the last access and last write times as they are.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(file, &created, nullptr, nullptr));
    ::CloseHandle(file);

    Rewrite(path, Bytes(100, 7), CReplacementFile::replaceByRename);

    EXPECT_EQ(ReadBytes(path), Bytes(100, 7));
    DWORD needed = 0;
    ::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> read(needed);
    ASSERT_TRUE(::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, read.data(), needed, &needed));
    wchar_t* text = nullptr;
    ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(read.data(), 1, DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_EQ(std::wstring(text), L"D:P(A;;FA;;;WD)");
    ::LocalFree(text);
    WIN32_FILE_ATTRIBUTE_DATA now {};
    ASSERT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &now));
    // Both halves are compared, so the creation time must be carried over exactly.
    EXPECT_EQ(now.ftCreationTime.dwHighDateTime, created.dwHighDateTime);
    EXPECT_EQ(now.ftCreationTime.dwLowDateTime, created.dwLowDateTime);
}

// A second hard link makes the rewrite go in place: the file keeps its identity, both names see
// the new bytes, and the backup folder is made but left empty after Commit.
TEST_F(WindowsRewrite, AFileWithTwoNamesIsRewrittenInPlaceBehindABackupThatGoesAfterwards)
{
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(5000, 1));
    ASSERT_TRUE(::CreateHardLinkW(File("b.bmp").c_str(), path.c_str(), nullptr));
    const CFileIdentity before = IdentityOf(path);

    Rewrite(path, Bytes(5000, 3), CReplacementFile::rewriteInPlace);

    EXPECT_EQ(ReadBytes(path), Bytes(5000, 3));
    EXPECT_EQ(ReadBytes(File("b.bmp")), Bytes(5000, 3)) << "the other name sees the new content too";
    EXPECT_EQ(IdentityOf(path), before);
    EXPECT_EQ(Names(File("")), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    ASSERT_TRUE(fs::is_directory(Backups()));
    // Empty, not absent: the in-place way makes the folder, and only its contents are gone after
    // Commit.
    EXPECT_TRUE(fs::is_empty(Backups()));
}

TEST_F(WindowsRewrite, WhileAFileIsRewrittenNoOtherProgramMayWriteOrReadIt)
{
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(10, 1));
    CFile original;
    ASSERT_TRUE(original.Open(Utf8(path).c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary));
    CReplacementFile file(kTag);
    ASSERT_TRUE(file.Open(original));
    for (const DWORD access : {DWORD(GENERIC_WRITE), DWORD(GENERIC_READ)}) {
        // Even a program offering to share reading, writing and deleting is refused while original
        // is open exclusively and the rewrite is under way.
        const HANDLE other = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "access " << access;
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE)
            ::CloseHandle(other);
    }
    file.Write("new", 3);
    file.Commit();
    // original is closed only after Commit, so it is held exclusively until the new content is in.
    original.Close();
    EXPECT_EQ(ReadBytes(path), (Bytes{'n', 'e', 'w'}));
}

TEST_F(WindowsRewrite, AFileAnotherProgramHasOpenIsLockedAndUntouched)
{
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(10, 1));
    // The other program shares only reading, so the open with shareExclusive below cannot succeed.
    const HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    CFile original;
    CFileException error;
    EXPECT_FALSE(original.Open(Utf8(path).c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    ::CloseHandle(reader);
    // No rewrite began, so the ten bytes are as written.
    EXPECT_EQ(ReadBytes(path), Bytes(10, 1));
}

TEST_F(WindowsRewrite, TheFoldersOnTheWayKeepTheirNamesWhileAFileIsRewritten)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine lets a folder above an open file be renamed, as Linux does";
    fs::create_directories(File("inner"));
    const fs::path path = File("inner/a.bmp");
    WriteBytes(path, Bytes(10, 1));
    {
        CFile original;
        ASSERT_TRUE(original.Open(Utf8(path).c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary));
        CReplacementFile file(kTag);
        ASSERT_TRUE(file.Open(original));
        // Neither the file's own folder nor the folder above it can be renamed while the rewrite
        // is open.
        EXPECT_FALSE(::MoveFileW(File("inner").c_str(), File("moved").c_str()));
        EXPECT_FALSE(::MoveFileW(File("").c_str(), (m_root / "moved").c_str()));
        file.Write("new", 3);
        file.Commit();
    }
    // Read after the block has ended, once original and file are destroyed.
    EXPECT_EQ(ReadBytes(path), (Bytes{'n', 'e', 'w'}));
}

// For both ways, replacement for a single name and in-place rewrite for two names, Abandon after
// 100 of 300 bytes must leave the 300 original bytes and no extra names, and leave the backup
// folder empty.
TEST_F(WindowsRewrite, AnAbandonedRewriteLeavesTheOriginalByteForByte)
{
    for (const bool twoNames : {false, true}) {
        const fs::path path = File(twoNames ? "linked.bmp" : "single.bmp");
        WriteBytes(path, Bytes(300, 4));
        if (twoNames) {
            ASSERT_TRUE(::CreateHardLinkW(File("other.bmp").c_str(), path.c_str(), nullptr));
        }
        {
            CFile original;
            ASSERT_TRUE(original.Open(Utf8(path).c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary));
            CReplacementFile file(kTag);
            ASSERT_TRUE(file.Open(original));
            // Only 100 of 300 bytes are written, so a partly written replacement or a
            // half-overwritten original would show.
            file.Write(Bytes(100, 9).data(), 100);
            file.Abandon();
        }
        EXPECT_EQ(ReadBytes(path), Bytes(300, 4)) << Utf8(path);
    }
    EXPECT_EQ(Names(File("")), (std::vector<std::string>{"linked.bmp", "other.bmp", "single.bmp"}));
    // is_empty needs the folder to exist; the in-place case made it.
    EXPECT_TRUE(fs::is_empty(Backups()));
}

// Hidden names of this file's rewrites start with a dot, the file name, the tag and the file's
// identity number. Leftovers with that prefix are removed by the next rewrite when nothing holds
// them; a held one stays, and so does one that is not this file's.
TEST_F(WindowsRewrite, ALeftoverOfAnEarlierRewriteIsRemovedUnlessSomeoneHoldsIt)
{
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(50, 1));
    // For a.bmp this is .a.bmp.test-N- where N is the file field of its identity; the test adds
    // six-letter endings of its own.
    const std::string prefix = "." + Utf8(path.filename()) + "." + kTag + "-" + std::to_string(IdentityOf(path).file) + "-";
    WriteBytes(File((prefix + "AAAAAA").c_str()), Bytes(20, 2));
    WriteBytes(File((prefix + "BBBBBB").c_str()), Bytes(20, 2));
    WriteBytes(File(".a.bmp.other-1-CCCCCC"), Bytes(20, 2));  // Not a rewrite's of this file.
    // Opened sharing reading only, so the leftover cannot be deleted while held and must survive
    // the rewrite.
    const HANDLE held = ::CreateFileW(File((prefix + "BBBBBB").c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    Rewrite(path, Bytes(50, 5), CReplacementFile::replaceByRename);
    ::CloseHandle(held);

    // BBBBBB stays because it was held and CCCCCC because it is not this file's; AAAAAA is gone.
    std::vector<std::string> kept{prefix + "BBBBBB", ".a.bmp.other-1-CCCCCC", "a.bmp"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(File("")), kept);
}

// A backup folder made beforehand with an access list granting everyone access must make Open
// refuse with backupFolderShared, and report that folder through BackupFailed and GetBackupFolder.
TEST_F(WindowsRewrite, ABackupFolderOthersMayWriteInIsRefused)
{
    if (UnderWine())
        GTEST_SKIP() << "Wine reports no access list given to a folder when it is made, so every folder looks private";
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(50, 1));
    // The second name makes the rewrite need a backup, which is why the backup folder is checked
    // at all.
    ASSERT_TRUE(::CreateHardLinkW(File("b.bmp").c_str(), path.c_str(), nullptr));
    SECURITY_ATTRIBUTES everyone {};
    everyone.nLength = sizeof everyone;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", 1, &everyone.lpSecurityDescriptor, nullptr));
    // The folder is made before the rewrite, so Open finds it there rather than creating it.
    ASSERT_TRUE(::CreateDirectoryW(Backups().c_str(), &everyone));
    ::LocalFree(everyone.lpSecurityDescriptor);

    CFile original;
    ASSERT_TRUE(original.Open(Utf8(path).c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary));
    CReplacementFile file(kTag);
    CFileException error;
    EXPECT_FALSE(file.Open(original, &error));
    EXPECT_EQ(error.m_failureCause, CFailureCause::backupFolderShared);
    EXPECT_TRUE(file.BackupFailed());
    EXPECT_EQ(file.GetBackupFolder(), Utf8(Backups()));
}

// A file standing where the backup folder must go makes Open fail with ERROR_DIRECTORY before any
// byte of the original changes.
TEST_F(WindowsRewrite, ABackupFolderThatIsAFileIsRefusedAndTheFileUntouched)
{
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(50, 1));
    ASSERT_TRUE(::CreateHardLinkW(File("b.bmp").c_str(), path.c_str(), nullptr));
    // A one-byte file at local/Test takes the place the backup folder needs.
    WriteBytes(Backups(), Bytes(1, 0));

    CFile original;
    ASSERT_TRUE(original.Open(Utf8(path).c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary));
    CReplacementFile file(kTag);
    CFileException error;
    EXPECT_FALSE(file.Open(original, &error));
    EXPECT_TRUE(file.BackupFailed());
    EXPECT_EQ(error.m_lOsError, long(ERROR_DIRECTORY));
    // Closed before the read, as the exclusive open would refuse it.
    original.Close();
    EXPECT_EQ(ReadBytes(path), Bytes(50, 1));
}

namespace {

// Starts the rewrite that stops half-way on path, in mode "wait" or "write", and waits until
// it has written its first half.
PROCESS_INFORMATION StartAHalfWayRewrite(const fs::path& path, const wchar_t* mode, DWORD flags = 0)
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The child program is looked for beside the test executable; it reads the mode and the path
    // from its command line.
    const fs::path child = fs::path(self).parent_path() / "tavrel_killed_rewrite_child.exe";
    // Both paths are quoted so spaces in the temporary folder do not split the arguments.
    std::wstring line = L"\"" + child.wstring() + L"\" " + mode + L" \"" + path.wstring() + L"\"";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    // CreateProcessW may change the command line buffer, so a writable std::wstring is passed
    // through data().
    if (!::CreateProcessW(child.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "the child did not start: " << ::GetLastError();
        return process;
    }
    fs::path ready = path;
    ready += ".ready";
    DWORD exitCode = STILL_ACTIVE;
    // Polls every 50 ms for at most 600 rounds, about 30 seconds, and stops early once the ready
    // file appears or the child has ended.
    for (int waited = 0; waited < 600 && !fs::exists(ready) && exitCode == STILL_ACTIVE; ++waited) {
        ::Sleep(50);
        ::GetExitCodeProcess(process.hProcess, &exitCode);
    }
    EXPECT_TRUE(fs::exists(ready)) << "the child ended with " << exitCode;
    // Removed so it is not listed among the folder's names later.
    fs::remove(ready);
    return process;
}

// Waits for the child's end and gives its exit status.
DWORD EndOf(PROCESS_INFORMATION& process)
{
    ::WaitForSingleObject(process.hProcess, 30000);
    // The wait is at most 30 seconds; a child still running after that gives STILL_ACTIVE here.
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return exitCode;
}

// Runs the rewrite that is killed half-way on path; its content is then part new, part old.
void KillARewriteHalfWay(const fs::path& path)
{
    PROCESS_INFORMATION process = StartAHalfWayRewrite(path, L"wait");
    ::TerminateProcess(process.hProcess, 1);
    EndOf(process);
}

}  // namespace

TEST_F(WindowsRewrite, AKilledInPlaceRewriteIsUndoneByTheNextRunWhenTheFileIsStillThatFile)
{
    const fs::path path = File("a.bmp");
    // Each byte is at % 251, so byte 0 is 0 and a 9 there shows the child's overwrite had begun.
    Bytes original(4000);
    for (std::size_t at = 0; at < original.size(); ++at)
        original[at] = static_cast<char>(at % 251);
    WriteBytes(path, original);
    ASSERT_TRUE(::CreateHardLinkW(File("b.bmp").c_str(), path.c_str(), nullptr));

    KillARewriteHalfWay(path);
    const Bytes half = ReadBytes(path);
    ASSERT_EQ(half.size(), original.size());
    ASSERT_EQ(half[0], 9) << "the killed rewrite had begun to overwrite the file";
    // The last byte is still the original's, so only the first half was overwritten.
    ASSERT_EQ(half.back(), original.back());

    // A dry run foretells one restore; the real run below restores the file and empties the
    // backups.
    const std::vector<CInterruptedRewrite> foretold = AfxUndoInterruptedRewrites(kTag, true);
    ASSERT_EQ(foretold.size(), 1u);
    EXPECT_EQ(foretold[0].action, CInterruptedRewrite::wouldRestore);
    EXPECT_EQ(ReadBytes(path), half) << "a dry run changes nothing";

    const std::vector<CInterruptedRewrite> done = AfxUndoInterruptedRewrites(kTag, false);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].action, CInterruptedRewrite::restored);
    EXPECT_EQ(fs::path(done[0].strFile.str()), path);
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_TRUE(fs::is_empty(Backups()));
    // A third call finds nothing, so a restore is reported only once.
    EXPECT_TRUE(AfxUndoInterruptedRewrites(kTag, false).empty());
}

TEST_F(WindowsRewrite, AKilledRewriteWhoseFileChangedSinceKeepsItsBackupAndNamesIt)
{
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(4000, 1));
    ASSERT_TRUE(::CreateHardLinkW(File("b.bmp").c_str(), path.c_str(), nullptr));
    KillARewriteHalfWay(path);
    // WriteBytes truncates and rewrites the same file, so this is a change of content rather than
    // another file under the name; it still makes the undo keep the backup.
    WriteBytes(path, Bytes(10, 5));  // Another program's content since.

    for (int run = 0; run < 2; ++run) {
        const std::vector<CInterruptedRewrite> told = AfxUndoInterruptedRewrites(kTag, false);
        ASSERT_EQ(told.size(), 1u) << "run " << run;
        EXPECT_EQ(told[0].action, CInterruptedRewrite::kept);
        EXPECT_EQ(told[0].failure.cause, CFailureCause::changedByAnotherProgram);
        // The kept backup holds the 4000 bytes read, and each run reports it the same way.
        EXPECT_EQ(ReadBytes(told[0].strBackup.str()), Bytes(4000, 1)) << "the backup holds the content read";
    }
    EXPECT_EQ(ReadBytes(path), Bytes(10, 5));
}

// A CTRL_BREAK_EVENT sent to the child's own process group must let its rewrite clean up before
// the process ends: the original comes back byte for byte, no extra names are left, and the backup
// folder is empty.
TEST_F(WindowsRewrite, CtrlBreakDuringARewriteCleansUpBeforeTheProcessEnds)
{
    // The event goes to the processes of this console; a test run without one makes its own.
    ::FreeConsole();
    ::AllocConsole();
    for (const bool twoNames : {false, true}) {
        const fs::path path = File(twoNames ? "linked.bmp" : "single.bmp");
        Bytes original(4000);
        for (std::size_t at = 0; at < original.size(); ++at)
            original[at] = static_cast<char>(at % 13);
        WriteBytes(path, original);
        if (twoNames) {
            ASSERT_TRUE(::CreateHardLinkW(File("other.bmp").c_str(), path.c_str(), nullptr));
        }
        // CREATE_NEW_PROCESS_GROUP makes the child's process id a group id that
        // GenerateConsoleCtrlEvent can target, so the event does not reach this test process.
        PROCESS_INFORMATION process = StartAHalfWayRewrite(path, L"write", CREATE_NEW_PROCESS_GROUP);
        if (twoNames) {
            // Only in the two-name case is the first half written into the original itself,
            // visible through its other name.
            ASSERT_EQ(ReadBytes(File("other.bmp"))[0], 9) << "the in-place rewrite had begun";
        }
        // If the event cannot be sent, the child is ended so it does not linger, and the test is
        // skipped under Wine or failed elsewhere.
        if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId)) {
            const DWORD refused = ::GetLastError();
            ::TerminateProcess(process.hProcess, 1);
            EndOf(process);
            if (UnderWine())
                GTEST_SKIP() << "Wine sends no console events to a process group of a console it made (error " << refused << ")";
            FAIL() << "no console event could be sent: " << refused;
        }
        // STATUS_CONTROL_C_EXIT, not the child's own 5 after 6000 writes, shows the event ended
        // it.
        EXPECT_EQ(EndOf(process), DWORD(STATUS_CONTROL_C_EXIT)) << Utf8(path);
        EXPECT_EQ(ReadBytes(path), original) << Utf8(path);
    }
    EXPECT_EQ(Names(File("")), (std::vector<std::string>{"linked.bmp", "other.bmp", "single.bmp"}));
    EXPECT_TRUE(fs::is_empty(Backups()));
}

// A read-only file makes Open fail with ERROR_FILE_READ_ONLY, and the failed Open must release the
// file so that another exclusive open succeeds.
TEST_F(WindowsRewrite, ARewriteThatCannotBeginHoldsNothing)
{
    const fs::path path = File("a.bmp");
    WriteBytes(path, Bytes(10, 1));
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    CReplacementFile file(kTag);
    CFileException error;
    ASSERT_FALSE(file.Open(Utf8(path).c_str(), &error));
    EXPECT_EQ(error.m_lOsError, long(ERROR_FILE_READ_ONLY));
    // file is still alive here, so any handle it kept on a.bmp would make this exclusive open
    // fail.
    CFile other;
    EXPECT_TRUE(other.Open(Utf8(path).c_str(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary))
        << "the refused rewrite still holds the file";
}
