#pragma once
// The making of one file's preview (ImagePreview.h) on a thread of its own, so that the Preview
// window stays free for paints and input while a large file is read.
//
// The thread is a background job (CBackgroundJob.h), whose message is WM_PREVIEW_DONE with the
// job's serial as wParam. Destroying a working job stops it and waits for the piece under way,
// so the file is closed once the job is gone.

#include <cstddef>
#include <optional>

#include "AfxWin.h"
#include "CBackgroundJob.h"
#include "ImagePreview.h"
#include "Palette.h"

extern const UINT WM_PREVIEW_DONE;

class CPreviewJob {
public:
    // Starts at once; pNotify is posted to when the preview is made.
    CPreviewJob(CWnd* pNotify, std::size_t serial, CString path, const Palette& palette);
    CPreviewJob(const CPreviewJob&) = delete;
    CPreviewJob& operator=(const CPreviewJob&) = delete;

    std::size_t Serial() const { return m_serial; }

    // For WM_PREVIEW_DONE: waits for the thread and answers the preview, or nothing with what
    // ended it in failure.
    std::optional<ImagePreview> Take(CString& failure);

private:
    const std::size_t m_serial;
    const CString m_path;
    const Palette m_palette;
    std::optional<ImagePreview> m_preview;  // Written by the thread before WM_PREVIEW_DONE, read after the join.

    CBackgroundJob m_job;  // Last, so it starts once everything above exists.
};
