#include "CReplacementFile.h"
#include "KeptRunSteps.h"
#include "KeptRuns.h"

// How a rewrite keeps its file's original for an undo: the same for both ways and systems.

void CReplacementFile::KeepBeforeRename()
{
    if (m_keepIn)
        m_keepIn->KeepEntry(m_folderFd, m_leaf, m_sourceFd, m_held, m_kept);
}

void CReplacementFile::KeptPlaced()
{
    if (!m_keepIn || m_kept.empty())
        return;
    CKeptFile file;
    CFileIdentity now;
    // What an undo will check: the file the name leads to now, as this rewrite left it.
    if (!AfxEntryStatus(m_folderFd, m_leaf, now, file.stamp) || now != m_resultIdentity) {
        m_keepIn->NotKept("another program changed them once they were filtered");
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
    if (m_keepIn && !m_kept.empty())
        m_keepIn->Forget(m_kept);
    m_kept.clear();
}
