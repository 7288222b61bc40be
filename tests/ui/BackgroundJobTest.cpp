// The background job on a real dialog: the work runs on its own thread, sees the stop flag, and
// its end reaches the window as exactly one posted message, after which Take gives back what
// ended it; a job dropped while it works waits for the work and posts nothing.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CBackgroundJob.h"

#ifdef _WIN32
#include "Win32Dialogs.h"
#else
#include "DialogDriver.h"

inline bool RunLoopUntil(const std::function<bool()>& done, int milliseconds = 120000)
{
    return QTest::qWaitFor(done, milliseconds);
}
#endif

namespace {

constexpr UINT IDD_JOBS = 610;

const AFX_DIALOG_ITEM kJobsItems[] = {
    {AfxControlClass::Button, IDCANCEL, "Cancel", 5, 5, 40, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
};
const AFX_DIALOG_TEMPLATE kJobs = {
    IDD_JOBS, 60, 25, "Jobs", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT, 0, "MS Shell Dlg", 8,
    kJobsItems, std::size(kJobsItems)};

const AFX_DIALOG_TEMPLATE* JobsTemplate(UINT id)
{
    return id == IDD_JOBS ? &kJobs : nullptr;
}

class BackgroundJob : public testing::Test {
protected:
    BackgroundJob() { AfxSetDialogTemplates(&JobsTemplate); }
    ~BackgroundJob() override { AfxSetDialogTemplates(nullptr); }
};

const UINT WM_TEST_JOB_DONE = RegisterWindowMessage("Tavrel.Test.JobDone");
// Posted by the test after a job's message: what arrives before it was posted before it.
const UINT WM_TEST_MARK = RegisterWindowMessage("Tavrel.Test.Mark");

// Lists the messages in the order they arrive, and takes the job at its message.
class CJobsDlg : public CDialog {
public:
    CJobsDlg() : CDialog(IDD_JOBS) {}

    std::unique_ptr<CBackgroundJob> m_pJob;
    std::vector<std::string> m_calls;
    std::string m_taken;  // "nothing", or the type and text of what Take raised.

protected:
    LRESULT OnJobDone(WPARAM wParam, LPARAM)
    {
        m_calls.push_back("done " + std::to_string(wParam));
        if (!m_pJob)
            return 0;
        try {
            m_pJob->Take();
            m_taken = "nothing";
        } catch (const std::runtime_error& error) {
            m_taken = std::string("runtime_error: ") + error.what();
        }
        return 0;
    }
    LRESULT OnMark(WPARAM, LPARAM)
    {
        m_calls.push_back("mark");
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CJobsDlg, CDialog)
    ON_REGISTERED_MESSAGE(WM_TEST_JOB_DONE, &CJobsDlg::OnJobDone)
    ON_REGISTERED_MESSAGE(WM_TEST_MARK, &CJobsDlg::OnMark)
END_MESSAGE_MAP()

// Posts the mark and runs the dialog's loop until it has arrived.
void RunUntilMarked(CJobsDlg& dlg)
{
    ASSERT_TRUE(dlg.PostMessage(WM_TEST_MARK));
    ASSERT_TRUE(RunLoopUntil([&dlg] { return !dlg.m_calls.empty() && dlg.m_calls.back() == "mark"; }));
}

TEST_F(BackgroundJob, ItsEndIsOneMessageAndTakeGivesBackWhatEndedIt)
{
    const struct {
        const char* name;
        bool fails;
        const char* taken;
    } cases[] = {
        {"returns", false, "nothing"},
        {"throws", true, "runtime_error: the disk is on fire"},
    };
    for (const auto& c : cases) {
        CJobsDlg dlg;
        std::thread::id workThread;
        int written = 0;
        ModalScript script;
        script.Run(dlg, [&](CDialog& d) {
            dlg.m_pJob = std::make_unique<CBackgroundJob>(&d, WM_TEST_JOB_DONE, 7, [&](const std::atomic<bool>&) {
                workThread = std::this_thread::get_id();
                written = 42;
                if (c.fails)
                    throw std::runtime_error("the disk is on fire");
            });
            EXPECT_TRUE(RunLoopUntil([&dlg] { return !dlg.m_calls.empty(); })) << c.name;
            RunUntilMarked(dlg);
            d.EndDialog(IDOK);
        });
        EXPECT_EQ(dlg.m_calls, (std::vector<std::string>{"done 7", "mark"})) << c.name;
        EXPECT_EQ(dlg.m_taken, c.taken) << c.name;
        EXPECT_EQ(written, 42) << c.name << ": what the work wrote is there once it is taken";
        EXPECT_NE(workThread, std::thread::id()) << c.name;
        EXPECT_NE(workThread, std::this_thread::get_id()) << c.name << ": the work has a thread of its own";
    }
}

TEST_F(BackgroundJob, StopIsSeenByTheWorkWhichThenEnds)
{
    CJobsDlg dlg;
    bool sawStop = false;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        dlg.m_pJob = std::make_unique<CBackgroundJob>(&d, WM_TEST_JOB_DONE, 3, [&sawStop](const std::atomic<bool>& stop) {
            while (!stop)
                std::this_thread::yield();
            sawStop = true;
        });
        EXPECT_FALSE(dlg.m_pJob->IsStopping());
        dlg.m_pJob->Stop();
        EXPECT_TRUE(dlg.m_pJob->IsStopping());
        EXPECT_TRUE(RunLoopUntil([&dlg] { return !dlg.m_calls.empty(); }));
        RunUntilMarked(dlg);
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.m_calls, (std::vector<std::string>{"done 3", "mark"}));
    EXPECT_EQ(dlg.m_taken, "nothing");
    EXPECT_TRUE(sawStop);
}

TEST_F(BackgroundJob, ADroppedJobStopsWaitsForItsWorkAndPostsNothing)
{
    CJobsDlg dlg;
    std::atomic<bool> started{false};
    bool ended = false;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        dlg.m_pJob = std::make_unique<CBackgroundJob>(&d, WM_TEST_JOB_DONE, 5, [&](const std::atomic<bool>& stop) {
            started = true;
            while (!stop)
                std::this_thread::yield();
            ended = true;
        });
        while (!started)
            std::this_thread::yield();
        dlg.m_pJob.reset();
        EXPECT_TRUE(ended) << "the work has ended by the time the job is gone";
        RunUntilMarked(dlg);
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.m_calls, std::vector<std::string>{"mark"});
}

}  // namespace
