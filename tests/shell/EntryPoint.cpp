// The program from its entry point: InitInstance runs the dialog, and when the dialog ends
// the process exits with 0; files on the command line are opened in it; --help and
// --version answer without any window.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AfxQt.h"
#include "AfxWin.h"
#include "TestFiles.h"
#include "resource.h"

namespace {

[[noreturn]] void RunProgramEndingWith(Qt::Key key, std::vector<std::string> arguments = {})
{
    AfxSetModalResponder([key](const CModalWindow& window) {
        if (window.kind == CModalWindow::Dialog && window.dialog->GetTemplateID() == IDD_TAVREL_DIALOG) {
            CString status;
            window.dialog->GetDlgItem(IDC_STATUS)->GetWindowText(status);
            std::fprintf(stderr, "main dialog shown: %s, status %s, Filter! %s\n", AfxWidgetOf(window.hWnd)->windowTitle().toUtf8().constData(),
                         static_cast<const char*>(status),
                         window.dialog->GetDlgItem(IDC_FILTER)->IsWindowEnabled() ? "enabled" : "disabled");
            QTest::keyClick(AfxWidgetOf(window.hWnd), key);
        } else {
            window.End(IDCANCEL);
        }
    });
    arguments.insert(arguments.begin(), "tavrel");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::exit(AfxWinMain(static_cast<int>(arguments.size()), argv.data()));
}

struct ProgramRun {
    int status;
    std::string out;
};

// The built program, where no window system can be reached: a window would end it.
ProgramRun RunWithoutDisplay(const std::string& arguments)
{
    const std::string command = "QT_QPA_PLATFORM=nowhere DISPLAY= WAYLAND_DISPLAY= " TAVREL_PATH " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ProgramRun run{-1, {}};
    if (!pipe)
        return run;
    char buffer[4096];
    while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, got);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(EntryPoint, ProcessExitsWithZeroWhenTheDialogEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunProgramEndingWith(Qt::Key_Escape), testing::ExitedWithCode(0), "main dialog shown: Tavrel");
    EXPECT_EXIT(RunProgramEndingWith(Qt::Key_Return), testing::ExitedWithCode(0), "main dialog shown: Tavrel");
}

TEST(EntryPoint, FilesOnTheCommandLineAreOpenedInTheDialog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    WriteBytes(dir.path("a.bmp"), MakeBmp(BmpShape{2, 2}));
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    EXPECT_EXIT(RunProgramEndingWith(Qt::Key_Escape, {dir.path("a.bmp"), dir.path("p.act")}), testing::ExitedWithCode(0),
                "main dialog shown: Tavrel, status Files Set!, Filter! enabled");
    EXPECT_EXIT(RunProgramEndingWith(Qt::Key_Escape, {"--", dir.path("a.bmp")}), testing::ExitedWithCode(0),
                "main dialog shown: Tavrel, status Files Set!, Filter! disabled");
}

TEST(EntryPoint, HelpAndVersionAnswerWithoutAWindow)
{
    const ProgramRun version = RunWithoutDisplay("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavrel " TAVREL_VERSION "\n");
    const ProgramRun help = RunWithoutDisplay("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tavrel [--] [FILE...]\n", 0), 0u) << help.out;
    const ProgramRun wrong = RunWithoutDisplay("--colour");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "tavrel: unknown option '--colour'\nTry 'tavrel --help' for more information.\n");
}

// Closing the window while Filter! runs stops the run after the file under way and ends the
// program with 0: every file is filtered or untouched, never half-done. This one runs the
// program in this process, after the others, which run it in children. The files are large
// enough that the first is under way for longer than a loaded machine keeps the window from
// seeing it.
TEST(EntryPoint, ClosingDuringARunStopsAfterTheCurrentFileAndExitsWithZero)
{
    TempDir dir;
    const BmpShape shape{.width = 3000, .height = 3000};
    const Bytes image = MakeBmp(shape), filtered = FilteredBmp(image, shape, GreyLevelPalette());
    std::vector<std::string> arguments{"tavrel"};
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        WriteBytes(dir.path(name), image);
        arguments.push_back(dir.path(name));
    }
    WriteBytes(dir.path("p.act"), GreyLevelPalette());
    arguments.push_back(dir.path("p.act"));

    bool closedByTheRun = false;
    AfxSetModalResponder([&](const CModalWindow& window) {
        if (window.kind != CModalWindow::Dialog || window.dialog->GetTemplateID() != IDD_TAVREL_DIALOG) {
            window.End(IDCANCEL);
            return;
        }
        QWidget* widget = AfxWidgetOf(window.hWnd);
        CDialog* dialog = window.dialog;
        // Once the first file is under way, as the user's click on the close button; a
        // second close meanwhile changes nothing.
        auto* poll = new QTimer(widget);
        QObject::connect(poll, &QTimer::timeout, widget, [dialog, widget, poll, &closedByTheRun] {
            CString status;
            dialog->GetDlgItem(IDC_STATUS)->GetWindowText(status);
            if (status.str().rfind("Filtering 1 of 3", 0) != 0)
                return;
            poll->stop();
            widget->close();
            widget->close();
            closedByTheRun = true;
        });
        poll->start(1);
        QTest::mouseClick(qobject_cast<QPushButton*>(AfxWidgetOf(dialog->GetDlgItem(IDC_FILTER)->GetSafeHwnd())), Qt::LeftButton);
    });
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(AfxWinMain(static_cast<int>(arguments.size()), argv.data()), 0);
    AfxSetModalResponder(nullptr);
    EXPECT_TRUE(closedByTheRun);
    EXPECT_TRUE(ReadBytes(dir.path("a.bmp")) == filtered) << "the file under way is finished";
    EXPECT_TRUE(ReadBytes(dir.path("b.bmp")) == image) << "the run stopped after it";
    EXPECT_TRUE(ReadBytes(dir.path("c.bmp")) == image);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "p.act"}));
}

}  // namespace
