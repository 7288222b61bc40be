/*
 * Carries out the hidden file's state changes. Each step checks its state through Require before
 * acting, except that Flushed raises a reported failure first and Drop accepts every state.
 * m_written counts the bytes written so far and gives the offset at which each write-out starts.
 * Placed and Drop both return to none, but only Drop removes the file.
 */
#include "HiddenReplacement.h"

#include "CException.h"
#include "CFile.h"
#include "SystemSteps.h"

void CHiddenReplacement::Require(bool allowed) const
{
    if (!allowed)
        throw CFileException(CFileException::invalidFile, m_fileName, AfxInvalidHandleError());
}

void CHiddenReplacement::Take(CFileHandle file, std::string name)
{
    Require(m_state == CHiddenState::none);
    m_file = std::move(file);
    m_name = std::move(name);
    m_written = 0;
    m_state = CHiddenState::writing;
}

void CHiddenReplacement::Write(const void* buffer, UINT count)
{
    Require(m_state == CHiddenState::writing);
    // The write comes before the write-out, which covers just these bytes: after 100 bytes, a
    // write of 50 starts the range 100 to 149, and m_written becomes 150.
    AfxWriteAll(m_file.Get(), buffer, count, m_fileName);
    // Only a head start: the flush waits for the data and reports any error.
    AfxStartWriteOut(m_file.Get(), m_written, count);
    m_written += count;
}

void CHiddenReplacement::Flushed(long failure)
{
    // The error is raised before the state check and the state stays as it was, so Drop can still
    // remove the file.
    if (failure != 0)
        throw CFileException::FromOsError(static_cast<int>(failure), m_fileName);
    Require(m_state == CHiddenState::writing || m_state == CHiddenState::flushed);
    m_state = CHiddenState::flushed;
}

void CHiddenReplacement::GiveUp()
{
    Require(m_state == CHiddenState::flushed);
    // The name is kept, so Drop can still remove the file by name.
    m_file.Reset();
    m_state = CHiddenState::given;
}

void CHiddenReplacement::Reopen(CFileHandle file)
{
    Require(m_state == CHiddenState::given);
    m_file = std::move(file);
    m_state = CHiddenState::flushed;
}

void CHiddenReplacement::Placed()
{
    Require(m_state == CHiddenState::flushed || m_state == CHiddenState::given);
    // With the name cleared, a later Drop leaves alone the file that now bears the original's
    // name.
    m_name.clear();
    m_file.Reset();
    m_written = 0;
    m_state = CHiddenState::none;
}

void CHiddenReplacement::Drop(AfxFileHandle folder, const std::string& folderPath, std::vector<std::string>& stuck)
{
    if (!m_name.empty()) {
        if (!AfxRemoveHiddenFile(folder, folderPath, m_name, m_file.Get())) {
            // An append-only folder, say.
            if (m_file.IsOpen())
                AfxSetFileLength(m_file.Get(), 0);
            stuck.push_back(folderPath + m_name);
        }
        m_name.clear();
    }
    m_file.Reset();
    m_written = 0;
    m_state = CHiddenState::none;
}
