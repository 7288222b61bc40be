// What a rewrite does when the world changes under it: another program writing the file
// without a lock, the name turned towards another file, the backup swapped by name, and a
// writer that dies in the middle of an in-place rewrite.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CBackupFolder.h"
#include "CReplacementFile.h"
#include "ScopedVariable.h"
#include "TestFiles.h"

namespace {

// Backups lists the folder cache/test, so the tests that count backups rely on this tag giving
// that folder its name.
constexpr const char* kTag = "test";

// Each byte is k*7 cut to eight bits, so byte 40 is 280 - 256 = 24; the pattern differs from the
// 0x11, 0x22, 0x44 and 0xAB fills the tests write, so any mix-up of contents shows.
Bytes Original()
{
    Bytes bytes(4000);
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(k * 7);
    return bytes;
}

// What another program that takes no lock does to a file: it writes at offset at (or appends
// when at is -1).
void WriteWithoutLock(const std::string& path, const Bytes& bytes, off_t at)
{
    // A plain open with no lock of any kind, so nothing the rewrite holds is asked before the
    // write goes through.
    const int fd = ::open(path.c_str(), at < 0 ? O_WRONLY | O_APPEND : O_WRONLY);
    ASSERT_GE(fd, 0);
    // Both branches must write every byte in one call; a short write fails the test rather than
    // leaving a change that Changed does not model.
    ASSERT_EQ(at < 0 ? ::write(fd, bytes.data(), bytes.size()) : ::pwrite(fd, bytes.data(), bytes.size(), at),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Models in memory what WriteWithoutLock does on disk, with the same meaning of at: -1 appends,
// otherwise put overwrites from at and must fit inside bytes. For example Changed(Original(), 16
// bytes, 8) keeps the size of 4000 and replaces bytes 8 to 23.
Bytes Changed(Bytes bytes, const Bytes& put, off_t at)
{
    if (at < 0)
        bytes.insert(bytes.end(), put.begin(), put.end());
    else
        std::copy(put.begin(), put.end(), bytes.begin() + at);
    return bytes;
}

// The files in the backup folder, by name.
std::vector<std::string> Backups(const std::string& cache)
{
    std::vector<std::string> names;
    // A missing folder gives an empty list rather than an exception from directory_iterator; that
    // is the state when no in-place rewrite has made a backup.
    if (std::filesystem::exists(cache + "/test"))
        for (const auto& entry : std::filesystem::directory_iterator(cache + "/test"))
            names.push_back(entry.path().filename().string());
    // Sorted, so whole lists can be compared and a backup's name comes before its record's name.
    std::sort(names.begin(), names.end());
    return names;
}

// A writer that dies after its first in-place write, as kill -9 would leave it: nothing of
// its clean-up runs.
void DieAfterFirstWrite(const std::string& path, const Bytes& part)
{
    // The rewrite runs in a forked child so that _exit can end it with no destructors or exit
    // handlers, leaving the half-done in-place write and its backup as a killed process would.
    const pid_t child = ::fork();
    if (child == 0) {
        CReplacementFile file(kTag);
        // Exit code 3 marks a child that could not begin an in-place rewrite; the parent's status
        // check then fails instead of testing an untouched file.
        if (!file.Open(path.c_str()) || file.GetMethod() != CReplacementFile::rewriteInPlace)
            ::_exit(3);
        // CReplacementFile's destructor never runs, because _exit follows at once without
        // unwinding the stack.
        file.Write(part.data(), static_cast<UINT>(part.size()));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that crashed or returned 3 means the backup and record the caller expects were never
    // made, so the caller stops here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not get as far as its first write";
}

}  // namespace

// A file with one name is replaced by rename: the new bytes go to a hidden file beside it and only
// Replace puts them in. Each case changes the original after the write and before Replace, and
// Replace must throw, leave the other program's content in place and remove the hidden file.
TEST(HeldFolder, AReplacementIsDroppedWhenAnotherProgramChangedTheOriginal)
{
    const Bytes other(16, 0xAB);
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        CFailureCause cause;
        Bytes after;  // The original's content after the attempt: the other program's.
    };
    const Case cases[] = {
        {"appended to", [&](const TempDir& dir) { WriteWithoutLock(dir.path("a.bmp"), other, -1); },
         CFailureCause::changedByAnotherProgram, Changed(Original(), other, -1)},
        {"written inside the part already read", [&](const TempDir& dir) { WriteWithoutLock(dir.path("a.bmp"), other, 8); },
         CFailureCause::changedByAnotherProgram, Changed(Original(), other, 8)},
        {"another file renamed over its name",
         [&](const TempDir& dir) {
             // Renaming another file over a.bmp gives the name a different file, which is reported
             // as changedWhileFiltered rather than as a change to the same file's content.
             WriteBytes(dir.path("new.bmp"), other);
             std::filesystem::rename(dir.path("new.bmp"), dir.path("a.bmp"));
         },
         CFailureCause::changedWhileFiltered, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.path("a.bmp"), Original());
        CReplacementFile file(kTag);
        ASSERT_TRUE(file.Open(dir.path("a.bmp").c_str()));
        // The cases rely on the single-named file being replaced by rename, not rewritten in
        // place.
        ASSERT_EQ(file.GetMethod(), CReplacementFile::replaceByRename);
        const Bytes mine(Original().size(), 0x11);
        file.Write(mine.data(), static_cast<UINT>(mine.size()));
        // Flushed before the change, so the replacement's bytes are complete on disk and only the
        // change to the original is left to make Replace refuse.
        file.Flush();
        c.change(dir);
        try {
            file.Replace();
            ADD_FAILURE() << "the replacement went in over the other program's content";
        } catch (const CFileException& error) {
            EXPECT_EQ(error.m_failureCause, c.cause);
            // The refusal comes from the comparison with the original, not from a failing system
            // call, so the operating-system error is 0.
            EXPECT_EQ(error.m_lOsError, 0);
            EXPECT_EQ(error.m_strFileName.str(), dir.path("a.bmp"));
        }
        EXPECT_EQ(ReadBytes(dir.path("a.bmp")), c.after);
        // Only a.bmp remains: the hidden replacement file is gone even though Replace threw.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bmp"}) << "the hidden file was left";
    }
}

// A second name makes Open choose the in-place way. Another program appends either before any
// write or between two writes, and the next Write must throw changedByAnotherProgram. A backup is
// kept and named in the error only once bytes of the rewrite have gone into the file.
TEST(HeldFolder, InPlaceAChangeStopsTheOverwriteAndTheBackupIsNamedOnceOurBytesAreIn)
{
    const Bytes other(16, 0xAB);
    for (const bool afterFirstWrite : {false, true}) {
        SCOPED_TRACE(afterFirstWrite ? "changed between two writes" : "changed before the first write");
        TempDir dir;
        // The backup folder is looked for under XDG_CACHE_HOME, pointed here into the test's own
        // folder so Backups can count what is made there.
        const ScopedVariable cache("XDG_CACHE_HOME", dir.path("cache"));
        WriteBytes(dir.path("a.bmp"), Original());
        // The hard link gives the file a second name, which is what makes Open pick
        // rewriteInPlace.
        std::filesystem::create_hard_link(dir.path("a.bmp"), dir.path("b.bmp"));
        CReplacementFile file(kTag);
        ASSERT_TRUE(file.Open(dir.path("a.bmp").c_str()));
        ASSERT_EQ(file.GetMethod(), CReplacementFile::rewriteInPlace);
        const Bytes half(Original().size() / 2, 0x11);
        Bytes expected = Original();
        if (afterFirstWrite) {
            file.Write(half.data(), static_cast<UINT>(half.size()));
            // expected tracks what the file must hold: its first 2000 bytes become 0x11 only when
            // the first write went through.
            std::copy(half.begin(), half.end(), expected.begin());
        }
        WriteWithoutLock(dir.path("a.bmp"), other, -1);
        // After the append expected is 4016 bytes: the other program's 16 bytes follow either the
        // untouched original or the half-rewritten one.
        expected = Changed(expected, other, -1);
        try {
            file.Write(half.data(), static_cast<UINT>(half.size()));
            ADD_FAILURE() << "the overwrite went on over the other program's change";
        } catch (const CFileException& error) {
            EXPECT_EQ(error.m_failureCause, CFailureCause::changedByAnotherProgram);
            if (afterFirstWrite) {
                ASSERT_FALSE(error.m_strBackup.IsEmpty()) << "the backup is the only copy of the content read";
                EXPECT_EQ(ReadBytes(error.m_strBackup.str()), Original());
                // The error message must contain the backup's path so the copy can be found.
                EXPECT_NE(error.GetErrorMessage().str().find(error.m_strBackup.str()), std::string::npos);
            } else {
                EXPECT_TRUE(error.m_strBackup.IsEmpty());
            }
        }
        // The second Write must not have touched the file: its first half stays as before and the
        // appended bytes stay at the end.
        EXPECT_EQ(ReadBytes(dir.path("a.bmp")), expected) << "the other program's change was not kept";
        // Kept: the backup and its record; dropped: nothing.
        EXPECT_EQ(Backups(dir.path("cache")).size(), afterFirstWrite ? 2u : 0u);
    }
}

// Abandon must restore from the backup through the descriptor the rewrite kept, not by opening the
// name again: the forged file renamed over the backup's name holds 0x66 bytes, so a restore by
// name would put them into both a.bmp and b.bmp.
TEST(HeldFolder, TheBackupIsReadBackThroughItsOwnDescriptorNotByName)
{
    TempDir dir;
    const ScopedVariable cache("XDG_CACHE_HOME", dir.path("cache"));
    WriteBytes(dir.path("a.bmp"), Original());
    std::filesystem::create_hard_link(dir.path("a.bmp"), dir.path("b.bmp"));
    CReplacementFile file(kTag);
    ASSERT_TRUE(file.Open(dir.path("a.bmp").c_str()));
    ASSERT_EQ(file.GetMethod(), CReplacementFile::rewriteInPlace);
    const Bytes half(Original().size() / 2, 0x11);
    file.Write(half.data(), static_cast<UINT>(half.size()));
    // Someone puts bytes of their own under the backup's name.
    const std::vector<std::string> names = Backups(dir.path("cache"));
    ASSERT_EQ(names.size(), 2u);
    // The backup's name sorts first among the two files.
    const std::string backup = dir.path("cache/test/" + names[0]);  // BASE sorts before BASE.record.
    WriteBytes(dir.path("forged"), Bytes(Original().size(), 0x66));
    // rename swaps which file the name leads to; a descriptor already open on the old backup still
    // reads the original bytes.
    std::filesystem::rename(dir.path("forged"), backup);
    file.Abandon();
    EXPECT_EQ(ReadBytes(dir.path("a.bmp")), Original());
    EXPECT_EQ(ReadBytes(dir.path("b.bmp")), Original());
}

// A writer dies after its first in-place write. AfxUndoInterruptedRewrites is then asked once as a
// dry run and twice for real. If the file is still the one backed up it is restored and its backup
// and record go; if it was replaced since, the backup is kept and reported with
// changedByAnotherProgram on every run.
TEST(HeldFolder, AKilledInPlaceRewriteIsUndoneByTheNextRunOrKeptWhenItsFileChanged)
{
    for (const bool replacedSince : {false, true}) {
        SCOPED_TRACE(replacedSince ? "the file was replaced since" : "the file is still that file");
        TempDir dir;
        const ScopedVariable cache("XDG_CACHE_HOME", dir.path("cache"));
        const std::string path = dir.path("a.bmp");
        WriteBytes(path, Original());
        std::filesystem::create_hard_link(path, dir.path("b.bmp"));
        const Bytes half(Original().size() / 2, 0x11);
        DieAfterFirstWrite(path, half);
        // The killed writer put 2000 bytes of 0x11 at offset 0, so the first half is new and the
        // last 2000 bytes are still the original's.
        const Bytes damaged = Changed(Original(), half, 0);
        ASSERT_EQ(ReadBytes(path), damaged);
        const std::vector<std::string> left = Backups(dir.path("cache"));
        ASSERT_EQ(left.size(), 2u) << "the killed writer left no backup and record";
        // left[0] is the backup, as its name sorts before its record's.
        const std::string backup = dir.path("cache/test/" + left[0]);
        if (replacedSince) {
            // Removing and writing anew gives the name a different file, not new content in the
            // same file; b.bmp still names the old one.
            std::filesystem::remove(path);
            WriteBytes(path, Bytes(10, 0x22));
        }

        // true asks for a dry run: it reports what it would do, and the next two checks show it
        // changed neither the backups nor the file.
        const std::vector<CInterruptedRewrite> foretold = AfxUndoInterruptedRewrites(kTag, true);
        EXPECT_EQ(Backups(dir.path("cache")), left) << "a dry run changed the backups";
        EXPECT_EQ(ReadBytes(path), replacedSince ? Bytes(10, 0x22) : damaged) << "a dry run wrote the file";
        // The second real run checks the result is stable: a restored rewrite is not reported
        // again, while a kept one is reported the same way each time.
        for (int run = 0; run < 2; ++run) {
            const std::vector<CInterruptedRewrite> done = AfxUndoInterruptedRewrites(kTag, false);
            CInterruptedRewrite expected;
            expected.strFile = path;
            expected.strBackup = backup;
            if (replacedSince) {
                expected.action = CInterruptedRewrite::kept;
                expected.failure = CFileFailure{CFailureCause::changedByAnotherProgram};
                EXPECT_EQ(foretold, std::vector<CInterruptedRewrite>{expected});
                EXPECT_EQ(done, std::vector<CInterruptedRewrite>{expected}) << "run " << run;
                EXPECT_EQ(ReadBytes(backup), Original());
                EXPECT_EQ(ReadBytes(path), Bytes(10, 0x22));
            } else if (run == 0) {
                // The dry run reports wouldRestore where the real run reports restored; the other
                // fields match.
                expected.action = CInterruptedRewrite::wouldRestore;
                EXPECT_EQ(foretold, std::vector<CInterruptedRewrite>{expected});
                expected.action = CInterruptedRewrite::restored;
                EXPECT_EQ(done, std::vector<CInterruptedRewrite>{expected});
                EXPECT_EQ(ReadBytes(path), Original());
                EXPECT_EQ(ReadBytes(dir.path("b.bmp")), Original());
                // After a restore both the backup and its record are removed.
                EXPECT_EQ(Backups(dir.path("cache")), std::vector<std::string>{});
            } else {
                EXPECT_EQ(done, std::vector<CInterruptedRewrite>{}) << "a restored backup was told again";
            }
        }
    }
}

// A second process running AfxUndoInterruptedRewrites while a rewrite is under way in this one
// must leave its backup alone and report nothing; the rewrite then finishes and Commit removes the
// backup and its record.
TEST(HeldFolder, ABackupWhoseWriterLivesIsLeftAlone)
{
    TempDir dir;
    const ScopedVariable cache("XDG_CACHE_HOME", dir.path("cache"));
    WriteBytes(dir.path("a.bmp"), Original());
    std::filesystem::create_hard_link(dir.path("a.bmp"), dir.path("b.bmp"));
    CReplacementFile file(kTag);
    ASSERT_TRUE(file.Open(dir.path("a.bmp").c_str()));
    const Bytes half(Original().size() / 2, 0x11);
    file.Write(half.data(), static_cast<UINT>(half.size()));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(AfxUndoInterruptedRewrites(kTag, false).empty() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another run took a live rewrite's backup";
    // Both backup files are still there after the other run.
    EXPECT_EQ(Backups(dir.path("cache")).size(), 2u);
    file.Write(half.data(), static_cast<UINT>(half.size()));
    file.Commit();
    // b.bmp shows the new bytes because the in-place rewrite keeps the same file under both names.
    EXPECT_EQ(ReadBytes(dir.path("b.bmp")), Bytes(Original().size(), 0x11));
    EXPECT_EQ(Backups(dir.path("cache")), std::vector<std::string>{});
}

// A rewrite's folder serves the next files of that folder while the rewrite is under way, but
// only while it still holds them: a folder swapped between two files is resolved afresh, so
// the second file is rewritten where its name led as it was opened, and the swapped-out
// folder's file of that name is left as it was.
TEST(HeldFolder, AFolderSwappedBetweenTwoFilesOfOneBatchIsResolvedAfresh)
{
    struct Case {
        const char* what;
        bool link;  // pics becomes a link to the other folder, instead of the other folder itself.
    };
    for (const Case& c : {Case{"another folder renamed in its place", false}, Case{"a link to another folder put in its place", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::create_directory(dir.path("pics"));
        std::filesystem::create_directory(dir.path("other"));
        WriteBytes(dir.path("pics/a.bmp"), Original());
        WriteBytes(dir.path("pics/b.bmp"), Original());
        const Bytes others(Original().size(), 0x44);
        WriteBytes(dir.path("other/b.bmp"), others);
        const Bytes firstNew(Original().size(), 0x11), secondNew(Original().size(), 0x22);

        CReplacementFile first(kTag);
        ASSERT_TRUE(first.Open(dir.path("pics/a.bmp").c_str()));
        first.Write(firstNew.data(), static_cast<UINT>(firstNew.size()));
        // The first file's rewrite still holds its folder when the folder is swapped.
        std::filesystem::rename(dir.path("pics"), dir.path("pics.old"));
        if (c.link)
            std::filesystem::create_directory_symlink(dir.path("other"), dir.path("pics"));
        else
            std::filesystem::rename(dir.path("other"), dir.path("pics"));
        // Where pics/b.bmp now leads: through the link to other, or to the folder that was renamed
        // to pics.
        const std::string otherFolder = c.link ? dir.path("other") : dir.path("pics");

        CReplacementFile second(kTag);
        CFileException error;
        ASSERT_TRUE(second.Open(dir.path("pics/b.bmp").c_str(), &error)) << error.GetErrorMessage().str();
        // GetFolder ends with a slash and must be the folder the name led to when second was
        // opened, not the one first was opened in.
        EXPECT_EQ(second.GetFolder().str(), otherFolder + "/");
        second.Write(secondNew.data(), static_cast<UINT>(secondNew.size()));
        // first commits only after second was opened and written, so both rewrites are under way
        // at once.
        first.Commit();
        second.Commit();

        EXPECT_EQ(ReadBytes(dir.path("pics.old/a.bmp")), firstNew);
        EXPECT_EQ(ReadBytes(dir.path("pics.old/b.bmp")), Original()) << "the swapped-out folder's file was rewritten";
        EXPECT_EQ(ReadBytes(otherFolder + "/b.bmp"), secondNew);
        EXPECT_EQ(std::filesystem::is_symlink(dir.path("pics")), c.link);
        std::vector<std::string> left;
        for (const std::string& folder : {dir.path("pics.old"), otherFolder})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        // Two b.bmp entries: the untouched one in pics.old and the rewritten one in the other
        // folder.
        EXPECT_EQ(left, (std::vector<std::string>{"a.bmp", "b.bmp", "b.bmp"})) << "a hidden file was left";
    }
}

// The original is measured as it was opened, before its first byte was read: another program's
// change after that, even one made before the rewrite began, drops the replacement.
TEST(HeldFolder, AChangeBetweenTheOpenAndTheRewriteIsSeenToo)
{
    TempDir dir;
    const std::string path = dir.path("a.bmp");
    WriteBytes(path, Original());
    CFile source;
    // The whole file is read before the other program appends, and WriteWithoutLock takes no lock,
    // so its append goes through while source is open.
    ASSERT_TRUE(source.Open(path.c_str(), CFile::typeBinary | CFile::modeRead | CFile::shareExclusive));
    Bytes read(Original().size());
    ASSERT_EQ(source.Read(read.data(), static_cast<UINT>(read.size())), read.size());
    const Bytes other(16, 0xAB);
    WriteWithoutLock(path, other, -1);

    CReplacementFile file(kTag);
    // Open is given the CFile already read rather than a path, so the append came after the
    // original was opened but before the rewrite began.
    ASSERT_TRUE(file.Open(source));
    file.Write(read.data(), static_cast<UINT>(read.size()));
    file.Flush();
    try {
        file.Replace();
        ADD_FAILURE() << "the replacement went in over the other program's content";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_failureCause, CFailureCause::changedByAnotherProgram);
    }
    // The original keeps the append and is 4016 bytes long.
    EXPECT_EQ(ReadBytes(path), Changed(Original(), other, -1));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bmp"}) << "the hidden file was left";
}
