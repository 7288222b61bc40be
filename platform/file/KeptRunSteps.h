#pragma once
// The system's steps for the kept runs (KeptRuns.h), in this layer's terms. For this library's
// own use; posix/ and win32/ implement them.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FileHandle.h"
#include "FileStatus.h"

// A new private folder in folder under prefix + six random characters, opened not through a
// link; not open, with the system's error set, when it cannot be made.
CFileHandle AfxMakeRunFolder(AfxFileHandle folder, const std::string& prefix, std::string& name);
// The folder name of folder, never through a link, when it is private and this user's.
CFileHandle AfxOpenRunFolder(AfxFileHandle folder, const std::string& name);
// Every name in the folder open at folder but its own and its parent's.
std::vector<std::string> AfxEntriesOf(AfxFileHandle folder);
// A second name to for the file that the entry from of fromFolder is, never through a link;
// false with the system's error set.
bool AfxLinkEntry(AfxFileHandle fromFolder, const std::string& from, AfxFileHandle toFolder, const std::string& to);
// Whether the call that last failed on this thread could not link across file systems.
bool AfxLastFailureWasAcrossVolumes();
// Which file the entry name of folder is, never through a link, with its length and change time.
bool AfxEntryStatus(AfxFileHandle folder, const std::string& name, CFileIdentity& identity, CChangeStamp& stamp);
// The bytes an unprivileged user may still write on the file system of the folder open at folder.
std::uint64_t AfxFreeBytesOf(AfxFileHandle folder);
// Removes the entries names of the folder open at folder, never through a link, side by side
// where the system lets them, so that freeing one file's blocks does not wait for another's.
void AfxRemoveEntries(AfxFileHandle folder, const std::vector<std::string>& names);
// Work that goes on beside the run: started on a thread of its own, which takes no signal,
// where the system gives one, else taken at once. Wait, and the end of the object, wait for it.
class CBackgroundWork {
public:
    CBackgroundWork() = default;
    CBackgroundWork(const CBackgroundWork&) = delete;
    CBackgroundWork& operator=(const CBackgroundWork&) = delete;
    ~CBackgroundWork() { Wait(); }
    void Start(std::function<void()> work);
    void Wait();

private:
    struct Thread;
    Thread* m_thread = nullptr;
};
// Removes the empty folder name of folder.
bool AfxRemoveEmptyFolder(AfxFileHandle folder, const std::string& name);
// New records in folder, each holding its text, written and flushed before it takes its name,
// prefix + six random characters + the record suffix, as AfxCreateBackupRecord makes one. The
// folder itself is flushed too before any record takes its name, so that what was named in it
// before is on disk first; the flushes wait for the disk side by side where the system lets
// them. The names made, in order: empty for a record that could not be made (all of them, with
// the system's error set, when the folder cannot be flushed).
std::vector<std::string> AfxCreateRecords(AfxFileHandle folder, const std::vector<std::pair<std::string, std::string>>& prefixAndText);
// Holds an open record, or an open run folder, against every other holder; false when another
// holds it.
bool AfxHoldRecord(AfxFileHandle record);
