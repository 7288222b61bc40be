#pragma once
// One Filter! run on a thread of its own, so the dialog's thread stays free for paints and
// input the whole time.
//
// The run owns copies of everything it works from (the paths, the palette), so nothing the
// dialog changes reaches it. It keeps each file's original, so that "Undo Last Run..." can
// take the run back. It talks to the dialog only by posting: WM_FILTER_PROGRESS when
// it has got further (at most one such message waits at a time; the dialog reads the latest
// progress with TakeProgress) and WM_FILTER_DONE once, at its end. The dialog's thread then
// calls Finish, which gives the outcomes and the result, or raises what ended the run.
//
// The thread is a background job (CBackgroundJob.h), whose message is WM_FILTER_DONE: Stop
// asks it to end before its next file, Finish takes it, and destroying a running run stops it
// and waits for the file under way.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "AfxWin.h"
#include "BatchRun.h"
#include "CBackgroundJob.h"
#include "Palette.h"

extern const UINT WM_FILTER_PROGRESS;
extern const UINT WM_FILTER_DONE;

// What the run has got through, as the dialog shows it.
struct FilterProgress {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    CString currentPath;  // Empty once the run is past its last file.
    std::uint64_t currentDone = 0;
    std::uint64_t currentLength = 0;
};

class CFilterRun {
public:
    // Starts the run at once; pNotify is posted to until the run is done.
    // paletteName names the palette in the kept run.
    CFilterRun(CWnd* pNotify, std::vector<CString> paths, const Palette& palette, std::string paletteName);
    CFilterRun(const CFilterRun&) = delete;
    CFilterRun& operator=(const CFilterRun&) = delete;

    // Ends the run before its next file; the file under way is finished first.
    void Stop() { m_job.Stop(); }

    const std::vector<CString>& Paths() const { return m_paths; }

    // The latest progress, for WM_FILTER_PROGRESS.
    FilterProgress TakeProgress();

    // For WM_FILTER_DONE: waits for the thread, then answers the result with each path's
    // outcome, or raises the exception that ended the run, with the outcomes of the paths
    // before the one it is about.
    BatchResult Finish(std::vector<FileResult>& outcomes);
    // After Finish: what the run did about rewrites that killed runs left, and how many of its
    // files cannot be undone and why, in its words.
    const std::vector<CString>& Notes() const { return m_notes; }

private:
    void Work(const std::atomic<bool>& stop);
    void Report(const BatchProgress& progress);

    CWnd* m_pNotify;
    const std::vector<CString> m_paths;
    const Palette m_palette;
    const std::string m_paletteName;

    std::mutex m_lock;  // Guards what follows, until the thread is joined.
    FilterProgress m_progress;
    bool m_progressPosted = false;

    // Written by the thread before WM_FILTER_DONE, read after the join.
    std::vector<FileResult> m_outcomes;
    std::vector<CString> m_notes;
    BatchResult m_result;

    CBackgroundJob m_job;  // Last, so it starts once everything above exists.
};
