/*
 * The job's thread calls Work, which runs the batch with progress, stop and interruption callbacks
 * bound to this run and stores the outcomes, the result and the notes. Report copies each progress
 * under the lock and posts WM_FILTER_PROGRESS only while no such message is waiting. TakeProgress,
 * on the dialog's thread, clears that flag and returns a copy. Finish joins the job and hands the
 * outcomes over, even when the run ended by an exception.
 */
#include "FilterRun.h"

#include "OutcomeReasons.h"
#include "Translation.h"
#include "UndoNotes.h"

// Registered while static objects are made; the same name always gives the same number, so sender
// and map agree.
const UINT WM_FILTER_PROGRESS = RegisterWindowMessage("Tavrel.FilterProgress");
const UINT WM_FILTER_DONE = RegisterWindowMessage("Tavrel.FilterDone");

CFilterRun::CFilterRun(CWnd* pNotify, std::vector<CString> paths, const Palette& palette, std::string paletteName)
    : m_pNotify(pNotify), m_paths(std::move(paths)), m_palette(palette), m_paletteName(std::move(paletteName)),
      m_job(pNotify, WM_FILTER_DONE, 0, [this](const std::atomic<bool>& stop) { Work(stop); })
{
}

void CFilterRun::Work(const std::atomic<bool>& stop)
{
    BatchOptions options;
    options.progress = [this](const BatchProgress& progress) { Report(progress); };
    // The flag is read whenever the batch asks, so Stop takes effect at the batch's next check.
    options.stop = [&stop] { return stop.load(); };
    options.interrupted = [this](const CInterruptedRewrite& note) { m_notes.emplace_back(InterruptedRewriteNote(note)); };
    options.keepOriginals = true;
    options.paletteName = m_paletteName;
    m_result = RunBatch(m_paths, m_palette, &m_outcomes, options);
    if (m_result.notUndoable.count > 0)
        m_notes.emplace_back(NotUndoableNote(m_result.notUndoable));
}

void CFilterRun::Report(const BatchProgress& progress)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_progress.filesDone = progress.filesDone;
    m_progress.filesTotal = progress.filesTotal;
    if (!progress.currentPath)
        m_progress.currentPath.Empty();
    else if (m_progress.currentPath != progress.currentPath)
        m_progress.currentPath = progress.currentPath;
    m_progress.currentDone = progress.currentDone;
    m_progress.currentLength = progress.currentLength;
    // One message at a time: the dialog reads the latest when it gets to it.
    if (!m_progressPosted)
        m_progressPosted = m_pNotify->PostMessage(WM_FILTER_PROGRESS) != FALSE;
}

FilterProgress CFilterRun::TakeProgress()
{
    const std::lock_guard<std::mutex> hold(m_lock);
    // Cleared under the same lock as the copy, so any progress reported after this posts a fresh
    // message.
    m_progressPosted = false;
    return m_progress;
}

BatchResult CFilterRun::Finish(std::vector<FileResult>& outcomes)
{
    // A failure comes with the outcomes of the paths before it.
    try {
        m_job.Take();
    } catch (...) {
        // The outcomes are copied before rethrowing, so the caller gets those of the paths
        // finished before the failure.
        outcomes = m_outcomes;
        throw;
    }
    outcomes = m_outcomes;
    return m_result;
}
