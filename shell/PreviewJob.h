#pragma once
// The making of one file's preview (ImagePreview.h) on a thread of its own, so that the Preview
// window stays free for paints and input while a large file is read.
//
// States: working (the thread reads; Stop asks it to end before its next piece) -> done
// (WM_PREVIEW_DONE posted once, with the job's serial as wParam; Take joins and answers) ->
// taken. Destroying a working job stops it and waits for the piece under way, so the file is
// closed once the job is gone.

#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>

#include "AfxWin.h"
#include "ImagePreview.h"
#include "Palette.h"

extern const UINT WM_PREVIEW_DONE;

class CPreviewJob {
public:
    // Starts at once; pNotify is posted to when the preview is made.
    CPreviewJob(CWnd* pNotify, std::size_t serial, CString path, const Palette& palette);
    ~CPreviewJob();
    CPreviewJob(const CPreviewJob&) = delete;
    CPreviewJob& operator=(const CPreviewJob&) = delete;

    std::size_t Serial() const { return m_serial; }

    // For WM_PREVIEW_DONE: waits for the thread and answers the preview, or nothing with what
    // ended it in failure.
    std::optional<ImagePreview> Take(CString& failure);

private:
    void Work();

    CWnd* m_pNotify;
    const std::size_t m_serial;
    const CString m_path;
    const Palette m_palette;
    std::atomic<bool> m_stop{false};

    // Written by the thread before WM_PREVIEW_DONE, read after the join.
    std::optional<ImagePreview> m_preview;
    CString m_failure;

    std::thread m_thread;  // Last, so it starts once everything above exists.
};
