#include "PreviewJob.h"

#include <exception>

#include "AfxReport.h"

const UINT WM_PREVIEW_DONE = RegisterWindowMessage("Tavrel.PreviewDone");

CPreviewJob::CPreviewJob(CWnd* pNotify, std::size_t serial, CString path, const Palette& palette)
    : m_pNotify(pNotify), m_serial(serial), m_path(std::move(path)), m_palette(palette), m_thread([this] { Work(); })
{
}

CPreviewJob::~CPreviewJob()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CPreviewJob::Work()
{
    try {
        m_preview = MakeImagePreview(m_path, m_palette, kPreviewSide, &m_stop);
    } catch (...) {
        m_failure = AfxExceptionText(std::current_exception());
    }
    if (!m_stop)
        m_pNotify->PostMessage(WM_PREVIEW_DONE, m_serial);
}

std::optional<ImagePreview> CPreviewJob::Take(CString& failure)
{
    if (m_thread.joinable())
        m_thread.join();
    failure = m_failure;
    return std::move(m_preview);
}
