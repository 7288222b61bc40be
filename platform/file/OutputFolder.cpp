/*
 * Opens and holds the output folder, then looks up its entries relative to that handle and the
 * path the system resolved.
 */
#include "OutputFolder.h"

#include "SystemSteps.h"

long COutputFolder::Open(const std::string& path)
{
    long error = 0;
    m_path.clear();
    m_folder = AfxOpenHeldFolder(path, m_path, error);
    return m_folder.IsOpen() ? 0 : error;
}

bool COutputFolder::GetEntryIdentity(const std::string& leaf, CFileIdentity& identity) const
{
    return IsOpen() && AfxEntryIdentityAt(m_folder.Get(), m_path, leaf, identity);
}
