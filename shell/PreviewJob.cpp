/*
 * Makes one file's preview on a background job whose lambda fills m_preview; Take, for
 * WM_PREVIEW_DONE, joins the job and moves the preview out, or turns whatever the join throws into
 * failure text.
 */
#include "PreviewJob.h"

#include <exception>

#include "AfxReport.h"

const UINT WM_PREVIEW_DONE = RegisterWindowMessage("Tavrel.PreviewDone");

CPreviewJob::CPreviewJob(CWnd* pNotify, std::size_t serial, CString path, const Palette& palette)
    : m_serial(serial), m_path(std::move(path)), m_palette(palette),
      m_job(pNotify, WM_PREVIEW_DONE, serial,
            [this](const std::atomic<bool>& stop) { m_preview = MakeImagePreview(m_path, m_palette, kPreviewSide, &stop); })
{
}

std::optional<ImagePreview> CPreviewJob::Take(CString& failure)
{
    // Cleared first, so a success leaves no earlier text behind.
    failure.Empty();
    try {
        m_job.Take();
    } catch (...) {
        failure = AfxExceptionText(std::current_exception());
        return std::nullopt;
    }
    return std::move(m_preview);
}
