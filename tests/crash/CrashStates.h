#pragma once
// The crash-state harness: what a power loss may leave of a real run, each state built on disk,
// the program's own recovery run on it, and the result checked.
//
// How a run is recorded. The real program runs under `strace -f -y -v -e write=all`, which sees
// every system call whoever makes it: the file layer's system steps, the calls that the POSIX
// replacement still makes directly, the threads of the group flush, and the bytes of every
// write. A recording implementation of the system steps would miss the direct calls, and would
// record a program built for the test rather than the one users run. Data that the kernel copies
// (copy_file_range, sendfile) is taken from the model's own copy of the source file at that
// call. Only what lies under the scenario's root folder is modelled.
//
// The persistence model, strict as a power loss or a kernel crash allows:
// - File data written but not flushed by an fsync or fdatasync of that file may be lost, in any
//   combination of pages, and a write may be torn at page boundaries (per page, in order);
//   sync_file_range, close and rename make nothing durable. A truncation is lost or kept whole.
// - Folder changes (create, rename, unlink, mkdir, link) are durable once that folder is
//   flushed; of those that are not, any prefix may have happened. A new folder's own entry is
//   durable only once its parent is flushed.
// - Data and names are independent: a rename may be on disk before the renamed file's data.
// - Owner, mode and extended attributes (the ACL among them) are taken as durable when set, as
//   journalling file systems commit them in order with the names; a file's change time on disk
//   is the one after the last of its changes of which anything reached the disk.
//
// The enumeration, bounded so that a scenario builds a few hundred states at most and the
// whole suite runs in about a minute: a crash before the first change to the modelled files
// and after each one (calls of the group flush's threads count in the order they ended); at
// each, every file with unflushed changes has them all kept, all lost, kept up to one change of
// which only the first pages are kept (each count of pages), or all kept but one; every folder
// with unflushed changes has any prefix of them. Where the product of those choices for the
// files and folders of one crash point exceeds kFullProductLimit, each file and folder goes
// through its choices alone while all others keep everything, and again while all others lose
// everything. States that come out the same, with the same said on standard output by then,
// are built once; more than kStateLimit (CrashStates.cpp) fails the scenario rather than
// running on. Before any state is built, the replay with every change kept must come to
// exactly what the recorded run left on disk, so that no call was missed or misread.
//
// Identities. Records and hidden names hold inode numbers and change times, which a state built
// afresh cannot have. Each state is built at the recorded path (the root emptied first), so its
// paths and device are the recorded ones, and a backup record's inode and change time are mapped
// by role: the inode of the file it
// names is the inode that file has now, and its change time becomes the file's change time now
// when the record's time is the one the file had after the same change as the state's file has
// on disk, and a time the file does not have otherwise. Inode numbers in hidden names are mapped
// the same way.
//
// The check of each state, after the program's real recovery (the next run, given only a name
// that does not exist, so that it undoes and touches nothing else): every user file is byte for
// byte its original or its filtered content (its filtered content once the run had said so on
// standard output), with its owner, mode, hard links and extended attributes (ACL included); no
// file of the user's is lost; and every other entry under the root is either named in what
// recovery printed (a backup's record goes with its backup), the user's undo, or gone after a
// later run of the scenario's own command.
//
// Kept runs. A run folder (run-* in the backup folder) is the user's undo, not junk, when it has
// its whole run record and whole records of kept originals, each naming a kept file that is
// there, and no kept file without its record: then every kept file must hold the original of
// the file its record names, or the undo would restore something else, which counts as lost.
// Anything less (an empty folder, a run record alone, a kept file without its record) is what a
// killed run left, junk unless the later run removes it. A file may also demand that while it
// holds a given content a kept run names it (an undo cut short must not lose the way back).

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "StraceLog.h"

constexpr std::size_t kFullProductLimit = 64;
constexpr std::size_t kPageSize = 4096;

using CrashBytes = std::vector<std::uint8_t>;

// A file's attributes as the check compares them.
struct FileAttributes {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::map<std::string, std::string> xattrs;
    bool operator==(const FileAttributes&) const = default;
};

// What may be found at one of the user's paths.
struct ExpectedFile {
    std::string path;
    std::vector<CrashBytes> accepted;  // Any of these contents, before the run's report.
    CrashBytes reported;               // The only content once a line of standard output says so.
    std::string reportedBy;            // That line starts so ("filtered /x/a.bmp"); empty: never.
    bool mayBeAbsent = false;
    bool checkAttributes = true;
    FileAttributes attributes;
    std::string linkedWith;            // Another path that must be the same file.
    CrashBytes kept;                   // What a kept original of it holds, where a kept run names it.
    CrashBytes keptWhile;              // While it holds this, a kept run must name it; empty: no such demand.
};

// A scenario: the folder it works in and what its commands are.
struct CrashScenario {
    std::string root;                         // Everything the run may change lies under it.
    std::vector<std::string> command;         // The recorded run.
    std::vector<std::string> recovery;        // What undoes a crash; empty: nothing does.
    std::vector<std::string> laterRun;        // A later run, which must remove what recovery leaves.
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> userFolders;     // Only files in these are the user's.
    std::vector<std::string> allowedFolders;  // Folders that may stay (the backup folder), empty or not.
};

struct CrashFinding {
    std::size_t crashPoint = 0;
    std::string call;  // The last call before the crash.
    std::string what;
};

struct CrashCount {
    std::size_t calls = 0;        // Calls in the trace that change modelled files.
    std::size_t states = 0;       // Distinct states built and checked.
    std::size_t losing = 0;       // States after whose recovery a user file is wrong or gone.
    std::size_t junk = 0;         // States that leave an entry neither removed nor named.
    std::size_t restored = 0;     // States whose recovery said it restored a file.
    std::size_t leftoversRemoved = 0;  // States whose leftovers the later run removed.
    std::vector<CrashFinding> findings;  // The first few of each kind.
    std::string Summary() const;
};

// A recorded run: the root as it was, and its calls.
struct CrashRecording {
    std::string root;
    std::string log;
    std::vector<TracedCall> calls;
    std::string out;
    int status = -1;
};

// Runs the scenario's command under strace, the root as it is now being the state before.
CrashRecording RecordRun(const CrashScenario& scenario, const std::string& logPath);

// The user's files before the recording and after it, as the check expects them, for a run that
// rewrites each file (its report line starts "filtered PATH").
std::vector<ExpectedFile> ExpectFilteredOrOriginal(const std::map<std::string, CrashBytes>& before,
                                                   const std::map<std::string, CrashBytes>& after,
                                                   const std::map<std::string, FileAttributes>& attributes);

// The files under folders, by path, with their content and attributes.
std::map<std::string, CrashBytes> FilesUnder(const std::vector<std::string>& folders);
std::map<std::string, FileAttributes> AttributesUnder(const std::vector<std::string>& folders);
FileAttributes AttributesOf(const std::string& path);

// A recorded run's crash states, each built, recovered and checked. The root's content when
// the recording was made must be given again (snapshot) so that each state can start from it.
class CrashStateSet {
public:
    // The root as it was before the recording, read from disk; call before RecordRun.
    explicit CrashStateSet(const std::string& root);
    ~CrashStateSet();
    CrashStateSet(const CrashStateSet&) = delete;
    CrashStateSet& operator=(const CrashStateSet&) = delete;

    // Checks every state of recording.
    CrashCount CheckAll(const CrashRecording& recording, const CrashScenario& scenario,
                        const std::vector<ExpectedFile>& expected);
    // Builds on disk the state that a kill at crash point k leaves (everything written kept):
    // the start of a recorded recovery.
    void BuildKilledAt(const CrashRecording& recording, std::size_t k);
    // The crash point just after the n-th write into the file at path (counted from 1).
    std::size_t PointAfterWrite(const CrashRecording& recording, const std::string& path, int n);

private:
    struct Impl;
    Impl* m_impl;
};
