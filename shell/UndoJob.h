#pragma once
// One "Undo Last Run..." on a thread of its own, as a run goes (FilterRun.h): the dialog stays
// free, WM_UNDO_PROGRESS says the undo has got further (at most one such message waits at a
// time; TakeProgress reads the latest) and WM_UNDO_DONE comes once, at its end, when Finish
// gives the result or raises what ended the undo. Stop ends it before its next file; the
// files not reached keep their originals, and the run can be undone again for them.

#include <mutex>
#include <string>
#include <vector>

#include "AfxWin.h"
#include "CBackgroundJob.h"
#include "FilterRun.h"
#include "UndoRun.h"

extern const UINT WM_UNDO_PROGRESS;
extern const UINT WM_UNDO_DONE;

class CUndoJob {
public:
    // Starts the undo of the kept run of folder at once; pNotify is posted to until it is done.
    CUndoJob(CWnd* pNotify, std::string folder);
    CUndoJob(const CUndoJob&) = delete;
    CUndoJob& operator=(const CUndoJob&) = delete;

    void Stop() { m_job.Stop(); }

    // The latest progress, for WM_UNDO_PROGRESS, in a run's terms.
    FilterProgress TakeProgress();

    // For WM_UNDO_DONE: waits for the thread, then answers the result, or raises what ended
    // the undo.
    UndoResult Finish();
    // After Finish: each file left alone, and why, then what the undo did about rewrites that
    // killed runs or undos left, in the dialog's words.
    const std::vector<CString>& Errors() const { return m_errors; }
    const std::vector<CString>& Notes() const { return m_notes; }

private:
    void Work(const std::atomic<bool>& stop);
    void Report(const CKeptFile& file, std::size_t done, std::size_t total);

    CWnd* m_pNotify;
    const std::string m_folder;

    std::mutex m_lock;  // Guards what follows, until the thread is joined.
    FilterProgress m_progress;
    bool m_progressPosted = false;

    // Written by the thread before WM_UNDO_DONE, read after the join.
    UndoResult m_result;
    std::vector<CString> m_errors;
    std::vector<CString> m_notes;

    CBackgroundJob m_job;  // Last, so it starts once everything above exists.
};
