#include "CBackupFolder.h"

#include <cstring>

#include "BackupRecord.h"
#include "FullPath.h"
#include "SystemSteps.h"

// What a backup is and when it may be trusted, written once: the order of its files, when it
// is complete, and what the next run does with one whose writer was killed. Each system only
// makes, opens, holds, copies, flushes and removes (SystemSteps.h).

namespace {

constexpr int kNameAttempts = 10;

// The private backup folder of tag when it exists and passes as private, never made here; its
// full path goes into path.
CFileHandle OpenExistingBackupFolder(const std::string& tag, std::string& path)
{
    const CBackupPlace place = AfxBackupPlaceOf(tag);
    if (place.folder.empty())
        return CFileHandle();
    CFileHandle folder = AfxOpenPrivateFolder(place.folder);
    if (folder.IsOpen())
        path = place.folder;
    return folder;
}

std::string BackupNameOf(const std::string& recordName)
{
    return recordName.substr(0, recordName.size() - std::strlen(kBackupRecordSuffix));
}

bool WriteBack(AfxFileHandle backup, AfxFileHandle file, std::uint64_t length)
{
    return AfxCopyFromStart(backup, file, length) && AfxSetFileLength(file, length) && AfxFlushFile(file);
}

// Text that a power loss left of a record whose writes had not reached the disk: zeros where
// its data was lost.
bool IsLostText(const std::string& text)
{
    return text.find_first_not_of('\0') == std::string::npos;
}

}  // namespace

AfxFileHandle AfxOpenBackupFolder(const std::string& tag, CBackupFolderRefusal& refusal)
{
    refusal = CBackupFolderRefusal{};
    const CBackupPlace place = AfxBackupPlaceOf(tag);
    if (place.folder.empty()) {
        refusal.failure = CFileFailure{CFailureCause::noCacheFolder};
        return kNoFileHandle;
    }
    CFileFailure why;
    CFoldersMade made;
    const AfxFileHandle folder = AfxOpenBackupFolderAt(place, why, made);
    // A new folder's own entry is durable only once the folder above it is flushed: without
    // that, a power loss could take the backup folder, and every backup in it, away while a
    // file is half overwritten.
    if (made.folder)
        AfxFlushEntryOfFolder(place.folder);
    if (made.cache)
        AfxFlushEntryOfFolder(place.cache);
    refusal = CBackupFolderRefusal{why, place.folder};
    return folder;
}

CBackupFolderRefusal AfxCheckBackupFolder(const std::string& tag)
{
    const CBackupPlace place = AfxBackupPlaceOf(tag);
    if (place.folder.empty())
        return CBackupFolderRefusal{CFileFailure{CFailureCause::noCacheFolder}, std::string()};
    const CFileFailure why = AfxCheckBackupFolderAt(place);
    return why.Failed() ? CBackupFolderRefusal{why, place.folder} : CBackupFolderRefusal{};
}

CBackup::~CBackup()
{
    Keep();
}

bool CBackup::WriteRecord(bool complete, const CChangeStamp* stamp)
{
    const std::string text = AfxFormatBackupRecord(complete, m_identity, m_length, stamp, m_target);
    return AfxWriteAllAt(m_record.Get(), text.data(), text.size(), 0);
}

BOOL CBackup::Make(const std::string& tag, AfxFileHandle source, const CFileStatus& held, const std::string& target,
                   CFileFailure& failed, CBackupFolderRefusal& refusal)
{
    Keep();
    m_removedFrom.Reset();
    m_folder.Reset(AfxOpenBackupFolder(tag, refusal));
    if (!m_folder.IsOpen()) {
        failed = refusal.failure;
        return FALSE;
    }
    const std::string& folder = refusal.strFolder;
    m_folderPath = folder;
    m_target = target;
    m_identity = held.identity;
    m_length = held.stamp.length;
    const std::string prefix = AfxFileNameOf(target).substr(0, 200) + ".";
    const CChangeStamp before = held.stamp;
    // The record is whole and on disk before it has a name, and it has its name before the
    // backup does: whatever a crash leaves, a backup has a record that says what it is.
    const std::string copying = AfxFormatBackupRecord(false, m_identity, m_length, &before, m_target);
    std::string recordName;
    long failure = 0;
    for (int attempt = 0; attempt < kNameAttempts && !m_backup.IsOpen(); ++attempt) {
        m_record.Reset();
        m_record = AfxCreateBackupRecord(m_folder.Get(), folder, prefix, copying, recordName);
        if (!m_record.IsOpen()) {
            failure = AfxLastSystemError();
            break;
        }
        m_name = BackupNameOf(recordName);
        m_backup = AfxCreateBackupEntry(m_folder.Get(), folder, m_name);
        if (!m_backup.IsOpen()) {
            failure = AfxLastSystemError();
            if (!AfxLastFailureWasNameTaken())
                break;
            AfxRemoveEntry(m_folder.Get(), recordName, m_record.Get());  // Someone else's file has that name.
        }
    }
    if (!m_backup.IsOpen()) {
        failed = AfxBackupCreateFailure(m_folder.Get(), failure);
        if (m_record.IsOpen())
            AfxRemoveEntry(m_folder.Get(), recordName, m_record.Get());
        Keep();
        return FALSE;
    }
    m_path = AfxJoinPath(folder, m_name);
    bool saved = AfxCopyFromStart(source, m_backup.Get(), m_length) && AfxFlushFile(m_backup.Get());
    CFileFailure why = CFileFailure::OfSystem(saved ? 0 : AfxLastSystemError());
    CChangeStamp now;
    // Another program's change while the copy was made: the backup would not be the content read.
    if (saved && (!AfxChangeStampOfHandle(source, now) || now != before)) {
        saved = false;
        why = CFileFailure{CFailureCause::changedByAnotherProgram};
    }
    if (saved) {
        // The record keeps its length from its first flush on: each later flush is of its data alone.
        saved = WriteRecord(true, &before) && AfxFlushFileData(m_record.Get());
        why = CFileFailure::OfSystem(saved ? 0 : AfxLastSystemError());
    }
    if (!saved) {
        failed = why.lOsError != 0 ? AfxBackupCreateFailure(m_folder.Get(), why.lOsError) : why;
        Remove();
        return FALSE;
    }
    AfxFlushFolderEntries(m_folder.Get(), folder);
    return TRUE;
}

bool CBackup::MarkWriting()
{
    return m_record.IsOpen() && WriteRecord(true, nullptr) && AfxFlushFileData(m_record.Get());
}

void CBackup::MarkWritten(const CChangeStamp& stamp)
{
    // A record that cannot be brought up to date errs on the safe side: "writing" writes the
    // backup back, which holds what the file was before this rewrite.
    if (m_record.IsOpen())
        WriteRecord(true, &stamp);
}

bool CBackup::WriteBackInto(AfxFileHandle fd) const
{
    return m_backup.IsOpen() && WriteBack(m_backup.Get(), fd, m_length);
}

void CBackup::Remove()
{
    if (m_backup.IsOpen() && !m_name.empty()) {
        // The backup before its record: a record without its backup means a finished rewrite.
        AfxRemoveEntry(m_folder.Get(), m_name, m_backup.Get());
        AfxRemoveEntry(m_folder.Get(), m_name + kBackupRecordSuffix, m_record.Get());
        m_removedFrom = std::move(m_folder);
    }
    Keep();
}

void CBackup::FlushRemoval() const
{
    if (m_removedFrom.IsOpen())
        AfxFlushFolderEntries(m_removedFrom.Get(), m_folderPath);
    m_removedFrom.Reset();
}

void CBackup::Keep()
{
    // The backup is closed before its record, so that where removal takes effect on closing,
    // the backup is gone first.
    m_backup.Reset();
    m_record.Reset();
    m_folder.Reset();
    m_name.clear();
}

namespace {

// The file a record belongs to, opened for writing back and held, when it is still that file;
// not open otherwise, with why in failure (none when another process holds it: left for later).
CFileHandle OpenRecordedFile(const CBackupRecord& record, CFileFailure& failure)
{
    CFileHandle file = AfxOpenForWriteBack(record.path, failure);
    if (!file.IsOpen())
        return file;
    CFileIdentity identity;
    std::uint64_t length = 0;
    CChangeStamp now;
    // Another file under its name, or other content in it: the backup stays for the user.
    if (!AfxRegularFileStatus(file.Get(), identity, length) || identity != record.identity ||
        !AfxChangeStampOfHandle(file.Get(), now) || now.length != record.length || (!record.writing && now != record.stamp)) {
        failure = CFileFailure{CFailureCause::changedByAnotherProgram};
        return CFileHandle();
    }
    return file;
}

}  // namespace

std::vector<CInterruptedRewrite> AfxUndoInterruptedRewrites(const std::string& tag, bool dryRun)
{
    std::vector<CInterruptedRewrite> told;
    std::string place;
    // Only a folder that passes as private is looked into, and it is never made here.
    const CFileHandle folder = OpenExistingBackupFolder(tag, place);
    if (!folder.IsOpen())
        return told;
    bool removed = false;
    // A record that never took its name: its backup was never made either.
    for (const std::string& draftName : AfxBackupNamesEndingIn(folder.Get(), place, kBackupDraftSuffix)) {
        std::uint64_t length = 0;
        if (const CFileHandle draft = AfxOpenAbandonedRecord(folder.Get(), place, draftName, length); draft.IsOpen() && !dryRun)
            removed = AfxRemoveEntry(folder.Get(), draftName, draft.Get()) || removed;
    }
    for (const std::string& recordName : AfxBackupNamesEndingIn(folder.Get(), place, kBackupRecordSuffix)) {
        const std::string name = BackupNameOf(recordName);
        std::uint64_t recordLength = 0;
        // A record whose writer lives is held by it; anything that is not a record of ours is left alone.
        const CFileHandle record = AfxOpenAbandonedRecord(folder.Get(), place, recordName, recordLength);
        if (!record.IsOpen())
            continue;
        CFileHandle backup = AfxOpenBackupEntry(folder.Get(), place, name);
        const auto removeBoth = [&] {
            AfxRemoveEntry(folder.Get(), name, backup.Get());
            AfxRemoveEntry(folder.Get(), recordName, record.Get());
            removed = true;
        };
        CFileIdentity backupIdentity;
        std::uint64_t backupLength = 0;
        const bool backupKnown = backup.IsOpen() && AfxRegularFileStatus(backup.Get(), backupIdentity, backupLength);
        std::string text;
        CBackupRecord said;
        const bool read = recordLength > 0 && AfxReadRecordText(record.Get(), text);
        if (recordLength == 0 || (read && IsLostText(text))) {
            // A record without its text, which earlier versions could leave: they made the
            // record empty and wrote it later, and touched the file only once the record's
            // whole text was on disk, whose later rewrites keep its length. So the file was
            // never touched, and whatever the backup holds is not needed: both go.
            if (!dryRun)
                removeBoth();
            continue;
        }
        if (!read || !AfxParseBackupRecord(text, said) || !AfxIsRecordedPath(said.path))
            continue;
        CInterruptedRewrite note;
        note.strFile = said.path;
        note.strBackup = AfxJoinPath(place, name);
        if (!said.complete || !backup.IsOpen()) {
            // Killed while copying (the file was not touched yet), or after its backup was
            // removed (the rewrite was over): nothing to give back.
            if (!dryRun)
                removeBoth();
            continue;
        }
        const bool whole = backupKnown && backupLength == said.length;
        CFileFailure why = CFileFailure::OfSystem(whole ? 0 : AfxShortBackupError());
        CFileHandle file = whole ? OpenRecordedFile(said, why) : CFileHandle();
        if (file.IsOpen()) {
            note.action = dryRun ? CInterruptedRewrite::wouldRestore : CInterruptedRewrite::restored;
            if (!dryRun && !WriteBack(backup.Get(), file.Get(), said.length)) {
                note.action = CInterruptedRewrite::kept;
                note.failure = CFileFailure::OfSystem(AfxLastSystemError());
            }
            file.Reset();
            if (note.action == CInterruptedRewrite::restored)
                removeBoth();
            told.push_back(note);
        } else if (why.Failed()) {
            note.action = CInterruptedRewrite::kept;
            note.failure = why;
            told.push_back(note);
        }
    }
    // Only removals need making durable; a run that found nothing to undo waits on no disk.
    if (removed)
        AfxFlushFolderEntries(folder.Get(), place);
    return told;
}
