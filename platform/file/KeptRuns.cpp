#include "KeptRuns.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <set>

#include "BackupRecord.h"
#include "CBackupFolder.h"
#include "KeptRunSteps.h"
#include "SystemSteps.h"
#include "UtcTime.h"

namespace {

constexpr const char kRunPrefix[] = "run-";
constexpr const char kRunRecordPrefix[] = "run.";
constexpr const char kRunMagic[] = "tavrel run 1\n";
constexpr const char kKeptPrefix[] = "k-";
constexpr const char kUndoneName[] = "undone";

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
}

CNotKeptReason SystemReason(long error)
{
    return {CNotKeptReason::systemError, AfxSystemErrorText(error)};
}

// A name for a kept original that no file of the folder has yet; prefix + six random characters.
std::string RandomName(const char* prefix)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = prefix;
    for (int i = 0; i < 6; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

std::string RunRecordText(std::int64_t started, const std::string& palette)
{
    // The palette's name on one line; a line end in it would end the record early.
    std::string name = palette;
    std::replace(name.begin(), name.end(), '\n', '?');
    return kRunMagic + std::string("started ") + std::to_string(started) + "\npalette " + name + "\n";
}

bool ParseRunRecord(const std::string& text, CKeptRunSummary& run)
{
    const std::size_t magic = std::strlen(kRunMagic);
    long long started = 0;
    int paletteAt = 0;
    if (text.compare(0, magic, kRunMagic) != 0 || text.back() != '\n' ||
        std::sscanf(text.c_str() + magic, "started %lld\npalette %n", &started, &paletteAt) != 1 || paletteAt == 0)
        return false;
    run.started = started;
    const std::size_t at = magic + static_cast<std::size_t>(paletteAt);
    run.palette = text.substr(at, text.size() - at - 1);
    return true;
}

// A group's record holds a line for each of up to a thousand files and more, each with its path.
constexpr std::size_t kLongestRecord = 64u << 20;

bool ReadText(AfxFileHandle folder, const std::string& name, std::string& text)
{
    CFileHandle file = AfxOpenBackupEntry(folder, "", name);
    if (!file.IsOpen())
        return false;
    text.clear();
    char piece[1 << 16];
    for (UINT got = 0; AfxReadSome(file.Get(), piece, sizeof piece, got) && got > 0;) {
        text.append(piece, got);
        if (text.size() > kLongestRecord)
            return false;
    }
    return !text.empty();
}

// The run of the folder open at run, named name; false for a folder that is no run's, or whose
// run record is not yet named (a run just starting, or one killed before it kept anything).
bool ReadRun(AfxFileHandle run, const std::string& name, CKeptRunSummary& summary, std::vector<std::string>* orphans = nullptr)
{
    summary = CKeptRunSummary{};
    summary.folder = name;
    bool recorded = false;
    std::set<std::string> kept;
    std::vector<CKeptFile> files;
    for (const std::string& entry : AfxEntriesOf(run)) {
        std::string text;
        if (StartsWith(entry, kRunRecordPrefix) && EndsWith(entry, kBackupRecordSuffix)) {
            std::uint64_t length = 0;
            summary.live = !AfxOpenAbandonedRecord(run, "", entry, length).IsOpen();
            recorded = ReadText(run, entry, text) && ParseRunRecord(text, summary);
        } else if (entry == kUndoneName) {
            summary.undone = true;
        } else if (StartsWith(entry, kKeptPrefix) && EndsWith(entry, kBackupRecordSuffix)) {
            std::vector<CKeptFile> group;
            if (ReadText(run, entry, text) && AfxParseKeptRecords(text, group))
                for (CKeptFile& file : group) {
                    file.record = entry;
                    files.push_back(std::move(file));
                }
        } else if (StartsWith(entry, kKeptPrefix)) {
            kept.insert(entry);
        }
    }
    // A file whose kept original is gone was restored by an undo.
    std::set<std::string> named;
    for (CKeptFile& file : files)
        if (kept.count(file.kept)) {
            named.insert(file.kept);
            summary.bytes += file.keptLength;
            summary.files.push_back(std::move(file));
        }
    if (orphans)
        for (const std::string& entry : kept)
            if (!named.count(entry))
                orphans->push_back(entry);
    std::sort(summary.files.begin(), summary.files.end(), [](const CKeptFile& a, const CKeptFile& b) { return a.path < b.path; });
    return recorded;
}

std::vector<std::string> RunNames(AfxFileHandle backupFolder)
{
    std::vector<std::string> names;
    for (const std::string& name : AfxEntriesOf(backupFolder))
        if (StartsWith(name, kRunPrefix))
            names.push_back(name);
    // The names begin with the time the run began, to the nanosecond.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<CKeptRunSummary> ReadRuns(AfxFileHandle backupFolder)
{
    std::vector<CKeptRunSummary> runs;
    for (const std::string& name : RunNames(backupFolder)) {
        CFileHandle run = AfxOpenRunFolder(backupFolder, name);
        CKeptRunSummary summary;
        if (run.IsOpen() && ReadRun(run.Get(), name, summary))
            runs.push_back(std::move(summary));
    }
    return runs;
}

// Removes a run whose writer is gone: the records first, so that no record is ever left
// without its kept file, then the kept files, the run record and the folder. flush: the removal
// is on disk when this returns; otherwise it is with the next flush of the backup folder, and a
// power loss before it may bring back some of it, which the next run removes again.
// ofNoUse: the run was chosen as one that keeps nothing. The folder is held, and looked at
// again, while it goes: a folder chosen while it had no run record may have been one another
// run had just made, which has since kept files there, and may even have ended; a run that lives
// or, chosen as of no use, keeps files now, stays. (Windows holds no folder against another
// process, so there the live run's record is what tells.)
void RemoveRun(AfxFileHandle backupFolder, const std::string& name, bool flush = true, bool ofNoUse = false)
{
    CFileHandle run = AfxOpenRunFolder(backupFolder, name);
    if (!run.IsOpen() || !AfxHoldRecord(run.Get()))
        return;
    CKeptRunSummary now;
    const bool recorded = ReadRun(run.Get(), name, now);
    if (now.live || (ofNoUse && recorded && !now.files.empty()))
        return;
    std::vector<std::string> records, kept, last;
    for (std::string& entry : AfxEntriesOf(run.Get())) {
        if (StartsWith(entry, kKeptPrefix) && EndsWith(entry, kBackupRecordSuffix))
            records.push_back(std::move(entry));
        else if (StartsWith(entry, kRunRecordPrefix))
            last.push_back(std::move(entry));
        else
            kept.push_back(std::move(entry));
    }
    // Each group in turn, so that a crash leaves a prefix of the removals: the records, the kept
    // files side by side (freeing each original's blocks waits on the disk), the run record.
    for (const std::string& entry : records)
        AfxRemoveEntry(run.Get(), entry, kNoFileHandle);
    AfxRemoveEntries(run.Get(), kept);
    for (const std::string& entry : last)
        AfxRemoveEntry(run.Get(), entry, kNoFileHandle);
    if (flush)
        AfxFlushFolderEntries(run.Get(), "");
    run.Reset();
    AfxRemoveEmptyFolder(backupFolder, name);
    if (flush)
        AfxFlushFolderEntries(backupFolder, "");
}

// Removes what runs whose writer is gone left of no use: a run folder without its run record (a
// run killed before it kept anything, or one whose removal was cut short), kept files without
// their record, and runs that keep nothing any more. A run folder is held by its run from the
// moment it is made, so one that can be held here is no live run's. Gives the runs that remain,
// oldest first. Nothing of it needs to be on disk at once: what a power loss brings back goes
// again next time.
std::vector<CKeptRunSummary> TidyRuns(AfxFileHandle backupFolder, std::vector<std::string>* toRemove = nullptr)
{
    std::vector<CKeptRunSummary> runs;
    for (const std::string& name : RunNames(backupFolder)) {
        CFileHandle run = AfxOpenRunFolder(backupFolder, name);
        if (!run.IsOpen())
            continue;
        CKeptRunSummary summary;
        std::vector<std::string> orphans;
        const bool recorded = ReadRun(run.Get(), name, summary, &orphans);
        // A live run's record may not be readable to others (Windows shares it with no one).
        if (summary.live) {
            if (recorded)
                runs.push_back(std::move(summary));
            continue;
        }
        if (!AfxHoldRecord(run.Get())) {
            if (recorded)
                runs.push_back(std::move(summary));
            continue;
        }
        if (!recorded || summary.files.empty()) {
            // RemoveRun holds the folder again for as long as it removes.
            run.Reset();
            if (toRemove)
                toRemove->push_back(name);
            else
                RemoveRun(backupFolder, name, false, true);
            continue;
        }
        for (const std::string& orphan : orphans)
            AfxRemoveEntry(run.Get(), orphan, kNoFileHandle);
        runs.push_back(std::move(summary));
    }
    return runs;
}

std::string RunFolderPrefix()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds);
    const std::tm utc = AfxUtcTime(static_cast<std::time_t>(seconds.count()));
    char text[64];
    std::snprintf(text, sizeof text, "%s%04d%02d%02dT%02d%02d%02d.%09lld-", kRunPrefix, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(nanoseconds.count()));
    return text;
}

}  // namespace

CKeptRun::CKeptRun(std::string tag, std::string palette) : m_tag(std::move(tag)), m_palette(std::move(palette)) {}

CKeptRun::~CKeptRun()
{
    m_removal.reset();
    // What was kept but never placed is only a killed run's would be: it goes now.
    for (const auto& [kept, length] : m_keptLengths)
        AfxRemoveEntry(m_folder.Get(), kept, kNoFileHandle);
    // A run that kept nothing leaves no run behind.
    if (m_folder.IsOpen() && m_recorded == 0) {
        m_record.Reset();
        m_folder.Reset();
        RemoveRun(m_backupFolder.Get(), m_folderName);
    }
}

void CKeptRun::NotKept(const CNotKeptReason& reason)
{
    ++m_notUndoable.reasons[reason];
    ++m_notUndoable.count;
}

bool CKeptRun::Prepare()
{
    if (m_folder.IsOpen())
        return true;
    if (m_failed)
        return false;
    m_failed = true;
    CBackupFolderRefusal refusal;
    m_backupFolder.Reset(AfxOpenBackupFolder(m_tag, refusal));
    if (!m_backupFolder.IsOpen()) {
        m_failure = {CNotKeptReason::backupFolderUnusable, refusal.strFolder};
        return false;
    }
    m_limit = AfxFreeBytesOf(m_backupFolder.Get()) / 100 * kKeptSpacePercent;
    std::vector<std::string> ofNoUse, dropping;
    for (const CKeptRunSummary& run : TidyRuns(m_backupFolder.Get(), &ofNoUse)) {
        m_heldByOlder += run.bytes;
        m_older.push_back(run);
    }
    // Room for this run among the last ones. The runs that go are removed beside this run's
    // work: each has its records removed first, so that what a crash leaves of it is no undo.
    while (m_older.size() + 1 > kKeptRunLimit) {
        const auto oldest = std::find_if(m_older.begin(), m_older.end(), [](const CKeptRunSummary& run) { return !run.live; });
        if (oldest == m_older.end())
            break;
        dropping.push_back(oldest->folder);
        m_heldByOlder -= oldest->bytes;
        if (m_dropped)
            m_dropped(*oldest);
        m_older.erase(oldest);
    }
    // Another run tidying the backup folder may take a folder just made, before it is held, for
    // a killed run's and remove it: then this run makes another.
    const auto started = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_folder = AfxMakeRunFolder(m_backupFolder.Get(), RunFolderPrefix(), m_folderName);
        if (!m_folder.IsOpen()) {
            m_failure = SystemReason(AfxLastSystemError());
            continue;
        }
        if (!AfxHoldRecord(m_folder.Get())) {
            m_failure = SystemReason(AfxLastSystemError());
            m_folder.Reset();
            continue;
        }
        std::string recordName;
        m_record = AfxCreateBackupRecord(m_folder.Get(), "", kRunRecordPrefix, RunRecordText(started, m_palette), recordName);
        if (!m_record.IsOpen()) {
            m_failure = SystemReason(AfxLastSystemError());
            m_folder.Reset();
            AfxRemoveEmptyFolder(m_backupFolder.Get(), m_folderName);
            continue;
        }
        // The run folder's name on disk with its record in it, once, before anything is kept.
        AfxFlushFolderEntries(m_backupFolder.Get(), "");
        m_failed = false;
        RemoveInBackground(std::move(ofNoUse), std::move(dropping));
        return true;
    }
    RemoveInBackground(std::move(ofNoUse), std::move(dropping));
    return false;
}

void CKeptRun::RemoveInBackground(std::vector<std::string> ofNoUse, std::vector<std::string> dropped)
{
    if (ofNoUse.empty() && dropped.empty())
        return;
    const AfxFileHandle backupFolder = m_backupFolder.Get();
    m_removal.reset(new CBackgroundWork);
    m_removal->Start([backupFolder, ofNoUse = std::move(ofNoUse), dropped = std::move(dropped)] {
        for (const std::string& run : ofNoUse)
            RemoveRun(backupFolder, run, true, true);
        for (const std::string& run : dropped)
            RemoveRun(backupFolder, run);
    });
}

bool CKeptRun::MakeRoom(std::uint64_t length)
{
    while (m_heldByOlder + m_kept + length > m_limit) {
        const auto oldest = std::find_if(m_older.begin(), m_older.end(), [](const CKeptRunSummary& run) { return !run.live; });
        if (oldest == m_older.end())
            return false;
        RemoveRun(m_backupFolder.Get(), oldest->folder);
        m_heldByOlder -= oldest->bytes;
        if (m_dropped)
            m_dropped(*oldest);
        m_older.erase(oldest);
    }
    return true;
}

bool CKeptRun::MakeReady(std::uint64_t length)
{
    if (!Prepare()) {
        NotKept(m_failure);
        return false;
    }
    if (!MakeRoom(length)) {
        NotKept({CNotKeptReason::overLimit, {}});
        return false;
    }
    return true;
}

bool CKeptRun::LinkIn(AfxFileHandle folder, const std::string& leaf, std::string& name)
{
    name = RandomName(kKeptPrefix);
    for (int attempt = 0; attempt < 100; ++attempt, name = RandomName(kKeptPrefix))
        if (AfxLinkEntry(folder, leaf, m_folder.Get(), name))
            return true;
        else if (!AfxLastFailureWasNameTaken())
            return false;
    return false;
}

bool CKeptRun::KeepEntry(AfxFileHandle folder, const std::string& leaf, AfxFileHandle source, const CFileStatus& held, std::string& kept)
{
    kept.clear();
    const std::uint64_t length = held.stamp.length;
    if (!MakeReady(length))
        return false;
    std::string name;
    const bool linked = LinkIn(folder, leaf, name);
    CFileIdentity identity;
    CChangeStamp stamp;
    if (linked && AfxEntryStatus(m_folder.Get(), name, identity, stamp) && identity == held.identity) {
        kept = name;
    } else {
        // Another file system, or a name that no longer leads to the held file: its bytes are
        // copied from the held file itself.
        if (linked)
            AfxRemoveEntry(m_folder.Get(), name, kNoFileHandle);
        name = RandomName(kKeptPrefix);
        CFileHandle copy = AfxCreateBackupEntry(m_folder.Get(), "", name);
        if (!copy.IsOpen() || !AfxCopyFromStart(source, copy.Get(), length) || !AfxFlushFile(copy.Get())) {
            const long failure = AfxLastSystemError();
            if (copy.IsOpen())
                AfxRemoveEntry(m_folder.Get(), name, copy.Get());
            NotKept(SystemReason(failure));
            return false;
        }
        kept = name;
    }
    m_kept += length;
    m_keptLengths[kept] = length;
    return true;
}

bool CKeptRun::KeepBackup(AfxFileHandle backupFolder, const std::string& backup, std::uint64_t length, std::string& kept)
{
    kept.clear();
    if (!MakeReady(length))
        return false;
    std::string name;
    if (!LinkIn(backupFolder, backup, name)) {
        NotKept(SystemReason(AfxLastSystemError()));
        return false;
    }
    kept = name;
    m_kept += length;
    m_keptLengths[kept] = length;
    return true;
}

void CKeptRun::Placed(const std::string& kept, const CKeptFile& file)
{
    CKeptFile placed = file;
    placed.kept = kept;
    m_placed.push_back(std::move(placed));
    m_keptLengths.erase(kept);
}

void CKeptRun::Forget(const std::string& kept)
{
    const auto found = m_keptLengths.find(kept);
    if (found == m_keptLengths.end())
        return;
    AfxRemoveEntry(m_folder.Get(), kept, kNoFileHandle);
    m_kept -= found->second;
    m_keptLengths.erase(found);
}

void CKeptRun::WriteRecords()
{
    if (m_placed.empty())
        return;
    // One record for the group, so that one flush makes all of it durable; the run folder is
    // flushed beside it, so that the kept files' names are on disk before the record names them.
    std::string text;
    std::vector<const CKeptFile*> recorded;
    for (const CKeptFile& file : m_placed) {
        if (file.path.find('\n') != std::string::npos) {
            // A line of the record holds the path.
            NotKept({CNotKeptReason::lineBreakInName, {}});
            AfxRemoveEntry(m_folder.Get(), file.kept, kNoFileHandle);
            m_kept -= file.keptLength;
            continue;
        }
        text += AfxFormatKeptRecord(file);
        recorded.push_back(&file);
    }
    if (!recorded.empty()) {
        const std::vector<std::string> names = AfxCreateRecords(m_folder.Get(), {{kKeptPrefix, text}});
        if (names[0].empty()) {
            const CNotKeptReason reason = SystemReason(AfxLastSystemError());
            for (const CKeptFile* file : recorded) {
                NotKept(reason);
                AfxRemoveEntry(m_folder.Get(), file->kept, kNoFileHandle);
                m_kept -= file->keptLength;
            }
        } else {
            m_recorded += recorded.size();
        }
        AfxFlushFolderEntries(m_folder.Get(), "");
    }
    m_placed.clear();
}

void AfxTidyKeptRuns(const std::string& tag)
{
    CFileHandle folder = AfxOpenPrivateFolder(AfxBackupPlaceOf(tag).folder);
    if (folder.IsOpen())
        TidyRuns(folder.Get());
}

std::vector<CKeptRunSummary> AfxListKeptRuns(const std::string& tag)
{
    CFileHandle folder = AfxOpenPrivateFolder(AfxBackupPlaceOf(tag).folder);
    if (!folder.IsOpen())
        return {};
    return ReadRuns(folder.Get());
}

bool CKeptRunAccess::Open(const std::string& tag, const std::string& name)
{
    m_backupFolder = AfxOpenPrivateFolder(AfxBackupPlaceOf(tag).folder);
    if (!m_backupFolder.IsOpen())
        return false;
    m_folder = AfxOpenRunFolder(m_backupFolder.Get(), name);
    if (!m_folder.IsOpen())
        return false;
    m_name = name;
    for (const std::string& entry : AfxEntriesOf(m_folder.Get()))
        if (StartsWith(entry, kRunRecordPrefix) && EndsWith(entry, kBackupRecordSuffix)) {
            std::uint64_t length = 0;
            m_lock = AfxOpenAbandonedRecord(m_folder.Get(), "", entry, length);
            return m_lock.IsOpen();
        }
    return false;
}

CFileHandle CKeptRunAccess::OpenKept(const CKeptFile& file) const
{
    return AfxOpenBackupEntry(m_folder.Get(), "", file.kept);
}

void CKeptRunAccess::Forget(const CKeptFile& file)
{
    // The group's record stays for its other files; without its kept original a file of it
    // counts as undone.
    AfxRemoveEntry(m_folder.Get(), file.kept, kNoFileHandle);
}

void CKeptRunAccess::Finish(bool anythingLeft)
{
    if (anythingLeft) {
        std::string name = kUndoneName;
        CFileHandle mark = AfxCreateBackupEntry(m_folder.Get(), "", name);
        AfxFlushFolderEntries(m_folder.Get(), "");
        return;
    }
    m_lock.Reset();
    m_folder.Reset();
    RemoveRun(m_backupFolder.Get(), m_name);
}
