#include "CReplacementFile.h"

#include "FileSteps.h"
#include "FullPath.h"
#include "Interrupts.h"
#include "SystemSteps.h"

// On Windows the original is held open unshared but for its removal (CFile's shareExclusive)
// for the whole rewrite, so no other program can write it; its folder is held too, so that no
// folder on the way can be renamed. ReplaceFileW puts the replacement in place and gives it
// the original's attributes, security descriptor, streams and creation time.

namespace {

long LastError()
{
    return static_cast<long>(::GetLastError());
}

// A second handle with write access to the file source has open; kNoFileHandle when source
// was opened without it.
HANDLE WriterOf(HANDLE source)
{
    HANDLE writer = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &writer,
                           FILE_GENERIC_READ | FILE_GENERIC_WRITE, FALSE, 0))
        return INVALID_HANDLE_VALUE;
    return writer;
}

// Replace refused without harm: the original is untouched under its name.
bool RefusedWithoutHarm(DWORD error)
{
    return error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
           error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SAME_DEVICE;
}

}  // namespace

BOOL CReplacementFile::TakeFolder(const CFolderEntry& entry, CFileException* error)
{
    // A handle of its own on the held folder, as unshared as the folder's.
    HANDLE folder = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), entry.folder.GetHandle(), ::GetCurrentProcess(), &folder, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return AfxOpenFailedWithErrno(error, m_strFileName);
    m_ownFolder.Reset(folder);
    m_folderFd = m_ownFolder.Get();
    m_leaf = entry.leaf;
    m_strTarget = entry.folder.GetPath() + entry.leaf;
    CFileIdentity named;
    if (m_sourceFd != kNoFileHandle && (!AfxIdentityOfEntry(m_strTarget.str(), named) || named != m_held.identity))
        return AfxOpenFailed(error, CFileFailure{CFailureCause::changedWhileFiltered}, m_strFileName);
    return TRUE;
}

BOOL CReplacementFile::OpenNew(CFileException* error)
{
    // Each rewrite holds its own folder handle here: opening one costs Windows no name lookup
    // that a shared one would save. A folder held already (an output folder's) is used as it is.
    if (m_folderFd == kNoFileHandle) {
        m_ownFolder.Reset(AfxOpenFolder(m_strTarget.str()));
        m_folderFd = m_ownFolder.Get();
    }
    if (m_folderFd == kNoFileHandle)
        return AfxOpenFailedWithErrno(error, m_strFileName);
    m_guard = std::make_unique<CInterruptGuard>([this] { Discard(); });
    std::string name;
    CFileHandle made(AfxCreateUnique(GetFolder().str(), AfxHiddenPrefix(m_leaf, m_tag, 0), "", GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                     FILE_ATTRIBUTE_HIDDEN, name));
    if (!made.IsOpen()) {
        const long failure = LastError();
        m_guard.reset();
        return AfxOpenFailed(error, CFileFailure::OfSystem(failure), m_strFileName);
    }
    m_hidden.Take(std::move(made), std::move(name));
    return TRUE;
}

BOOL CReplacementFile::NamesNoFile() const
{
    const DWORD attributes = ::GetFileAttributesW(AfxWide(m_strFileName.str()).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

BOOL CReplacementFile::CheckNewFile(CFileException* error)
{
    // Windows tells whether a folder may be written in only by an attempt; the folder must be there.
    if (m_folderFd != kNoFileHandle)
        return TRUE;
    if (const CFileHandle folder(AfxOpenFolder(m_strFileName.str())); !folder.IsOpen())
        return AfxOpenFailedWithErrno(error, m_strFileName);
    return TRUE;
}

BOOL CReplacementFile::ResolveFolder(CFileException* error)
{
    std::string target;
    if (!AfxFinalPath(m_sourceFd, target))
        return AfxOpenFailedWithErrno(error, m_strFileName);
    m_strTarget = target;
    m_leaf = AfxLeafOf(target);
    // The folder is held from here on; it must hold the file read under the name the system
    // gave, or the name has been turned towards another file since the read.
    m_ownFolder.Reset(AfxOpenFolder(target));
    m_folderFd = m_ownFolder.Get();
    if (m_folderFd == kNoFileHandle)
        return AfxOpenFailedWithErrno(error, m_strFileName);
    CFileIdentity entry;
    if (!AfxIdentityOfEntryIn(m_folderFd, AfxFolderOf(target), m_leaf, entry) || entry != m_held.identity)
        return AfxOpenFailed(error, CFileFailure{CFailureCause::changedWhileFiltered}, m_strFileName);
    return TRUE;
}

BOOL CReplacementFile::OpenWriter(CFileException* error, CFileHandle* writer)
{
    // Written through the handle that holds the file, which no one else can open meanwhile.
    CFileHandle file(WriterOf(m_sourceFd));
    if (!file.IsOpen())
        return AfxOpenFailed(error, CFileException::accessDenied, m_strFileName, ERROR_ACCESS_DENIED);
    if (writer)
        *writer = std::move(file);
    return TRUE;
}

BOOL CReplacementFile::CheckWritable(CFileException* error)
{
    // The caller's handle has write access only when the file may be written.
    return OpenWriter(error, nullptr);
}

bool CReplacementFile::MayReplace() const
{
    // The other names would keep the old content; everything else is ReplaceFileW's to keep,
    // and a refusal is only known by trying.
    return m_held.links == 1;
}

int CReplacementFile::PrepareReplacement()
{
    if (!MayReplace())
        return -1;
    m_guard = std::make_unique<CInterruptGuard>([this] { Discard(); });
    // Unshared while it is written: a later save that finds it cannot take it for a leftover.
    std::string name;
    CFileHandle made(AfxCreateUnique(GetFolder().str(), AfxHiddenPrefix(m_leaf, m_tag, m_held.identity.file), "",
                                     GENERIC_READ | GENERIC_WRITE | DELETE, 0, FILE_ATTRIBUTE_HIDDEN, name));
    if (!made.IsOpen()) {
        const long failure = LastError();
        m_guard.reset();
        // Lacking a handle is not a reason to rewrite in place: that needs more of them.
        return failure == ERROR_TOO_MANY_OPEN_FILES ? static_cast<int>(failure) : -1;
    }
    m_hidden.Take(std::move(made), std::move(name));
    CFileStatus status;
    if (AfxStatusOfHandle(m_hidden.GetHandle(), status))
        m_resultIdentity = status.identity;
    m_method = replaceByRename;
    return 0;
}

void CReplacementFile::WriteOut() const
{
    // Windows has no wait for the write-back short of FlushFileBuffers, which Flush is.
}

void CReplacementFile::Replace()
{
    AfxCheckInterrupt();
    Require(IsFlushed());
    if (m_method == rewriteInPlace) {
        InPlaceStep([this] { m_inPlace.Complete(m_keepIn, &m_kept); });
        KeptPlaced();
        m_inPlace.End();
        m_guard.reset();
        return;
    }
    const std::string folder = GetFolder().str();
    const std::string hidden = folder + m_hidden.GetName();
    if (m_sourceFd == kNoFileHandle) {
        // A new file: its name is taken only if no one has taken it since.
        m_hidden.GiveUp();
        if (!::MoveFileExW(AfxWide(hidden).c_str(), AfxWide(m_strTarget.str()).c_str(), MOVEFILE_WRITE_THROUGH)) {
            const long failure = LastError();
            if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS)
                ChangedByAnotherProgram(CFailureCause::changedWhileFiltered);
            Raise(static_cast<int>(failure));
        }
        ::SetFileAttributesW(AfxWide(m_strTarget.str()).c_str(), FILE_ATTRIBUTE_NORMAL);
        m_hidden.Placed();
        m_guard.reset();
        return;
    }
    CheckOriginalUnchanged();
    // The original keeps a name in the run folder before it loses this one.
    KeepBeforeRename();

    // The replacement takes the original's attributes while it is still hidden away, so that
    // nothing changes the file once its name leads to it: a program that opens it at once finds
    // it as it stays.
    const DWORD kept = m_held.mode & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    FILE_BASIC_INFO attributes = {};  // Times of 0 are left as they are.
    attributes.FileAttributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(m_hidden.GetHandle(), FileBasicInfo, &attributes, sizeof attributes);

    // ReplaceFileW opens the replacement itself and will not share it. Given no second name for
    // the original, it renames the replacement over it in one step, so that the name always
    // leads to one of the two.
    m_hidden.GiveUp();
    const std::wstring target = AfxWide(m_strTarget.str());
    if (!::ReplaceFileW(target.c_str(), AfxWide(hidden).c_str(), nullptr, 0, nullptr, nullptr)) {
        const DWORD failure = ::GetLastError();
        if (failure == ERROR_UNABLE_TO_MOVE_REPLACEMENT && ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // The original is gone and the replacement could not take its name: it takes it now,
            // or the error says where the new content is.
            if (!::MoveFileExW(AfxWide(hidden).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
                CFileException lost = CFileException::FromOsError(static_cast<int>(::GetLastError()), m_strFileName);
                lost.m_strBackup = hidden;
                m_hidden.Placed();
                throw lost;
            }
        } else {
            if (!RefusedWithoutHarm(failure))
                Raise(static_cast<int>(failure));
            m_hidden.Reopen(CFileHandle(AfxOpenEntry(hidden, GENERIC_READ | DELETE, 0)));
            CFileStatus made;
            if (m_hidden.GetHandle() == kNoFileHandle || !AfxStatusOfHandle(m_hidden.GetHandle(), made) ||
                made.identity != m_resultIdentity)
                Raise(static_cast<int>(failure));
            SwitchToInPlace();
            return;
        }
    }
    m_hidden.Placed();
    // Where the system merged in attributes of its own, the original's are given back.
    if (const DWORD now = ::GetFileAttributesW(target.c_str()); now != INVALID_FILE_ATTRIBUTES && now != kept)
        ::SetFileAttributesW(target.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
    // Once the file is as this rewrite leaves it, attributes too: the record takes its change time.
    KeptPlaced();
    m_guard.reset();
}

CString CReplacementFile::GetFolder() const
{
    return CString(AfxFolderOf(m_strTarget.str()));
}

void CReplacementFile::FlushFolder() const
{
    // NTFS journals the names in the file's folder itself; the backup folder's removal is
    // flushed where the system lets it be.
    if (m_method == rewriteInPlace)
        m_inPlace.FlushRemoval();
}

