#include "CReplacementFile.h"
#include "KeptRunSteps.h"
#include "KeptRuns.h"
#include "SystemSteps.h"

// How a rewrite keeps its file's original for an undo: the same for both ways and systems.

namespace {

// A link made or removed changes the held file's change time, and only that: the change is this
// rewrite's own, made while it holds the file, so the status it checks later takes it in.
void TakeOwnLinkChange(AfxFileHandle source, CFileStatus& held)
{
    CChangeStamp now;
    if (source != kNoFileHandle && AfxChangeStampOfHandle(source, now) && now.length == held.stamp.length)
        held.stamp = now;
}

}  // namespace

void CReplacementFile::KeepBeforeRename()
{
    if (m_keepIn && m_keepIn->KeepEntry(m_folderFd, m_leaf, m_sourceFd, m_held, m_kept))
        TakeOwnLinkChange(m_sourceFd, m_held);
}

void CReplacementFile::KeptPlaced()
{
    if (!m_keepIn || m_kept.empty())
        return;
    CKeptFile file;
    CFileIdentity now;
    // What an undo will check: the file the name leads to now, as this rewrite left it.
    if (!AfxEntryStatus(m_folderFd, m_leaf, now, file.stamp) || now != m_resultIdentity) {
        m_keepIn->NotKept({CNotKeptReason::changedSinceFiltered, {}});
        ForgetKept();
        return;
    }
    file.before = m_held.identity;
    file.after = now;
    file.length = file.stamp.length;
    file.hash = m_contentHash.Value();
    file.path = m_strTarget.str();
    file.keptLength = m_held.stamp.length;
    m_keepIn->Placed(m_kept, file);
    m_kept.clear();
}

void CReplacementFile::ForgetKept()
{
    if (m_keepIn && !m_kept.empty()) {
        m_keepIn->Forget(m_kept);
        // A link to the held file, when it was one, is gone again.
        if (m_method == replaceByRename)
            TakeOwnLinkChange(m_sourceFd, m_held);
    }
    m_kept.clear();
}
