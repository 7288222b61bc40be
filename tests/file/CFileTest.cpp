/*
 * Exercises the file layer against real files in a temporary folder. CFileException turns a cause
 * and a path into user text, and system errors map both to the framework's numeric causes and to
 * CFailureCause. CFile opens, reads, seeks, writes, shares and closes files, and CFileHandle owns
 * a bare descriptor. Each test builds its files with TempDir and WriteBytes, drives CFile or
 * CFileHandle, and compares the recorded cause, system error and path with what the system did.
 * The tests that use errno, links, chdir, a file size limit or a descriptor closed behind the
 * object's back are built only off Windows.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <fcntl.h>

#include <filesystem>

#include "CFile.h"
#include "FailureCause.h"
#include "FileStatus.h"
#include "Processes.h"
#include "TestFiles.h"

TEST(CFileException, TextsNameThePathOrAnUnnamedFile)
{
    struct Case {
        int cause;
        const char* path;
        const char* text;
    };
    // One row per listed cause, each with a path, so the path is seen spliced into the text. The
    // last row repeats diskFull with an empty path, which must read as an unnamed file rather than
    // leave a gap in the sentence.
    const Case cases[] = {
        {CFileException::none, "/x", "No error occurred."},
        {CFileException::genericException, "/x", "An unknown error occurred while accessing /x."},
        {CFileException::fileNotFound, "/d/a.act", "/d/a.act was not found."},
        {CFileException::badPath, "/x", "/x contains an incorrect path."},
        {CFileException::tooManyOpenFiles, "/x", "Could not open /x because there are too many open files."},
        {CFileException::accessDenied, "/x", "Access to /x was denied."},
        {CFileException::invalidFile, "/x", "An incorrect file handle was associated with /x."},
        {CFileException::removeCurrentDir, "/x", "Could not remove /x because it is the current directory."},
        {CFileException::directoryFull, "/x", "Could not create /x because the directory is full."},
        {CFileException::badSeek, "/x", "Seek failed on /x"},
        {CFileException::hardIO, "/x", "Encountered a hardware I/O error while accessing /x."},
        {CFileException::sharingViolation, "/x", "Encountered a sharing violation while accessing /x."},
        {CFileException::lockViolation, "/x", "Encountered a locking violation while accessing /x."},
        {CFileException::diskFull, "/x", "Disk full while accessing /x."},
        {CFileException::endOfFile, "/x", "Attempted to access /x past its end."},
        {CFileException::diskFull, "", "Disk full while accessing an unnamed file."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileException(c.cause, c.path).GetErrorMessage().str(), c.text) << c.cause;
    // The memory exception has a fixed text that names no path.
    EXPECT_EQ(CMemoryException().GetErrorMessage().str(), "Out of memory.");
}

#ifndef _WIN32
// System errors are errno values here; Windows' own are mapped in its own test.
TEST(CFileException, SystemErrorsMapToCauses)
{
    // The errors are compared with bare numbers, so the table pins the numeric values of the
    // causes as well as the mapping. Several errors share one cause: ENOTDIR and ENAMETOOLONG both
    // give 3, and EINVAL and EEXIST, which have no cause of their own, fall to 1.
    const std::pair<int, int> cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5},
        {EROFS, 5}, {EBADF, 6}, {EIO, 10}, {EWOULDBLOCK, 11}, {ENOSPC, 13}, {EDQUOT, 13}, {EFBIG, 13},
        {EINVAL, 1}, {EEXIST, 1},
    };
    for (const auto& [error, cause] : cases)
        EXPECT_EQ(CFileException::OsErrorToCause(error), cause) << error;
}

// System errors are errno values here; Windows' own are mapped in its own test.
// What callers tell users is chosen by cause: errors that read alike share one, the
// layer's own causes keep theirs with the framework's cause beside them, and the rest fall to
// the system's text.
TEST(CFileException, ErrorsAndTheLayersOwnCausesGiveTheirFailureCause)
{
    // Zero gives none, and anything not listed falls to other, including a negative number such as
    // -100. EFBIG gives other here, although OsErrorToCause maps it to 13 like ENOSPC, so the two
    // mappings are not the same table.
    const std::pair<long, CFailureCause> cases[] = {
        {0, CFailureCause::none},
        {ENOENT, CFailureCause::notFound},
        {EISDIR, CFailureCause::isFolder},
        {ENAMETOOLONG, CFailureCause::nameTooLong},
        {ENOTDIR, CFailureCause::notAFolder},
        {ELOOP, CFailureCause::linkLoop},
        {EACCES, CFailureCause::accessDenied},
        {EPERM, CFailureCause::accessDenied},
        {EWOULDBLOCK, CFailureCause::locked},
        {EMFILE, CFailureCause::tooManyOpenFiles},
        {ENFILE, CFailureCause::tooManyOpenFiles},
        {EROFS, CFailureCause::readOnly},
        {ENOSPC, CFailureCause::diskFull},
        {EDQUOT, CFailureCause::diskFull},
        {EFBIG, CFailureCause::other},
        {EIO, CFailureCause::other},
        {-100, CFailureCause::other},
    };
    for (const auto& [error, cause] : cases) {
        EXPECT_EQ(AfxSystemFailureCause(error), cause) << error;
        // The exception is built from the framework cause and the raw error, and it must still
        // derive m_failureCause from that error. One object therefore checks both mappings. The
        // cast narrows the long error to the int that OsErrorToCause takes.
        const CFileException raised(CFileException::OsErrorToCause(static_cast<int>(error)), "x", error);
        EXPECT_EQ(raised.m_failureCause, cause) << error;
        EXPECT_EQ(raised.m_lOsError, error);
    }
    // For errors that fall to other, users see the system's own wording, so that wording is pinned
    // for one such error.
    EXPECT_EQ(AfxSystemErrorText(EIO), "Input/output error");

    // The layer's own causes come with no system error, and with the framework's nearest cause.
    const std::pair<CFailureCause, int> own[] = {
        {CFailureCause::notRegularFile, CFileException::accessDenied},
        {CFailureCause::noFreeInodes, CFileException::diskFull},
        {CFailureCause::changedWhileFiltered, CFileException::sharingViolation},
        {CFailureCause::changedByAnotherProgram, CFileException::sharingViolation},
        {CFailureCause::backupFolderForeign, CFileException::accessDenied},
        {CFailureCause::backupFolderShared, CFileException::accessDenied},
        {CFailureCause::noCacheFolder, CFileException::accessDenied},
        {CFailureCause::beyondFormatLimits, CFileException::genericException},
    };
    for (const auto& [cause, framework] : own) {
        // A failure that carries only a layer cause leaves m_lOsError at 0 and takes the framework
        // cause from the table; for example, noFreeInodes gives diskFull.
        const CFileException raised(CFileFailure{cause}, "x");
        EXPECT_EQ(raised.m_failureCause, cause);
        EXPECT_EQ(raised.m_cause, framework) << static_cast<int>(cause);
        EXPECT_EQ(raised.m_lOsError, 0);
    }
    // A system error beside a cause of the system's own gives the framework's cause for it.
    const CFileException full(CFileFailure::OfSystem(ENOSPC), "x");
    EXPECT_EQ(full.m_failureCause, CFailureCause::diskFull);
    EXPECT_EQ(full.m_cause, CFileException::diskFull);
    EXPECT_EQ(full.m_lOsError, ENOSPC);
}

// POSIX links; Windows' hard links have a test of their own.
// Every name of one file, another spelling or a link of either kind, gives one identity, both by name and
// through an open file; another file gives another, even with the same content.
TEST(CFile, AFileHasOneIdentityWhateverItsName)
{
    // a.bmp and b.bmp hold the same bytes, so the identity cannot come from content. hard.bmp is a
    // second directory entry for a.bmp, and soft.bmp is a relative symlink that resolves inside
    // dir.
    TempDir dir;
    WriteBytes(dir.path("a.bmp"), Bytes{1, 2, 3});
    WriteBytes(dir.path("b.bmp"), Bytes{1, 2, 3});
    ASSERT_EQ(::link(dir.path("a.bmp").c_str(), dir.path("hard.bmp").c_str()), 0);
    std::filesystem::create_symlink("a.bmp", dir.path("soft.bmp"));

    CFileIdentity byName;
    ASSERT_TRUE(AfxGetFileIdentity(dir.path("a.bmp").c_str(), byName));
    EXPECT_NE(byName.file, 0u);
    // Each spelling is checked twice, by path through AfxGetFileIdentity and by an open file
    // through GetIdentity, and both results must equal the identity taken from a.bmp.
    for (const std::string& path : {dir.path("a.bmp"), dir.path("./a.bmp"), dir.path("hard.bmp"), dir.path("soft.bmp")}) {
        CFileIdentity other, held;
        ASSERT_TRUE(AfxGetFileIdentity(path.c_str(), other)) << path;
        EXPECT_EQ(other, byName) << path;
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeBinary)) << path;
        ASSERT_TRUE(file.GetIdentity(held)) << path;
        EXPECT_EQ(held, byName) << path;
    }
    CFileIdentity another;
    ASSERT_TRUE(AfxGetFileIdentity(dir.path("b.bmp").c_str(), another));
    EXPECT_NE(another, byName);
    // A missing path makes the lookup return false.
    EXPECT_FALSE(AfxGetFileIdentity(dir.path("missing.bmp").c_str(), another));
    // AfxIsRegularFile follows the symlink, so soft.bmp counts as a regular file; a folder and a
    // missing path do not.
    EXPECT_TRUE(AfxIsRegularFile(dir.path("soft.bmp").c_str()));
    EXPECT_FALSE(AfxIsRegularFile(dir.str().c_str()));
    EXPECT_FALSE(AfxIsRegularFile(dir.path("missing.bmp").c_str()));
}

// POSIX names from the root and the current folder's chdir.
TEST(CFile, OpenFailuresGiveTheCauseAndTheFullPath)
{
    TempDir dir;
    WriteBytes(dir.path("there"), {1});
    // Relative names now resolve inside dir. Every recorded path is the absolute one built from
    // dir, which shows that the layer prefixes the current folder.
    ASSERT_EQ(::chdir(dir.str().c_str()), 0);
    struct Case {
        std::string name;
        int cause;
        std::string recorded;
    };
    // The recorded path keeps the name as given, with dot and dot-dot not collapsed.
    // "./sub/../there" fails because sub must exist before the system can go up from it. "there/x"
    // uses a file as a folder, so it gives badPath. Opening the folder itself gives accessDenied.
    // The last name is a slash plus 259 bytes, 260 in all, one more than the next test opens.
    const Case cases[] = {
        {"missing.bmp", CFileException::fileNotFound, dir.path("missing.bmp")},
        {"./sub/../there", CFileException::fileNotFound, dir.path("./sub/../there")},  // No sub to go up from.
        {"there/x", CFileException::badPath, dir.path("there/x")},
        {dir.str(), CFileException::accessDenied, dir.str()},
        {"", CFileException::fileNotFound, ""},
        {"/" + std::string(259, 'a'), CFileException::badPath, "/" + std::string(259, 'a')},
    };
    for (const Case& c : cases) {
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(c.name.c_str(), CFile::typeBinary | CFile::modeRead, &error)) << c.name;
        EXPECT_EQ(error.m_cause, c.cause) << c.name;
        EXPECT_EQ(error.m_strFileName.str(), c.recorded) << c.name;
        // A CFile that failed to open still reports the path it tried, although it holds no
        // handle.
        EXPECT_EQ(file.GetFilePath().str(), c.recorded) << c.name;
        // The length of a file that did not open raises the not-found cause.
        EXPECT_THROW(file.GetLength(), CFileException) << c.name;
    }
    // Returns to the root so later tests do not resolve relative names inside this test's folder.
    ASSERT_EQ(::chdir("/"), 0);
}
#endif

TEST(CFile, NamesUpTo259BytesOpen)
{
    TempDir dir;
    std::string name = dir.path("");
    // Pads the folder's path with 'n' until the whole name is exactly 259 bytes.
    name += std::string(259 - name.size(), 'n');
    ASSERT_EQ(name.size(), 259u);
    WriteBytes(name, {1, 2, 3});
    CFile file;
    ASSERT_TRUE(file.Open(name.c_str(), CFile::typeBinary | CFile::modeRead));
    EXPECT_EQ(file.GetLength(), 3u);
}

TEST(CFile, ReadSeeksAndStopsShortAtTheEnd)
{
    TempDir dir;
    WriteBytes(dir.path("f"), {10, 11, 12, 13, 14});
    CFile file;
    ASSERT_TRUE(file.Open(dir.path("f").c_str(), CFile::typeBinary | CFile::modeRead));
    EXPECT_EQ(file.GetLength(), 5u);
    // Seek returns the new offset. From offset 3 in a 5-byte file, a read of 8 returns 2 (bytes 13
    // and 14). The next read returns 0 at the end instead of throwing, while a read after Close
    // throws.
    EXPECT_EQ(file.Seek(3, CFile::begin), 3u);
    BYTE buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8), 2u);
    EXPECT_EQ(buffer[0], 13);
    EXPECT_EQ(buffer[1], 14);
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    file.Close();
    EXPECT_THROW(file.Read(buffer, 1), CFileException);
}

TEST(CFile, ReadersShareAndAWriterOrAnExclusiveReaderExcludes)
{
    TempDir dir;
    const std::string path = dir.path("f");
    WriteBytes(path, {1, 2, 3});
    constexpr UINT read = CFile::typeBinary | CFile::modeRead;
    constexpr UINT write = CFile::typeBinary | CFile::modeCreate | CFile::modeWrite;
    struct Case {
        const char* what;
        UINT first, second;
        bool shared;
    };
    // Both opens happen in this process. A reader and a writer exclude each other in either order,
    // and shareExclusive on either side refuses the other open. Every refusal must carry
    // sharingViolation.
    const Case cases[] = {
        {"two readers", read, read, true},
        {"a reader, then a writer", read, write, false},
        {"a writer, then a reader", CFile::typeBinary | CFile::modeReadWrite, read, false},
        {"a reader, then an exclusive reader", read, read | CFile::shareExclusive, false},
        {"an exclusive reader, then a reader", read | CFile::shareExclusive, read, false},
    };
    for (const Case& c : cases) {
        // Both files live inside the loop body, so each case closes them before the next case
        // opens.
        CFile first;
        ASSERT_TRUE(first.Open(path.c_str(), c.first)) << c.what;
        CFile second;
        CFileException error;
        EXPECT_EQ(second.Open(path.c_str(), c.second, &error), c.shared ? TRUE : FALSE) << c.what;
        if (!c.shared) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation) << c.what;
        }
    }
    {
        // The hold comes from a separate process, which locked() confirms, so the refusal cannot
        // come from anything this process does.
        LockingProcess child(path);
        ASSERT_TRUE(child.locked());
        CFile writer;
        CFileException error;
        // The writer's flags include modeCreate, which truncates. The refusal must therefore come
        // before any truncation, which the byte check after the block proves.
        EXPECT_FALSE(writer.Open(path.c_str(), write, &error));
        EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    }
    // A refused create must not have emptied the file that someone else held.
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
}

TEST(CFile, CreateTruncatesAndAFileWithoutWriteBitsIsReadOnly)
{
    TempDir dir;
    const std::string path = dir.path("f");
    WriteBytes(path, {1, 2, 3, 4});
    {
        CFile file;
        // modeCreate on the existing 4-byte file truncates it to 0 before anything is written, so
        // the result is exactly the two new bytes.
        ASSERT_TRUE(file.Open(path.c_str(), CFile::typeBinary | CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(file.GetLength(), 0u);
        const BYTE data[] = {9, 8};
        file.Write(data, 2);
        file.Close();
    }
    EXPECT_EQ(ReadBytes(path), (Bytes{9, 8}));

    // With every write bit cleared, a create-for-write is refused with accessDenied and does not
    // truncate the file, while a plain read still opens.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(path.c_str(), CFile::typeBinary | CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::accessDenied);
    EXPECT_EQ(ReadBytes(path), (Bytes{9, 8}));
    EXPECT_TRUE(file.Open(path.c_str(), CFile::typeBinary | CFile::modeRead));
}

#ifndef _WIN32
// A full disk is a file size limit here, which only POSIX systems give.
TEST(CFile, AWriteCutShortRaisesDiskFull)
{
    TempDir dir;
    const std::string path = dir.path("f");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::typeBinary | CFile::modeCreate | CFile::modeWrite));
    const Bytes data(1000, 7);
    // -1 stays only if Write returns without throwing, which makes the final check fail.
    int cause = -1;
    try {
        // While the limit is in scope, the 1000-byte write cannot pass 100 bytes. The system then
        // reports a too-large file, which OsErrorToCause maps to diskFull (EFBIG gives 13), and
        // the exception carries the file's path.
        FileSizeLimit limit(100);
        file.Write(data.data(), static_cast<UINT>(data.size()));
    } catch (const CFileException& e) {
        cause = e.m_cause;
        EXPECT_EQ(e.m_strFileName.str(), path);
    }
    EXPECT_EQ(cause, CFileException::diskFull);
}
#endif

#ifndef _WIN32
// The one close whose failure is reported: the handle under the file is closed behind its
// back, so the system refuses the close that CFile::Close asks for.
TEST(CFile, AFailedCloseRaisesWithTheSystemsErrorAndLeavesTheFileClosed)
{
    TempDir dir;
    const std::string path = dir.path("f");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::typeBinary | CFile::modeCreate | CFile::modeWrite));
    // Closing the descriptor directly leaves CFile holding a number the system no longer knows.
    // Its Close then gets EBADF, which maps to invalidFile, and it must still clear the handle so
    // that a second Close does nothing.
    ASSERT_EQ(::close(file.GetHandle()), 0);
    int cause = -1;
    long osError = 0;
    try {
        file.Close();
    } catch (const CFileException& e) {
        cause = e.m_cause;
        osError = e.m_lOsError;
        EXPECT_EQ(e.m_strFileName.str(), path);
    }
    EXPECT_EQ(cause, CFileException::invalidFile);
    EXPECT_EQ(osError, EBADF);
    EXPECT_EQ(file.GetHandle(), kNoFileHandle);
    EXPECT_NO_THROW(file.Close());
}

TEST(CFileHandle, CloseGivesTheSystemsErrorAndHoldsNothingAfter)
{
    TempDir dir;
    const std::string path = dir.path("f");
    // CFileHandle takes the raw descriptor. Close returns 0 on success, and on a handle that is
    // already empty it also returns 0, so a repeated Close is harmless.
    CFileHandle handle(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_TRUE(handle.IsOpen());
    const AfxFileHandle fd = handle.Get();
    EXPECT_EQ(handle.Close(), 0);
    EXPECT_FALSE(handle.IsOpen());
    // The descriptor really went: the system no longer knows it.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(handle.Close(), 0);

    // The descriptor is closed behind the handle's back, so Close reports the system's EBADF but
    // still forgets the number.
    CFileHandle stale(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(stale.IsOpen());
    ASSERT_EQ(::close(stale.Get()), 0);
    EXPECT_EQ(stale.Close(), EBADF);
    EXPECT_FALSE(stale.IsOpen());
}
#endif
