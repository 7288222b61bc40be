/*
 * Exercises CReplacementFile, which writes new content for a named file and puts it in place only
 * when committed. A file with one name gets the replaceByRename method, using a hidden file beside
 * it. A file with a second hard link gets rewriteInPlace, behind a backup kept in a folder under
 * the cache location that an environment variable names. The tests check that permission bits and
 * symlinks survive and that an uncommitted object leaves the original and no hidden file. They
 * also check that Check predicts Open without making anything, that refusals carry their cause and
 * path, and that AfxUndoInterruptedRewrites clears leftovers. kTag names every hidden file, and
 * ScopedVariable points the cache variable into each test's folder.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "CReplacementFile.h"
#include "FailureCause.h"
#include "ScopedVariable.h"
#include "TestFiles.h"

namespace {

// The caller names its hidden files; this one is the tests'.
constexpr const char* kTag = "test";

void Replace(const std::string& path, const Bytes& bytes)
{
    // ASSERT inside a void helper only returns from the helper. A failed Open skips the write, and
    // the calling test goes on to check the file's bytes.
    CReplacementFile file(kTag);
    ASSERT_TRUE(file.Open(path.c_str()));
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.Commit();
}

#ifdef _WIN32
// Where the backups of in-place rewrites go: %LOCALAPPDATA%\Tavrel.
constexpr const char* kCacheVariable = "LOCALAPPDATA";
#else
// The backup folder lives under this variable, so tests redirect it into their own temporary
// folder.
constexpr const char* kCacheVariable = "XDG_CACHE_HOME";

unsigned ModeOf(const std::string& path)
{
    // lstat does not follow a symlink, so the mode is the link's own and S_ISLNK can see it. A
    // failed lstat leaves the zeroed struct and returns 0.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}
#endif

}  // namespace

#ifndef _WIN32
// Permission bits and symbolic links as POSIX has them.
TEST(CReplacementFile, ReplacesContentAndKeepsPermissionBits)
{
    TempDir dir;
    const std::string path = dir.path("a.bmp");
    WriteBytes(path, Bytes(10, 1));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Replace(path, Bytes(4, 2));
    EXPECT_EQ(ReadBytes(path), Bytes(4, 2));
    // Only the low permission bits are compared; 0640 must survive the replacement. The single
    // remaining name shows that no hidden file was left beside it.
    EXPECT_EQ(ModeOf(path) & 07777, 0640u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bmp"});
}

// Permission bits and symbolic links as POSIX has them.
TEST(CReplacementFile, FollowsALinkAndKeepsIt)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path("real"));
    WriteBytes(dir.path("real/target.bmp"), Bytes(3, 1));
    // The link is relative. After the replacement it must still be a link with the same target
    // text, and the bytes must land in the target. The two names left are real and link.bmp.
    std::filesystem::create_symlink("real/target.bmp", dir.path("link.bmp"));
    Replace(dir.path("link.bmp"), Bytes(3, 9));
    EXPECT_TRUE(S_ISLNK(ModeOf(dir.path("link.bmp"))));
    EXPECT_EQ(ReadBytes(dir.path("real/target.bmp")), Bytes(3, 9));
    EXPECT_EQ(std::filesystem::read_symlink(dir.path("link.bmp")), "real/target.bmp");
    EXPECT_EQ(dir.names().size(), 2u);
}
#endif

TEST(CReplacementFile, AnUncommittedRewriteLeavesTheOriginalAndNoHiddenFile)
{
    TempDir dir;
    const std::string path = dir.path("a.bmp");
    WriteBytes(path, Bytes(10, 1));
    {
        CReplacementFile file(kTag);
        ASSERT_TRUE(file.Open(path.c_str()));
        const Bytes half(5, 2);
        file.Write(half.data(), 5);
        const std::vector<std::string> names = dir.names();
        ASSERT_EQ(names.size(), 2u);  // The hidden file is beside the original, named with the caller's tag.
#ifdef _WIN32
        EXPECT_EQ(names[0].rfind(".a.bmp.test-", 0), 0u) << names[0];
#else
        struct stat original {};
        ASSERT_EQ(::stat(path.c_str(), &original), 0);
        // For example, an original at inode 1234 gives a hidden name that starts with
        // ".a.bmp.test-1234-" and has exactly six more characters. The test expects that name
        // first in the list, ahead of a.bmp.
        const std::string prefix = ".a.bmp.test-" + std::to_string(original.st_ino) + "-";  // And the original's inode.
        EXPECT_EQ(names[0].rfind(prefix, 0), 0u) << names[0];
        EXPECT_EQ(names[0].size(), prefix.size() + 6) << names[0];
#endif
    }
    // Leaving the scope without Commit removes the hidden file and leaves the original's ten bytes
    // as they were.
    EXPECT_EQ(ReadBytes(path), Bytes(10, 1));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bmp"});
}

TEST(CReplacementFile, RefusesReadOnlyLockedAndUnreachableFiles)
{
    TempDir dir;
    WriteBytes(dir.path("ro.bmp"), Bytes(3, 1));
    ASSERT_EQ(::chmod(dir.path("ro.bmp").c_str(), 0444), 0);
    WriteBytes(dir.path("held.bmp"), Bytes(3, 1));
    CFile holder;
    // A plain reader held open by another CFile is enough to make the rewrite refuse with
    // sharingViolation.
    ASSERT_TRUE(holder.Open(dir.path("held.bmp").c_str(), CFile::typeBinary | CFile::modeRead));

    // Read-only bits give accessDenied, as does naming the folder itself. A missing folder gives
    // fileNotFound on POSIX, and each error records the path as given.
    const std::pair<std::string, int> cases[] = {
        {dir.path("ro.bmp"), CFileException::accessDenied},
        {dir.path("held.bmp"), CFileException::sharingViolation},
#ifdef _WIN32
        {dir.path("gone/a.bmp"), CFileException::badPath},  // Windows tells a missing folder from a missing file.
#else
        {dir.path("gone/a.bmp"), CFileException::fileNotFound},
#endif
        {dir.str(), CFileException::accessDenied},
    };
    for (const auto& [path, cause] : cases) {
        CReplacementFile file(kTag);
        CFileException error;
        EXPECT_FALSE(file.Open(path.c_str(), &error)) << path;
        EXPECT_EQ(error.m_cause, cause) << path;
        EXPECT_EQ(error.m_strFileName.str(), path) << path;
    }
    // After every refusal, ro.bmp keeps its bytes, and only the two original names remain, so no
    // refused Open left a hidden file.
    EXPECT_EQ(ReadBytes(dir.path("ro.bmp")), Bytes(3, 1));
    EXPECT_EQ(dir.names().size(), 2u);
}

TEST(CReplacementFile, CreatesAFileThatDidNotExist)
{
    TempDir dir;
    // With no original there, the helper still succeeds, and the committed file is the only name
    // in the folder.
    Replace(dir.path("new.bmp"), Bytes(2, 5));
    EXPECT_EQ(ReadBytes(dir.path("new.bmp")), Bytes(2, 5));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"new.bmp"});
}

TEST(CReplacementFile, ANewFileDoesNotTakeANameThatAnotherProgramTookMeanwhile)
{
    TempDir dir;
    const std::string path = dir.path("new.bmp");
    CReplacementFile file(kTag);
    // The name is free at Open, so MakesNewFile is true. After Flush, another writer takes the
    // name. Replace must then throw changedWhileFiltered with the path, keep the other writer's 3
    // bytes and remove its own hidden file.
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_TRUE(file.MakesNewFile());
    file.Write("ours", 4);
    file.Flush();
    WriteBytes(path, Bytes(3, 7));
    try {
        file.Replace();
        ADD_FAILURE() << "the other program's file was replaced";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_failureCause, CFailureCause::changedWhileFiltered);
        EXPECT_EQ(error.m_strFileName.str(), path);
    }
    EXPECT_EQ(ReadBytes(path), Bytes(3, 7));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"new.bmp"}) << "the hidden file was left";
}

TEST(CReplacementFile, NewContentShorterThanTheFileEndsItWhicheverWayItIsWritten)
{
    const Bytes shorter = {1, 2, 3, 4, 5};
    // Each pass rewrites a 4000-byte file with 5 bytes. In place, the file must be cut to 5 bytes
    // after writing, or bytes 6 to 4000 would remain. A hard-linked b.bmp shares the bytes, so it
    // must read the same 5.
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "in place" : "replaced");
        TempDir dir;
        const ScopedVariable cache(kCacheVariable, dir.path("cache"));
        const std::string path = dir.path("a.bmp");
        WriteBytes(path, Bytes(4000, 9));
        if (hardLinked)
            std::filesystem::create_hard_link(path, dir.path("b.bmp"));
        {
            // Held until it ends: on Windows no one else may open the file till then.
            CReplacementFile file(kTag);
            ASSERT_TRUE(file.Open(path.c_str()));
            EXPECT_FALSE(file.MakesNewFile());
            // The method is rewriteInPlace exactly when the file has a second hard link.
            EXPECT_EQ(file.GetMethod() == CReplacementFile::rewriteInPlace, hardLinked);
            file.Write(shorter.data(), static_cast<UINT>(shorter.size()));
            file.Commit();
        }
        EXPECT_EQ(ReadBytes(path), shorter);
        if (hardLinked) {
            EXPECT_EQ(ReadBytes(dir.path("b.bmp")), shorter);
        }
    }
}

TEST(CReplacementFile, CheckByNameTellsANewFileFromAnExistingOne)
{
    TempDir dir;
    WriteBytes(dir.path("old.bmp"), Bytes(6, 1));
    CReplacementFile file(kTag);
    // Check only looks. A missing name in an existing folder passes as a new file, an existing
    // one-name file passes with replaceByRename, and a missing folder fails with notFound. The
    // folder must end with only old.bmp in it.
    EXPECT_TRUE(file.Check(dir.path("new.bmp").c_str()));
    EXPECT_TRUE(file.MakesNewFile());
    EXPECT_TRUE(file.Check(dir.path("old.bmp").c_str()));
    EXPECT_FALSE(file.MakesNewFile());
    EXPECT_EQ(file.GetMethod(), CReplacementFile::replaceByRename);
    CFileException error;
    EXPECT_FALSE(file.Check(dir.path("nowhere/new.bmp").c_str(), &error));
    EXPECT_EQ(error.m_failureCause, CFailureCause::notFound);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"old.bmp"}) << "Check made something";
}

TEST(CReplacementFile, CheckAnswersAsOpenWouldAndMakesNothing)
{
    struct Case {
        const char* what;
        const char* cache;  // The backup folder's parent, relative to the folder.
        bool hardLinked;
        bool readOnly;
    };
    // cache is the parent of the backup folder. "no/such/cache" cannot be made, so the hard-linked
    // file, which needs a backup to be rewritten in place, is refused, as is the read-only one.
    // Only the first two cases may write.
    const Case cases[] = {
        {"one name: replaced", "cache", false, false},
        {"two names: in place behind a backup", "cache", true, false},
        {"two names and no cache folder to be made", "no/such/cache", true, false},
        {"read-only", "cache", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.path("images/a.bmp");
        std::filesystem::create_directory(dir.path("images"));
        WriteBytes(path, Bytes(6, 1));
        if (c.hardLinked)
            std::filesystem::create_hard_link(path, dir.path("images/b.bmp"));
        if (c.readOnly) {
            ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        }
        const ScopedVariable cache(kCacheVariable, dir.path(c.cache));

        CFile original;
        // The original is held exclusively, and Check and Open both take this held file rather
        // than a name, so they work through it.
        ASSERT_TRUE(original.Open(path.c_str(), CFile::typeBinary | CFile::modeRead | CFile::shareExclusive));
        CReplacementFile checked(kTag);
        CFileException checkError;
        const BOOL mayWrite = checked.Check(original, &checkError);
        // Check made no cache folder and no hidden file: dir holds only images, and images holds
        // only its one or two names.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"images"}) << "Check made something";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("images")), {}), c.hardLinked ? 2 : 1);

        CReplacementFile opened(kTag);
        CFileException openError;
        // Open must agree with Check on its result, method, BackupFailed and all three error
        // fields, so Check can be trusted to predict Open.
        EXPECT_EQ(opened.Open(original, &openError), mayWrite);
        EXPECT_EQ(checked.GetMethod(), opened.GetMethod());
        EXPECT_EQ(checked.BackupFailed(), opened.BackupFailed());
        EXPECT_EQ(checkError.m_cause, openError.m_cause);
        EXPECT_EQ(checkError.m_failureCause, openError.m_failureCause);
        EXPECT_EQ(checkError.m_lOsError, openError.m_lOsError);
        EXPECT_EQ(mayWrite, !c.readOnly && std::string(c.cache) == "cache");
        EXPECT_EQ(opened.GetMethod() == CReplacementFile::rewriteInPlace, mayWrite && c.hardLinked);
    }
}

// What earlier versions could leave after a power loss: a record made empty and filled later,
// whose text never reached the disk (empty, or zeros where its page was lost), beside a backup
// whose bytes did. Such a writer touched its file only once the record's whole text was on
// disk, so the file is as it was and the backup is not needed: both are removed, nothing is
// told. The same for a draft, a record that never took its name. A file named like a record
// that is no record of ours is left alone.
TEST(CReplacementFile, ARecordLeftWithoutItsTextOrItsNameGoesWithItsBackupAndNothingElseIsTouched)
{
    // The text of a record; the draft case writes it under the draft suffix.
    const std::string text = "tavrel backup 1\nstate copying \n";
    struct Case {
        const char* what;
        Bytes record;
        const char* suffix;
        bool withBackup;
        bool removed;
    };
    const Case cases[] = {
        {"an empty record beside a backup", Bytes(), ".record", true, true},
        {"a record of zeros beside a backup", Bytes(300, 0), ".record", true, true},
        {"an empty record alone", Bytes(), ".record", false, true},
        {"a draft that never took its name", Bytes(text.begin(), text.end()), ".draft", false, true},
        {"a file of the user's named like a record", Bytes{'n', 'o', 't', 'e', 's', '\n'}, ".record", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const ScopedVariable cache(kCacheVariable, dir.path("cache"));
        const Bytes original(200, 0x44), backupBytes(200, 0x33);
        WriteBytes(dir.path("a.bmp"), original);
        CBackupFolderRefusal refusal;
        {
            // The backup folder, made as a run makes it.
            const CFileHandle folder(AfxOpenBackupFolder(kTag, refusal));
            ASSERT_TRUE(folder.IsOpen()) << refusal.strFolder;
        }
        // base is a backup's name inside that folder, and the record or draft is base plus its
        // suffix. Before the run, the folder holds one or two names.
        const std::string base = refusal.strFolder + kPathSeparator + "a.bmp.ABCDEF";
        if (c.withBackup)
            WriteBytes(base, backupBytes);
        WriteBytes(base + c.suffix, c.record);
        std::vector<std::string> before;
        for (const auto& entry : std::filesystem::directory_iterator(refusal.strFolder))
            before.push_back(entry.path().filename().string());
        std::sort(before.begin(), before.end());
        ASSERT_EQ(before.size(), c.withBackup ? 2u : 1u);

        // true asks for a dry run: nothing is told and nothing may be removed. The real run that
        // follows also tells nothing, but it removes the record and its backup, except where the
        // record is not one of the layer's own.
        EXPECT_EQ(AfxUndoInterruptedRewrites(kTag, true), std::vector<CInterruptedRewrite>{});
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(refusal.strFolder), {}), static_cast<long>(before.size()))
            << "a dry run removed something";
        EXPECT_EQ(AfxUndoInterruptedRewrites(kTag, false), std::vector<CInterruptedRewrite>{});
        std::vector<std::string> after;
        for (const auto& entry : std::filesystem::directory_iterator(refusal.strFolder))
            after.push_back(entry.path().filename().string());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.removed ? std::vector<std::string>{} : before);
        // In every case the user's file keeps its original 200 bytes.
        EXPECT_EQ(ReadBytes(dir.path("a.bmp")), original);
        if (c.withBackup && !c.removed) {
            EXPECT_EQ(ReadBytes(base), backupBytes);
        }
    }
}
