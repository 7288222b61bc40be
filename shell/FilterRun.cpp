#include "FilterRun.h"

#include "OutcomeReasons.h"

const UINT WM_FILTER_PROGRESS = RegisterWindowMessage("Tavrel.FilterProgress");
const UINT WM_FILTER_DONE = RegisterWindowMessage("Tavrel.FilterDone");

CFilterRun::CFilterRun(CWnd* pNotify, std::vector<CString> paths, const Palette& palette)
    : m_pNotify(pNotify), m_paths(std::move(paths)), m_palette(palette), m_thread([this] { Work(); })
{
}

CFilterRun::~CFilterRun()
{
    Stop();
    if (m_thread.joinable())
        m_thread.join();
}

void CFilterRun::Work()
{
    BatchOptions options;
    options.progress = [this](const BatchProgress& progress) { Report(progress); };
    options.stop = [this] { return m_stop.load(); };
    options.interrupted = [this](const CInterruptedRewrite& note) { m_notes.emplace_back(InterruptedRewriteNote(note)); };
    try {
        m_result = RunBatch(m_paths, m_palette, &m_outcomes, options);
    } catch (...) {
        m_failure = std::current_exception();
    }
    m_pNotify->PostMessage(WM_FILTER_DONE);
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
    m_progressPosted = false;
    return m_progress;
}

BatchResult CFilterRun::Finish(std::vector<FileResult>& outcomes)
{
    if (m_thread.joinable())
        m_thread.join();
    outcomes = m_outcomes;
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_result;
}
