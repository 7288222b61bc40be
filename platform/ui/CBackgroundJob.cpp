/*
 * Runs the work on its thread. Run records any exception and posts the message, and Take joins
 * before it reads that record.
 */
#include "CBackgroundJob.h"

#include <utility>

CBackgroundJob::CBackgroundJob(CWnd* pNotify, UINT message, WPARAM wParam, Work work)
    : m_pNotify(pNotify), m_message(message), m_wParam(wParam), m_work(std::move(work)), m_thread([this] { Run(); })
{
}

CBackgroundJob::~CBackgroundJob()
{
    // Set before Stop, so Run skips the post once the work returns during destruction.
    m_dropped = true;
    Stop();
    if (m_thread.joinable())
        m_thread.join();
}

void CBackgroundJob::Run()
{
    try {
        m_work(m_stop);
    } catch (...) {
        m_failure = std::current_exception();
    }
    // No one is left to take a dropped job.
    if (!m_dropped)
        m_pNotify->PostMessage(m_message, m_wParam);
}

void CBackgroundJob::Take()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}
