/*
 * Runs an undo of a folder's newest kept run on a background job and relays it to a window. The
 * constructor hands Work to the job. Work wires UndoLastRun's callbacks: the starting callback
 * feeds Report, which updates the shared progress, and each refusal or note becomes a line of
 * text. Report and TakeProgress share that progress under the lock, and no new progress message is
 * posted until the dialog has taken the last one. Finish waits for the job before the result,
 * errors and notes are read.
 */
#include "UndoJob.h"

#include "OutcomeReasons.h"
#include "PrintableText.h"
#include "Translation.h"

const UINT WM_UNDO_PROGRESS = RegisterWindowMessage("Tavrel.UndoProgress");
const UINT WM_UNDO_DONE = RegisterWindowMessage("Tavrel.UndoDone");

CUndoJob::CUndoJob(CWnd* pNotify, std::string folder)
    : m_pNotify(pNotify), m_folder(std::move(folder)),
      m_job(pNotify, WM_UNDO_DONE, 0, [this](const std::atomic<bool>& stop) { Work(stop); })
{
}

void CUndoJob::Work(const std::atomic<bool>& stop)
{
    UndoOptions options;
    options.folder = m_folder;
    options.stop = [&stop] { return stop.load(); };
    options.starting = [this](const CKeptFile& file, std::size_t done, std::size_t total) { Report(file, done, total); };
    options.interrupted = [this](const CInterruptedRewrite& note) { m_notes.emplace_back(Printable(InterruptedRewriteNote(note))); };
    options.told = [this](const UndoneFile& file) {
        // In the command line's words.
        const std::string name = Printable(file.path);
        // Only changed and failed files become errors; any other kind of file adds no line.
        if (file.kind == UndoneFile::changed)
            m_errors.emplace_back(AfxFormat(AfxTr("cannot undo %1: changed since the run; its original stays kept"), {name}));
        else if (file.kind == UndoneFile::failed)
            m_errors.emplace_back(
                AfxFormat(AfxTr("cannot undo %1: %2; its original stays kept"), {name, Printable(OutcomeReason(file.failure))}));
    };
    m_result = UndoLastRun(options);
    const std::lock_guard<std::mutex> hold(m_lock);
    m_progress.currentPath.Empty();
}

void CUndoJob::Report(const CKeptFile& file, std::size_t done, std::size_t total)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_progress.filesDone = done;
    m_progress.filesTotal = total;
    m_progress.currentPath = CString(file.path);
    // One message at a time: the dialog reads the latest when it gets to it.
    if (!m_progressPosted)
        m_progressPosted = m_pNotify->PostMessage(WM_UNDO_PROGRESS) != FALSE;
}

FilterProgress CUndoJob::TakeProgress()
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_progressPosted = false;
    return m_progress;
}

UndoResult CUndoJob::Finish()
{
    m_job.Take();
    return m_result;
}
