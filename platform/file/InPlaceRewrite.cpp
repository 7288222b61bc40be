#include "InPlaceRewrite.h"

#include "SystemSteps.h"

void CInPlaceRewrite::Require(bool allowed) const
{
    if (!allowed)
        throw CFileException(CFileException::invalidFile, m_fileName, AfxInvalidHandleError());
}

void CInPlaceRewrite::Raise(long error) const
{
    throw CFileException::FromOsError(static_cast<int>(error), m_fileName);
}

BOOL CInPlaceRewrite::Begin(CFileHandle writer, const std::string& tag, AfxFileHandle source, const CFileStatus& held,
                            const std::string& target, CFileFailure& failure, CBackupFolderRefusal& refusal)
{
    Require(m_state == CInPlaceState::none);
    if (!m_backup.Make(tag, source, held, target, failure, refusal))
        return FALSE;
    m_file = std::move(writer);
    m_lastStamp = held.stamp;
    m_length = held.stamp.length;
    m_written = 0;
    m_recordSaysWriting = false;
    m_state = CInPlaceState::backedUp;
    return TRUE;
}

void CInPlaceRewrite::KeepForChange(CFileException& error)
{
    if (!IsOverwriting())
        return;
    // The other program's bytes and ours are mixed now: the file stays as it is.
    m_state = CInPlaceState::backedUp;
    error.m_strBackup = m_backup.GetPath();
    m_backup.Keep();
}

void CInPlaceRewrite::ChangedByAnotherProgram()
{
    CFileException error(CFileFailure{CFailureCause::changedByAnotherProgram}, m_fileName);
    KeepForChange(error);
    throw error;
}

void CInPlaceRewrite::CheckUnchanged()
{
    CChangeStamp now;
    if (!AfxChangeStampOfHandle(m_file.Get(), now))
        Raise(AfxLastSystemError());
    if (now != m_lastStamp)
        ChangedByAnotherProgram();
}

bool CInPlaceRewrite::MarkWriting()
{
    if (!m_recordSaysWriting)
        m_recordSaysWriting = m_backup.MarkWriting();
    return m_recordSaysWriting;
}

void CInPlaceRewrite::BeginChange()
{
    CheckUnchanged();
    // Until the record says "writing" on disk, it holds a change time that a torn file would
    // not match, and a run after a power loss would keep the backup and leave the file torn.
    if (!MarkWriting())
        Raise(AfxLastSystemError());
    m_state = CInPlaceState::overwriting;
}

void CInPlaceRewrite::EndChange()
{
    if (CChangeStamp now; AfxChangeStampOfHandle(m_file.Get(), now))
        m_lastStamp = now;
}

void CInPlaceRewrite::Write(const void* buffer, std::size_t count)
{
    Require(m_state == CInPlaceState::backedUp || m_state == CInPlaceState::overwriting);
    BeginChange();
    if (!AfxWriteAllAt(m_file.Get(), buffer, count, m_written)) {
        const long failure = AfxLastSystemError();
        Restore();
        Raise(failure);
    }
    AfxStartWriteOut(m_file.Get(), m_written, count);
    EndChange();
    m_written += count;
}

void CInPlaceRewrite::CopyFrom(AfxFileHandle from, std::uint64_t length)
{
    Require(m_state == CInPlaceState::backedUp || m_state == CInPlaceState::overwriting);
    BeginChange();
    if (!AfxCopyFromStart(from, m_file.Get(), length) || !AfxFlushFile(m_file.Get())) {
        const long failure = AfxLastSystemError();
        Restore();
        Raise(failure);
    }
    EndChange();
    m_written = length;
}

void CInPlaceRewrite::Trim()
{
    if (m_written >= m_length)
        return;
    Require(m_state == CInPlaceState::backedUp || m_state == CInPlaceState::overwriting || m_state == CInPlaceState::flushed);
    BeginChange();
    if (!AfxEndFileDurably(m_file.Get(), m_written)) {
        const long failure = AfxLastSystemError();
        Restore();
        Raise(failure);
    }
    EndChange();
}

void CInPlaceRewrite::Flushed(long failure)
{
    if (failure != 0) {
        Restore();
        Raise(failure);
    }
    Require(m_state == CInPlaceState::backedUp || m_state == CInPlaceState::overwriting || m_state == CInPlaceState::flushed);
    // Only a change time of content on disk goes into the record; until then it says "writing".
    if (m_state != CInPlaceState::backedUp && m_recordSaysWriting) {
        m_backup.MarkWritten(m_lastStamp);
        m_recordSaysWriting = false;
    }
    m_state = CInPlaceState::flushed;
}

void CInPlaceRewrite::Complete()
{
    Require(IsOverwriting());
    CheckUnchanged();
    m_state = CInPlaceState::complete;
    m_backup.Remove();
}

void CInPlaceRewrite::Restore()
{
    if (!IsOverwriting())
        return;
    m_state = CInPlaceState::backedUp;
    // Marked first, so that a run that finds this backup after a crash writes it back again;
    // the backup goes back even where the mark cannot be made.
    MarkWriting();
    if (m_backup.WriteBackInto(m_file.Get())) {
        m_backup.Remove();
        return;
    }
    // The backup is now the only copy of the original: it stays, and the error says where.
    CFileException error = CFileException::FromOsError(static_cast<int>(AfxLastSystemError()), m_fileName);
    error.m_strBackup = m_backup.GetPath();
    m_backup.Keep();
    throw error;
}

void CInPlaceRewrite::FlushRemoval() const
{
    m_backup.FlushRemoval();
}

void CInPlaceRewrite::End()
{
    m_file.Reset();
    m_backup.Remove();
    m_written = 0;
    m_state = CInPlaceState::none;
}
