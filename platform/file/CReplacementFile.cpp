#include "CReplacementFile.h"

#include "FullPath.h"
#include "Interrupts.h"
#include "SystemSteps.h"

// What a rewrite does the same way on every system: the state it gives up, the in-place way
// once the original's handle is open for writing, and the undoing of what it began.

CReplacementFile::CReplacementFile(const char* lpszTag) : m_tag(lpszTag ? lpszTag : "") {}

CReplacementFile::~CReplacementFile()
{
    Discard();
    ReleaseFolder();
}

void CReplacementFile::Discard()
{
    if (IsOverwriting()) {
        try {
            Restore();
        } catch (const CFileException&) {
            // The backup stays where it is, and names itself after the file.
        }
    }
    DropHidden();
    m_inPlaceFd.Reset();
    m_backup.Remove();
    m_guard.reset();
    m_written = 0;
    m_hidden = CHiddenState::none;
    m_inPlace = CInPlaceState::none;
    m_method = replaceByRename;
}

BOOL CReplacementFile::PrepareInPlace(CFileException* error)
{
    // Guarded before the backup exists; a replacement that falls back here is guarded already.
    const bool guarded = m_guard != nullptr;
    if (!guarded)
        m_guard = std::make_unique<CInterruptGuard>([this] { Discard(); });
    CFileFailure failure;
    CBackupFolderRefusal refusal;
    if (!m_backup.Make(m_tag, m_sourceFd, m_held, m_strTarget.str(), failure, refusal)) {
        if (!guarded)
            m_guard.reset();
        m_inPlaceFd.Reset();
        // Another program's change while the backup was made is the file's error, not the backup's.
        m_backupFailed = failure.cause != CFailureCause::changedByAnotherProgram;
        m_strBackupFolder = refusal.strFolder;
        return AfxOpenFailed(error, failure, m_strFileName);
    }
    m_backupFailed = false;
    m_method = rewriteInPlace;
    m_inPlace = CInPlaceState::backedUp;
    return TRUE;
}

void CReplacementFile::DropHidden()
{
    if (!m_tempName.empty()) {
        if (!RemoveHidden()) {
            // An append-only folder, say: the copy at least gives its space back, and is told.
            if (m_tempFd.IsOpen())
                AfxSetFileLength(m_tempFd.Get(), 0);
            m_stuck.push_back(GetFolder().str() + m_tempName);
        }
        m_tempName.clear();
    }
    m_tempFd.Reset();
    m_hidden = CHiddenState::none;
}

void CReplacementFile::Require(bool allowed) const
{
    if (!allowed)
        throw CFileException(CFileException::invalidFile, m_strFileName, AfxInvalidHandleError());
}

void CReplacementFile::Raise(long error) const
{
    throw CFileException::FromOsError(static_cast<int>(error), m_strFileName);
}

void CReplacementFile::ChangedByAnotherProgram(CFailureCause why)
{
    CFileException error(CFileFailure{why}, m_strFileName);
    if (IsOverwriting()) {
        // The other program's bytes and ours are mixed now: the file stays as it is, and the
        // backup, the content as it was read, stays for the user.
        m_inPlace = CInPlaceState::backedUp;
        error.m_strBackup = m_backup.GetPath();
        m_backup.Keep();
    }
    Discard();
    throw error;
}

void CReplacementFile::SwitchToInPlace()
{
    // The new content is complete and on disk in the hidden file: it is copied over the
    // original instead, behind a backup as any in-place rewrite is.
    CFileException error;
    if (!OpenInPlace(&error) || !PrepareInPlace(&error)) {
        if (error.m_failureCause == CFailureCause::changedByAnotherProgram ||
            error.m_failureCause == CFailureCause::changedWhileFiltered)
            ChangedByAnotherProgram(error.m_failureCause);
        throw error;
    }
    WriteInPlace(m_tempFd.Get(), nullptr, m_written);
    TrimInPlace();
    CheckUnchangedInPlace();
    m_inPlace = CInPlaceState::none;
    m_backup.Remove();
    m_resultIdentity = m_held.identity;
    DropHidden();
    m_inPlaceFd.Reset();
    m_guard.reset();
}

void CReplacementFile::CheckUnchangedInPlace()
{
    CChangeStamp now;
    if (!AfxChangeStampOfHandle(m_inPlaceFd.Get(), now))
        Raise(AfxLastSystemError());
    if (now != m_lastStamp)
        ChangedByAnotherProgram(CFailureCause::changedByAnotherProgram);
}

void CReplacementFile::WriteInPlace(AfxFileHandle from, const void* buffer, std::size_t count)
{
    // Each write is checked against the change time the last one left, and the record says
    // "writing" while it is under way, so that a crash in the middle writes the backup back.
    Require(m_inPlace == CInPlaceState::backedUp || m_inPlace == CInPlaceState::overwriting);
    CheckUnchangedInPlace();
    m_backup.MarkWriting();
    m_inPlace = CInPlaceState::overwriting;
    const bool written = buffer ? AfxWriteAllAt(m_inPlaceFd.Get(), buffer, count, m_written)
                                : AfxCopyFromStart(from, m_inPlaceFd.Get(), count) && AfxFlushFile(m_inPlaceFd.Get());
    if (!written) {
        const long failure = AfxLastSystemError();
        Restore();
        Raise(failure);
    }
    if (buffer)
        AfxStartWriteOut(m_inPlaceFd.Get(), m_written, count);
    if (CChangeStamp now; AfxChangeStampOfHandle(m_inPlaceFd.Get(), now))
        m_lastStamp = now;
    m_backup.MarkWritten(m_lastStamp);
}

void CReplacementFile::Write(const void* buffer, UINT count)
{
    AfxCheckInterrupt();
    Require(m_method == replaceByRename ? m_hidden == CHiddenState::writing
                                        : m_inPlace == CInPlaceState::backedUp || m_inPlace == CInPlaceState::overwriting);
    if (m_method == replaceByRename) {
        AfxWriteAll(m_tempFd.Get(), buffer, count, m_strFileName);
        // Only a head start: Flush waits for the data and reports any error.
        AfxStartWriteOut(m_tempFd.Get(), m_written, count);
    } else {
        WriteInPlace(kNoFileHandle, buffer, count);
    }
    m_written += count;
}

void CReplacementFile::TrimInPlace()
{
    // New content shorter than the file's ends the file there.
    if (m_written >= m_length)
        return;
    Require(m_inPlace != CInPlaceState::none);
    CheckUnchangedInPlace();
    m_backup.MarkWriting();
    m_inPlace = CInPlaceState::overwriting;
    if (!AfxEndFileDurably(m_inPlaceFd.Get(), m_written)) {
        const long failure = AfxLastSystemError();
        Restore();
        Raise(failure);
    }
    if (CChangeStamp now; AfxChangeStampOfHandle(m_inPlaceFd.Get(), now))
        m_lastStamp = now;
    m_backup.MarkWritten(m_lastStamp);
}

void CReplacementFile::Restore()
{
    if (!IsOverwriting())
        return;
    m_inPlace = CInPlaceState::backedUp;
    // Marked first, so that a run that finds this backup after a crash writes it back again.
    m_backup.MarkWriting();
    if (m_backup.WriteBackInto(m_inPlaceFd.Get())) {
        m_backup.Remove();
        return;
    }
    // The backup is now the only copy of the original: it stays, and the error says where.
    CFileException error = CFileException::FromOsError(static_cast<int>(AfxLastSystemError()), m_strFileName);
    error.m_strBackup = m_backup.GetPath();
    m_backup.Keep();
    throw error;
}

void CReplacementFile::Abandon()
{
    Restore();
    Discard();
}

BOOL CReplacementFile::BeginByName(const char* fileName, CFileException* error)
{
    Discard();
    ReleaseFolder();
    m_original.Close();
    m_sourceFd = kNoFileHandle;
    m_stuck.clear();
    m_newFile = false;
    m_backupFailed = false;
    m_strBackupFolder.clear();
    return AfxPrepareOpen(fileName, m_strFileName, error);
}

BOOL CReplacementFile::Open(const char* fileName, CFileException* error, CHiddenFileIndex* index)
{
    if (!BeginByName(fileName, error))
        return FALSE;
    // A new file: nothing to keep, so it is always made beside and renamed into place.
    if (NamesNoFile()) {
        m_newFile = true;
        m_strTarget = m_strFileName;
        m_leaf = AfxFileNameOf(m_strTarget.str());
        return OpenNew(error);
    }
    CFileException openError;
    if (!m_original.Open(fileName, CFile::typeBinary | CFile::modeRead | CFile::shareExclusive, &openError)) {
        if (error)
            *error = openError;
        return FALSE;
    }
    // A rewrite that cannot begin holds nothing.
    if (Open(m_original, error, index))
        return TRUE;
    m_original.Close();
    return FALSE;
}

BOOL CReplacementFile::Resolve(const CFile& original, CFileException* error)
{
    Discard();
    ReleaseFolder();
    m_newFile = false;
    m_backupFailed = false;
    m_strBackupFolder.clear();
    m_stuck.clear();
    m_strFileName = original.GetFilePath();
    m_sourceFd = original.GetHandle();
    if (m_sourceFd == kNoFileHandle)
        return AfxOpenFailed(error, CFileException::invalidFile, m_strFileName, AfxInvalidHandleError());
    // As it was opened, before its first byte was read: a change from then on is another program's.
    m_held = original.GetStatusAtOpen();
    if (!ResolveFolder(error))
        return FALSE;
    m_resultIdentity = m_held.identity;
    m_length = m_held.stamp.length;
    m_lastStamp = m_held.stamp;
    if (AfxIsReadOnlyMode(m_held.mode))
        return AfxOpenFailed(error, CFileException::accessDenied, m_strFileName, AfxReadOnlyError());
    return TRUE;
}

BOOL CReplacementFile::Open(const CFile& original, CFileException* error, CHiddenFileIndex* index)
{
    if (!Resolve(original, error))
        return FALSE;
    // Opening for writing is the test of whether the file may be written at all. It is closed
    // again while the hidden file is made, so that a replacement holds no handle more than it
    // must; an in-place rewrite opens it again.
    if (!OpenInPlace(error, false))
        return FALSE;
    m_stuck = AfxRemoveLeftovers(m_folderFd, GetFolder().str(), m_tag, AfxHiddenPrefix(m_leaf, m_tag, m_held.identity.file), m_length,
                                 index);
    const int replacing = PrepareReplacement();
    if (replacing == 0)
        return TRUE;
    if (replacing > 0)
        return AfxOpenFailed(error, CFileFailure::OfSystem(replacing), m_strFileName);
    return OpenInPlace(error) && PrepareInPlace(error);
}

BOOL CReplacementFile::Check(const CFile& original, CFileException* error)
{
    const BOOL resolved = Resolve(original, error) && CheckWritable(error);
    m_sourceFd = kNoFileHandle;  // Nothing is read from it here.
    if (!resolved)
        return FALSE;
    if (MayReplace()) {
        m_method = replaceByRename;
        return TRUE;
    }
    const CBackupFolderRefusal refusal = AfxCheckBackupFolder(m_tag);
    if (refusal.failure.Failed()) {
        m_backupFailed = true;
        m_strBackupFolder = refusal.strFolder;
        return AfxOpenFailed(error, refusal.failure, m_strFileName);
    }
    m_method = rewriteInPlace;
    return TRUE;
}

BOOL CReplacementFile::Check(const char* fileName, CFileException* error)
{
    if (!BeginByName(fileName, error))
        return FALSE;
    if (NamesNoFile()) {
        if (!CheckNewFile(error))
            return FALSE;
        m_newFile = true;
        m_method = replaceByRename;
        return TRUE;
    }
    CFileException openError;
    if (!m_original.Open(fileName, CFile::typeBinary | CFile::modeRead | CFile::shareExclusive, &openError)) {
        if (error)
            *error = openError;
        return FALSE;
    }
    const BOOL checked = Check(m_original, error);
    m_original.Close();
    return checked;
}

void CReplacementFile::Flush()
{
    std::size_t flushed = 0;
    FlushAll({this}, flushed);
}

void CReplacementFile::FlushAll(const std::vector<CReplacementFile*>& files, std::size_t& flushed)
{
    flushed = 0;
    AfxCheckInterrupt();
    std::vector<AfxFileHandle> handles;
    handles.reserve(files.size());
    for (CReplacementFile* file : files) {
        // An in-place rewrite to shorter content ends where the new content does.
        if (file->m_method == rewriteInPlace)
            file->TrimInPlace();
        handles.push_back(file->FlushHandle());
    }
    const std::vector<long> failures = AfxFlushFileHandles(handles);
    for (; flushed < files.size(); ++flushed)
        files[flushed]->Flushed(failures[flushed]);
}

void CReplacementFile::Flushed(long failure)
{
    if (failure != 0) {
        if (m_method == rewriteInPlace)
            Restore();
        Raise(failure);
    }
    if (m_method == rewriteInPlace)
        m_inPlace = CInPlaceState::flushed;
    else
        m_hidden = CHiddenState::flushed;
}

void CReplacementFile::Commit()
{
    Flush();
    Replace();
    FlushFolder();
}
