#include "CReplacementFile.h"

#include <limits>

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

void CReplacementFile::ReleaseFolder()
{
    m_folder.reset();
    m_ownFolder.Reset();
    m_folderFd = kNoFileHandle;
}

void CReplacementFile::Discard()
{
    if (m_inPlace.IsOverwriting()) {
        try {
            m_inPlace.Restore();
        } catch (const CFileException&) {
            // The backup stays where it is, and names itself after the file.
        }
    }
    DropHidden();
    m_inPlace.End();
    ForgetKept();
    m_contentHash = CContentHash();
    m_guard.reset();
    m_method = replaceByRename;
}

BOOL CReplacementFile::PrepareInPlace(CFileHandle writer, CFileException* error)
{
    // Guarded before the backup exists; a replacement that falls back here is guarded already.
    const bool guarded = m_guard != nullptr;
    if (!guarded)
        m_guard = std::make_unique<CInterruptGuard>([this] { Discard(); });
    CFileFailure failure;
    CBackupFolderRefusal refusal;
    if (!m_inPlace.Begin(std::move(writer), m_tag, m_sourceFd, m_held, m_strTarget.str(), failure, refusal)) {
        if (!guarded)
            m_guard.reset();
        // Another program's change while the backup was made is the file's error, not the backup's.
        m_backupFailed = failure.cause != CFailureCause::changedByAnotherProgram;
        m_strBackupFolder = refusal.strFolder;
        return AfxOpenFailed(error, failure, m_strFileName);
    }
    m_backupFailed = false;
    m_method = rewriteInPlace;
    return TRUE;
}

void CReplacementFile::DropHidden()
{
    m_hidden.Drop(m_folderFd, GetFolder().str(), m_stuck);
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
    m_inPlace.KeepForChange(error);
    Discard();
    throw error;
}

void CReplacementFile::CheckOriginalUnchanged()
{
    // The name first: taking it from the file changes the file's change time too.
    CFileIdentity entry;
    if (!AfxIdentityOfEntryIn(m_folderFd, GetFolder().str(), m_leaf, entry) || entry != m_held.identity)
        ChangedByAnotherProgram(CFailureCause::changedWhileFiltered);
    CChangeStamp now;
    if (!AfxChangeStampOfHandle(m_sourceFd, now) || now != m_held.stamp)
        ChangedByAnotherProgram(CFailureCause::changedByAnotherProgram);
}

void CReplacementFile::RemoveNewFileLeftovers(CHiddenFileIndex* index)
{
    const std::vector<std::string> stuck =
        AfxRemoveLeftovers(m_folderFd, GetFolder().str(), m_tag, AfxHiddenPrefix(m_leaf, m_tag, 0),
                           std::numeric_limits<std::uint64_t>::max(), kNoFileHandle, index);
    m_stuck.insert(m_stuck.end(), stuck.begin(), stuck.end());
}

void CReplacementFile::SwitchToInPlace()
{
    // The new content is complete and on disk in the hidden file: it is copied over the
    // original instead, behind a backup as any in-place rewrite is.
    CFileException error;
    CFileHandle writer;
    // A link to the original would now follow it through the overwrite: the backup is kept instead.
    ForgetKept();
    if (!OpenWriter(&error, &writer) || !PrepareInPlace(std::move(writer), &error)) {
        if (error.m_failureCause == CFailureCause::changedByAnotherProgram ||
            error.m_failureCause == CFailureCause::changedWhileFiltered)
            ChangedByAnotherProgram(error.m_failureCause);
        throw error;
    }
    InPlaceStep([this] {
        m_inPlace.CopyFrom(m_hidden.GetHandle(), m_hidden.GetLength());
        m_inPlace.Trim();
        m_inPlace.Complete(m_keepIn, &m_kept);
    });
    m_resultIdentity = m_held.identity;
    KeptPlaced();
    DropHidden();
    m_inPlace.End();
    m_guard.reset();
}

void CReplacementFile::Write(const void* buffer, UINT count)
{
    AfxCheckInterrupt();
    if (m_keepIn)
        m_contentHash.Add(buffer, count);
    if (m_method == replaceByRename)
        m_hidden.Write(buffer, count);
    else
        InPlaceStep([&] { m_inPlace.Write(buffer, count); });
}

void CReplacementFile::Abandon()
{
    m_inPlace.Restore();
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

BOOL CReplacementFile::BeginInFolder(const CFolderEntry& entry, CFileException* error)
{
    if (!BeginByName((entry.folder.GetPath() + entry.leaf).c_str(), error))
        return FALSE;
    long failure = 0;
    switch (AfxEntryKindAt(entry.folder.GetHandle(), entry.folder.GetPath(), entry.leaf, failure)) {
    case CEntryKind::none:
        m_newFile = true;
        return TakeFolder(entry, error);
    case CEntryKind::regularFile:
        break;
    // What is there is replaced only as a file of its own: a link would be followed to
    // wherever whoever made it chose.
    case CEntryKind::symbolicLink:
        return AfxOpenFailed(error, CFileFailure{CFailureCause::symbolicLink}, m_strFileName);
    case CEntryKind::folder:
        return AfxOpenFailed(error, CFileFailure{CFailureCause::isFolder}, m_strFileName);
    case CEntryKind::other:
        return AfxOpenFailed(error, failure ? CFileFailure::OfSystem(failure) : CFileFailure{CFailureCause::notRegularFile},
                             m_strFileName);
    }
    CFileException openError;
    if (!m_original.OpenAt(entry.folder.GetHandle(), entry.folder.GetPath(), entry.leaf,
                           CFile::typeBinary | CFile::modeRead | CFile::shareExclusive, &openError)) {
        if (error)
            *error = openError;
        return FALSE;
    }
    return TRUE;
}

BOOL CReplacementFile::Open(const COutputFolder& folder, const std::string& leaf, CFileException* error, CHiddenFileIndex* index)
{
    const CFolderEntry entry{folder, leaf};
    if (!BeginInFolder(entry, error))
        return FALSE;
    if (m_newFile) {
        RemoveNewFileLeftovers(index);
        return OpenNew(error);
    }
    if (OpenOpened(m_original, error, index, &entry))
        return TRUE;
    m_original.Close();
    return FALSE;
}

BOOL CReplacementFile::Check(const COutputFolder& folder, const std::string& leaf, CFileException* error)
{
    const CFolderEntry entry{folder, leaf};
    if (!BeginInFolder(entry, error))
        return FALSE;
    if (m_newFile) {
        m_method = replaceByRename;
        return CheckNewFile(error);
    }
    const BOOL checked = CheckOpened(m_original, error, &entry);
    m_original.Close();
    return checked;
}

BOOL CReplacementFile::Resolve(const CFile& original, CFileException* error, const CFolderEntry* entry)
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
    if (!(entry ? TakeFolder(*entry, error) : ResolveFolder(error)))
        return FALSE;
    m_resultIdentity = m_held.identity;
    if (AfxIsReadOnlyMode(m_held.mode))
        return AfxOpenFailed(error, CFileException::accessDenied, m_strFileName, AfxReadOnlyError());
    return TRUE;
}

BOOL CReplacementFile::Open(const CFile& original, CFileException* error, CHiddenFileIndex* index)
{
    return OpenOpened(original, error, index, nullptr);
}

BOOL CReplacementFile::OpenOpened(const CFile& original, CFileException* error, CHiddenFileIndex* index, const CFolderEntry* entry)
{
    if (!Resolve(original, error, entry))
        return FALSE;
    // Opening for writing is the test of whether the file may be written at all. It is closed
    // again while the hidden file is made, so that a replacement holds no handle more than it
    // must; an in-place rewrite opens it again.
    if (!OpenWriter(error, nullptr))
        return FALSE;
    // Both kinds of leftover of this name are found in one read of the folder.
    CHiddenFileIndex once(m_tag);
    CHiddenFileIndex* names = index ? index : &once;
    m_stuck = AfxRemoveLeftovers(m_folderFd, GetFolder().str(), m_tag, AfxHiddenPrefix(m_leaf, m_tag, m_held.identity.file),
                                 m_held.stamp.length, m_sourceFd, names);
    RemoveNewFileLeftovers(names);
    const int replacing = PrepareReplacement();
    if (replacing == 0)
        return TRUE;
    if (replacing > 0)
        return AfxOpenFailed(error, CFileFailure::OfSystem(replacing), m_strFileName);
    CFileHandle writer;
    return OpenWriter(error, &writer) && PrepareInPlace(std::move(writer), error);
}

BOOL CReplacementFile::Check(const CFile& original, CFileException* error)
{
    return CheckOpened(original, error, nullptr);
}

BOOL CReplacementFile::CheckOpened(const CFile& original, CFileException* error, const CFolderEntry* entry)
{
    const BOOL resolved = Resolve(original, error, entry) && CheckWritable(error);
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
            file->InPlaceStep([file] { file->m_inPlace.Trim(); });
        handles.push_back(file->FlushHandle());
    }
    const std::vector<long> failures = AfxFlushFileHandles(handles);
    for (; flushed < files.size(); ++flushed)
        files[flushed]->Flushed(failures[flushed]);
}

void CReplacementFile::Flushed(long failure)
{
    if (m_method == rewriteInPlace)
        m_inPlace.Flushed(failure);
    else
        m_hidden.Flushed(failure);
}

std::string CReplacementFile::GetFlushedFolder() const
{
    return m_method == replaceByRename ? GetFolder().str() : m_inPlace.RemovedFrom();
}

void CReplacementFile::Commit()
{
    Flush();
    Replace();
    FlushFolder();
}
