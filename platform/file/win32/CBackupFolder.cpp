#include "CBackupFolder.h"

#include <cctype>
#include <cstring>

#include "BackupFolderAccess.h"
#include "BackupRecord.h"
#include "CException.h"
#include "FileSteps.h"

namespace {

// Where backups go: %LOCALAPPDATA%\Tag, else the profile's AppData\Local\Tag. Both empty when
// neither is known.
struct BackupPlace {
    std::string cache;
    std::string folder;
};

std::string Environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2];
    const DWORD size = ::GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    return size > 0 && size < std::size(value) ? AfxNarrow(value, size) : std::string();
}

bool IsAbsolute(const std::string& path)
{
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) || path.rfind("\\\\", 0) == 0;
}

BackupPlace BackupPlaceOf(const std::string& tag)
{
    std::string cache = Environment(L"LOCALAPPDATA");
    if (!IsAbsolute(cache)) {
        const std::string profile = Environment(L"USERPROFILE");
        if (!IsAbsolute(profile))
            return BackupPlace{};
        cache = profile + "\\AppData\\Local";
    }
    while (cache.size() > 3 && (cache.back() == '\\' || cache.back() == '/'))
        cache.pop_back();
    // Windows folders go by the program's name as it is written.
    std::string name = tag;
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return BackupPlace{cache, cache + (cache.back() == '\\' ? "" : "\\") + name};
}

CBackupFolderRefusal Refused(CFileFailure failure, const std::string& folder)
{
    return CBackupFolderRefusal{failure, folder};
}

CBackupFolderRefusal RefusedBySystem(long error, const std::string& folder)
{
    return Refused(CFileFailure::OfSystem(error), folder);
}

// The folder, held (it keeps its name while open), never through a link; kNoFileHandle with
// why in error otherwise.
HANDLE OpenPrivateFolder(const std::string& path, CFileFailure& error)
{
    const HANDLE folder = ::CreateFileW(AfxWide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | READ_CONTROL,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        error = CFileFailure::OfSystem(static_cast<long>(::GetLastError()));
        return INVALID_HANDLE_VALUE;
    }
    CFileStatus status;
    error = !AfxStatusOfHandle(folder, status)             ? CFileFailure::OfSystem(static_cast<long>(::GetLastError()))
            : (status.mode & FILE_ATTRIBUTE_REPARSE_POINT) ? CFileFailure::OfSystem(ERROR_CANT_RESOLVE_FILENAME)
            : !(status.mode & FILE_ATTRIBUTE_DIRECTORY)    ? CFileFailure::OfSystem(ERROR_DIRECTORY)
                                                           : AfxFolderPrivacyRefusal(folder);
    if (error.Failed()) {
        ::CloseHandle(folder);
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}

bool ReadAll(HANDLE file, std::string& text)
{
    char buffer[8192];
    DWORD got = 0;
    OVERLAPPED start {};
    if (!::ReadFile(file, buffer, sizeof buffer - 1, &got, &start) && ::GetLastError() != ERROR_HANDLE_EOF)
        return false;
    text.assign(buffer, got);
    return got > 0;
}

}  // namespace

AfxFileHandle AfxOpenBackupFolder(const std::string& tag, CBackupFolderRefusal& refusal)
{
    refusal = CBackupFolderRefusal{};
    const BackupPlace place = BackupPlaceOf(tag);
    if (place.folder.empty()) {
        refusal = Refused(CFileFailure{CFailureCause::noCacheFolder}, std::string());
        return kNoFileHandle;
    }
    if (!::CreateDirectoryW(AfxWide(place.cache).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        refusal = RefusedBySystem(static_cast<long>(::GetLastError()), place.folder);
        return kNoFileHandle;
    }
    if (!AfxMakePrivateFolder(place.folder) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        refusal = RefusedBySystem(static_cast<long>(::GetLastError()), place.folder);
        return kNoFileHandle;
    }
    CFileFailure why;
    const HANDLE folder = OpenPrivateFolder(place.folder, why);
    if (folder == INVALID_HANDLE_VALUE) {
        refusal = Refused(why, place.folder);
        return kNoFileHandle;
    }
    refusal.strFolder = place.folder;
    return folder;
}

CBackupFolderRefusal AfxCheckBackupFolder(const std::string& tag)
{
    const BackupPlace place = BackupPlaceOf(tag);
    if (place.folder.empty())
        return Refused(CFileFailure{CFailureCause::noCacheFolder}, std::string());
    CFileFailure why;
    const HANDLE folder = OpenPrivateFolder(place.folder, why);
    if (folder != INVALID_HANDLE_VALUE) {
        ::CloseHandle(folder);
        return CBackupFolderRefusal{};
    }
    if (why.lOsError != ERROR_FILE_NOT_FOUND && why.lOsError != ERROR_PATH_NOT_FOUND)
        return Refused(why, place.folder);
    // The nearest of the cache and its parent that exists must be a folder; AfxOpenBackupFolder
    // makes the missing ones below it.
    const std::string candidates[] = {place.cache, AfxFolderOf(place.cache)};
    for (const std::string& candidate : candidates) {
        const DWORD attributes = ::GetFileAttributesW(AfxWide(candidate).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? CBackupFolderRefusal{} : RefusedBySystem(ERROR_DIRECTORY, place.folder);
    }
    return RefusedBySystem(ERROR_PATH_NOT_FOUND, place.folder);
}

CBackup::~CBackup()
{
    Keep();
}

void CBackup::WriteRecord(bool complete, const CChangeStamp* stamp)
{
    const std::string text = AfxFormatBackupRecord(complete, m_identity, m_length, stamp, m_target);
    // A record that cannot be brought up to date errs on the safe side: a change time that no
    // longer matches keeps the backup instead of writing it back.
    AfxWriteAllAt(m_record, text.data(), text.size(), 0);
}

BOOL CBackup::Make(const std::string& tag, AfxFileHandle source, const CFileStatus& held, const std::string& target,
                   CFileFailure& failed, CBackupFolderRefusal& refusal)
{
    Keep();
    m_folder = AfxOpenBackupFolder(tag, refusal);
    if (m_folder == kNoFileHandle) {
        failed = refusal.failure;
        return FALSE;
    }
    m_target = target;
    m_identity = held.identity;
    m_length = held.stamp.length;
    const std::string folder = refusal.strFolder + "\\";
    const std::string prefix = AfxLeafOf(target).substr(0, 200) + ".";
    std::string recordName;
    // Both unshared: the record's being held tells later runs that its writer lives.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    for (int attempt = 0; attempt < 10 && m_backup == kNoFileHandle; ++attempt) {
        AfxCloseFileHandle(m_record);
        m_record = AfxCreateUnique(folder, prefix, kBackupRecordSuffix, kAccess, 0, FILE_ATTRIBUTE_NORMAL, recordName);
        if (m_record == kNoFileHandle)
            break;
        m_name = recordName.substr(0, recordName.size() - std::strlen(kBackupRecordSuffix));
        m_backup = AfxOpenEntry(folder + m_name, kAccess, 0, CREATE_NEW);
        if (m_backup == kNoFileHandle && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
        if (m_backup == kNoFileHandle)
            AfxDeleteOpenFile(m_record);  // Someone else's file has that name.
    }
    if (m_backup == kNoFileHandle) {
        failed = CFileFailure::OfSystem(static_cast<long>(::GetLastError()));
        if (m_record != kNoFileHandle)
            AfxDeleteOpenFile(m_record);
        Keep();
        return FALSE;
    }
    m_path = folder + m_name;
    const CChangeStamp before = held.stamp;
    WriteRecord(false, &before);
    bool saved = AfxCopyStart(source, m_backup, m_length) && ::FlushFileBuffers(m_backup);
    CFileFailure failure = CFileFailure::OfSystem(saved ? 0 : static_cast<long>(::GetLastError()));
    CChangeStamp now;
    // Another program's change while the copy was made: the backup would not be the content read.
    if (saved && (!AfxChangeStampOfHandle(source, now) || now != before)) {
        saved = false;
        failure = CFileFailure{CFailureCause::changedByAnotherProgram};
    }
    if (saved) {
        WriteRecord(true, &before);
        saved = ::FlushFileBuffers(m_record) != 0;
        failure = CFileFailure::OfSystem(saved ? 0 : static_cast<long>(::GetLastError()));
    }
    if (!saved) {
        failed = failure;
        Remove();
        return FALSE;
    }
    return TRUE;
}

void CBackup::MarkWriting()
{
    if (m_record != kNoFileHandle)
        WriteRecord(true, nullptr);
}

void CBackup::MarkWritten(const CChangeStamp& stamp)
{
    if (m_record != kNoFileHandle)
        WriteRecord(true, &stamp);
}

bool CBackup::WriteBackInto(AfxFileHandle fd) const
{
    return m_backup != kNoFileHandle && AfxCopyStart(m_backup, fd, m_length) && AfxSetLength(fd, m_length) &&
           ::FlushFileBuffers(fd);
}

void CBackup::Remove()
{
    // The backup before its record: a record without its backup means a finished rewrite.
    if (m_backup != kNoFileHandle)
        AfxDeleteOpenFile(m_backup);
    AfxCloseFileHandle(m_backup);
    if (m_record != kNoFileHandle)
        AfxDeleteOpenFile(m_record);
    Keep();
}

void CBackup::Keep()
{
    AfxCloseFileHandle(m_backup);
    AfxCloseFileHandle(m_record);
    AfxCloseFileHandle(m_folder);
    m_name.clear();
}

namespace {

// The names of the records in the folder.
std::vector<std::string> RecordNames(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found {};
    const HANDLE listing = ::FindFirstFileExW(AfxWide(folder + "\\*" + kBackupRecordSuffix).c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE)
        return names;
    const std::size_t suffix = std::strlen(kBackupRecordSuffix);
    do {
        const std::string name = AfxNarrow(found.cFileName, wcslen(found.cFileName));
        if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kBackupRecordSuffix) == 0 &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(name);
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    return names;
}

// The file a record belongs to, opened for writing back and held alone, when it is still
// that file; kNoFileHandle otherwise, with why in error (0 when another process holds it:
// left for later).
HANDLE OpenRecordedFile(const CBackupRecord& record, CFileFailure& error)
{
    const HANDLE file = AfxOpenEntry(record.path, GENERIC_READ | GENERIC_WRITE, 0);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD failure = ::GetLastError();
        error = CFileFailure::OfSystem(failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND
                                       : failure == ERROR_SHARING_VIOLATION || failure == ERROR_LOCK_VIOLATION ? 0
                                                                                               : static_cast<long>(failure));
        return INVALID_HANDLE_VALUE;
    }
    CFileStatus status;
    if (!AfxStatusOfHandle(file, status) || ::GetFileType(file) != FILE_TYPE_DISK ||
        (status.mode & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) || status.identity != record.identity ||
        status.stamp.length != record.length || (!record.writing && status.stamp != record.stamp)) {
        ::CloseHandle(file);
        error = CFileFailure{CFailureCause::changedByAnotherProgram};
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace

std::vector<CInterruptedRewrite> AfxUndoInterruptedRewrites(const std::string& tag, bool dryRun)
{
    std::vector<CInterruptedRewrite> told;
    const BackupPlace place = BackupPlaceOf(tag);
    if (place.folder.empty())
        return told;
    // Only a folder that passes as private is looked into, and it is never made here.
    CFileFailure why;
    HANDLE folder = OpenPrivateFolder(place.folder, why);
    if (folder == INVALID_HANDLE_VALUE)
        return told;
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    for (const std::string& recordName : RecordNames(place.folder)) {
        const std::string name = recordName.substr(0, recordName.size() - std::strlen(kBackupRecordSuffix));
        // A record whose writer lives is held unshared, and the open fails.
        HANDLE record = AfxOpenEntry(place.folder + "\\" + recordName, kAccess, 0);
        if (record == INVALID_HANDLE_VALUE)
            continue;
        HANDLE backup = AfxOpenEntry(place.folder + "\\" + name, kAccess, 0);
        const auto removeBoth = [&] {
            if (backup != INVALID_HANDLE_VALUE)
                AfxDeleteOpenFile(backup);
            AfxDeleteOpenFile(record);
        };
        CFileStatus recordStatus, backupStatus;
        const bool backupKnown = backup != INVALID_HANDLE_VALUE && AfxStatusOfHandle(backup, backupStatus);
        std::string text;
        CBackupRecord said;
        if (AfxStatusOfHandle(record, recordStatus) && recordStatus.stamp.length == 0) {
            // Killed before its record was first written: its backup has nothing in it yet.
            if (!dryRun && (backup == INVALID_HANDLE_VALUE || (backupKnown && backupStatus.stamp.length == 0)))
                removeBoth();
        } else if (ReadAll(record, text) && AfxParseBackupRecord(text, said) && IsAbsolute(said.path)) {
            CInterruptedRewrite note;
            note.strFile = said.path;
            note.strBackup = place.folder + "\\" + name;
            if (!said.complete || backup == INVALID_HANDLE_VALUE) {
                // Killed while copying (the file was not touched yet), or after its backup was
                // removed (the rewrite was over): nothing to give back.
                if (!dryRun)
                    removeBoth();
            } else {
                const bool whole = backupKnown && backupStatus.stamp.length == said.length;
                CFileFailure failure = CFileFailure::OfSystem(whole ? 0 : ERROR_HANDLE_EOF);
                const HANDLE file = whole ? OpenRecordedFile(said, failure) : INVALID_HANDLE_VALUE;
                if (file != INVALID_HANDLE_VALUE) {
                    note.action = dryRun ? CInterruptedRewrite::wouldRestore : CInterruptedRewrite::restored;
                    if (!dryRun && (!AfxCopyStart(backup, file, said.length) || !AfxSetLength(file, said.length) ||
                                    !::FlushFileBuffers(file))) {
                        note.action = CInterruptedRewrite::kept;
                        note.failure = CFileFailure::OfSystem(static_cast<long>(::GetLastError()));
                    }
                    ::CloseHandle(file);
                    if (note.action == CInterruptedRewrite::restored)
                        removeBoth();
                    told.push_back(note);
                } else if (failure.Failed()) {
                    note.action = CInterruptedRewrite::kept;
                    note.failure = failure;
                    told.push_back(note);
                }
            }
        }
        AfxCloseFileHandle(backup);
        AfxCloseFileHandle(record);
    }
    AfxCloseFileHandle(folder);
    return told;
}
