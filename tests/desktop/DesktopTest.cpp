// The dialog's run on a real X server with a window manager, driven by input sent through the
// server: the dialog in this process for what the test must watch from inside, the program
// itself where its exit is what counts.

#include <sys/stat.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "DialogDriver.h"
#include "Desktop.h"
#include "RequiredSkip.h"
#include "ScopedVariable.h"
#include "SlowFlushes.h"
#include "SuiteSetUpFailures.h"
#include "PreviewDlg.h"
#include "TavrelDlg.h"
#include "TestFiles.h"
#include "TestUsers.h"

namespace {

#define REQUIRE_DESKTOP()                                        \
    do {                                                         \
        if (!TheDesktop().Running())                             \
            SKIP_WHERE_NOT_ALLOWED(TheDesktop().Failure());      \
    } while (false)

Bytes TestPalette()
{
    return MakePalette({{225, 225, 225}, {15, 30, 30}, {0, 15, 225}, {90, 45, 150}});
}

ModalScript::Answer Choose(std::vector<std::string> paths)
{
    return [paths](const CModalWindow& window) {
        ASSERT_EQ(window.kind, CModalWindow::FileDialog);
        window.ChooseFiles(std::vector<CString>(paths.begin(), paths.end()));
    };
}

struct TestDlg : CTavrelDlg {
    using CTavrelDlg::m_pFileDialog;
};

// A folder of count copies of one picture, each filtered or not as the test expects.
class Pictures {
public:
    Pictures(int count, BmpShape shape) : m_shape(shape), m_original(MakeBmp(shape)), m_filtered(FilteredBmp(m_original, shape, TestPalette()))
    {
        WriteBytes(m_dir.path("palette.act"), TestPalette());
        for (int i = 0; i < count; ++i) {
            m_paths.push_back(m_dir.path("p" + std::to_string(1000 + i) + ".bmp"));
            WriteBytes(m_paths.back(), m_original);
        }
    }

    const std::vector<std::string>& Paths() const { return m_paths; }
    std::string Palette() const { return m_dir.path("palette.act"); }
    const TempDir& Dir() const { return m_dir; }

    // How many files are filtered, once each, from the first on; -1 if any is neither the
    // original nor filtered once, or a filtered file follows an untouched one.
    int FilteredPrefix() const
    {
        int prefix = 0;
        bool untouchedSeen = false;
        for (const std::string& path : m_paths) {
            const Bytes now = ReadBytes(path);
            if (now == m_filtered && !untouchedSeen)
                ++prefix;
            else if (now == m_original)
                untouchedSeen = true;
            else
                return -1;
        }
        return prefix;
    }

private:
    TempDir m_dir;
    BmpShape m_shape;
    Bytes m_original, m_filtered;
    std::vector<std::string> m_paths;
};

// The presses a button gets from the server, each with whether a run was under way.
class PressRecorder : public QObject {
public:
    PressRecorder(CDialog& dialog, int id) : m_dialog(dialog) { Button(dialog, id)->installEventFilter(this); }
    std::vector<bool> duringARun;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            duringARun.push_back(IsRunning(m_dialog));
        return false;
    }

private:
    static QWidget* Button(CDialog& d, int id) { return AfxWidgetOf(d.GetDlgItem(id)->GetSafeHwnd()); }
    CDialog& m_dialog;
};

QWidget* Button(CDialog& d, int id)
{
    return AfxWidgetOf(d.GetDlgItem(id)->GetSafeHwnd());
}

// A copy of a program in a folder anyone may enter, for a test user, who may not reach the
// build folder (a clone in root's home); made once for the test program.
std::string RunnableByOthers(const std::string& program)
{
    namespace fs = std::filesystem;
    static TempDir folder;
    const std::string copy = folder.path(fs::path(program).filename().string());
    if (!fs::exists(copy)) {
        ::chmod(folder.str().c_str(), 0755);
        fs::copy_file(program, copy);
        ::chmod(copy.c_str(), 0755);
    }
    return copy;
}

// A running process's XDG_RUNTIME_DIR, empty when it has none.
std::string RuntimeFolderOf(pid_t pid)
{
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string prefix = "XDG_RUNTIME_DIR=";
    for (std::string entry; std::getline(environ, entry, '\0');)
        if (entry.compare(0, prefix.size(), prefix) == 0)
            return entry.substr(prefix.size());
    return "";
}

// Chooses the pictures and the palette through the dialog's own commands.
void ChooseFilesAndPalette(ModalScript& script, CDialog& d, const Pictures& pictures)
{
    script.Then(Choose(pictures.Paths()));
    script.Then(Choose({pictures.Palette()}));
    Click(d, IDC_BROWSE);
    Click(d, IDC_SELECT_PALETTE);
}

// A double click on Filter! with the mouse, over a run that lasts: each file is filtered
// once, and the second click neither stops the run nor starts another.
TEST(Desktop, ADoubleClickOnFilterFiltersEachFileOnce)
{
    REQUIRE_DESKTOP();
    const Pictures pictures(300, BmpShape{200, 200});
    const SlowFlushes slow(10);
    TestDlg dlg;
    ModalScript script;
    bool runningAfterTheClicks = false;
    std::vector<bool> presses;
    script.Run(dlg, [&](CDialog& d) {
        ChooseFilesAndPalette(script, d, pictures);
        PressRecorder recorder(d, IDC_FILTER);
        ASSERT_TRUE(ClickThroughTheServer(Button(d, IDC_FILTER), 2, 120));
        runningAfterTheClicks = IsRunning(d);
        QTest::qWait(50);
        presses = recorder.duringARun;
        ASSERT_TRUE(RunLoopUntil([&] { return !IsRunning(d); }));
        // Anything the server still holds for the window arrives now, and must change nothing.
        QTest::qWait(static_cast<int>(GetDoubleClickTime()) + 200);
        EXPECT_FALSE(IsRunning(d)) << "a click was acted on after the run";
        EXPECT_EQ(ControlText(d, IDC_STATUS), "300 file(s) successfully filtered, 0 error(s).");
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(runningAfterTheClicks) << "the run ended before the double click did; it does not show the case";
    EXPECT_EQ(presses, (std::vector<bool>{false, true})) << "the second click did not reach Stop during the run";
    EXPECT_EQ(pictures.FilteredPrefix(), 300);
}

// A click on Browse during a run falls on a disabled button: no file dialog opens, then or
// after the run.
TEST(Desktop, AClickOnBrowseDuringARunOpensNothing)
{
    REQUIRE_DESKTOP();
    const Pictures pictures(12, BmpShape{2000, 2000});
    const SlowFlushes slow(150);
    TestDlg dlg;
    ModalScript script;
    bool clickedDuringTheRun = false;
    script.Run(dlg, [&](CDialog& d) {
        ChooseFilesAndPalette(script, d, pictures);
        ASSERT_TRUE(ClickThroughTheServer(Button(d, IDC_FILTER)));
        ASSERT_TRUE(RunLoopUntil([&] { return IsRunning(d); }, 5000));
        ASSERT_TRUE(ClickThroughTheServer(Button(d, IDC_BROWSE), 2));
        clickedDuringTheRun = IsRunning(d);
        ASSERT_TRUE(RunLoopUntil([&] { return !IsRunning(d); }));
        QTest::qWait(500);
        EXPECT_EQ(ControlText(d, IDC_STATUS), "12 file(s) successfully filtered, 0 error(s).");
        d.EndDialog(IDCANCEL);
    });
    // ModalScript fails the test on any window it was not told to expect.
    EXPECT_TRUE(clickedDuringTheRun) << "the run ended before the click on Browse";
    EXPECT_EQ(script.Seen().size(), 2u);
    EXPECT_EQ(pictures.FilteredPrefix(), 12);
}

// Stop with the mouse, after the double-click time: the run ends after the file under way,
// the summary counts the files done, the later ones are untouched and the window stays.
TEST(Desktop, StopEndsTheRunAfterTheFileUnderWayAndTheWindowStays)
{
    REQUIRE_DESKTOP();
    // Files this large go to the disk one at a time, so Stop finds one under way.
    const Pictures pictures(12, BmpShape{2000, 2000});
    const SlowFlushes slow(150);
    TestDlg dlg;
    ModalScript script;
    std::string summary;
    script.Run(dlg, [&](CDialog& d) {
        ChooseFilesAndPalette(script, d, pictures);
        ASSERT_TRUE(ClickThroughTheServer(Button(d, IDC_FILTER)));
        QTest::qWait(static_cast<int>(GetDoubleClickTime()) + 100);
        ASSERT_TRUE(IsRunning(d)) << "the run ended before Stop could be pressed";
        ASSERT_TRUE(ClickThroughTheServer(Button(d, IDC_FILTER)));
        ASSERT_TRUE(RunLoopUntil([&] { return !IsRunning(d); }));
        summary = ControlText(d, IDC_STATUS);
        EXPECT_TRUE(AfxWidgetOf(d.GetSafeHwnd())->isVisible());
        EXPECT_EQ(FilterButtonText(d), "Filter!");
        d.EndDialog(IDCANCEL);
    });
    std::smatch match;
    ASSERT_TRUE(std::regex_match(summary, match, std::regex(R"((\d+) file\(s\) successfully filtered, 0 error\(s\)\.)"))) << summary;
    const int done = std::stoi(match[1].str());
    EXPECT_GE(done, 1);
    EXPECT_LT(done, 12) << "Stop did not stop the run";
    EXPECT_EQ(pictures.FilteredPrefix(), done);
}

// The program itself, its run started from the keyboard, closed through the window manager
// (Alt+F4, twice) while it runs: it ends with 0 after the file under way; every file is
// filtered once or untouched, and the later ones are untouched.
TEST(Desktop, TheWindowManagersCloseOrEscapeDuringARunEndsTheProgramAfterTheFileUnderWay)
{
    REQUIRE_DESKTOP();
    // Alt+F4 is the window manager's close; Escape reaches the dialog itself, as Cancel.
    for (const char* key : {"alt+F4", "Escape"}) {
        SCOPED_TRACE(key);
        const Pictures pictures(12, BmpShape{2000, 2000});
        // Its flushes slowed, so that the run lasts whatever the disk.
        std::vector<std::string> command{"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
                                         "inject=fsync,fdatasync:delay_exit=200000", TAVREL_PATH};
        command.insert(command.end(), pictures.Paths().begin(), pictures.Paths().end());
        command.push_back(pictures.Palette());
        // Its own runtime folder, so that it does not hand its files to a window of this process.
        TempDir runtime;
        ::chmod(runtime.str().c_str(), 0700);
        command.insert(command.begin(), {"env", "XDG_RUNTIME_DIR=" + runtime.str()});
        Child program(command);

        ASSERT_TRUE(Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Tavrel$"}));
        // The status line has the focus; Tab moves it to Filter!, and Space presses it.
        ASSERT_TRUE(Xdotool({"search", "--onlyvisible", "--name", "^Tavrel$", "windowactivate", "--sync", "key", "--delay", "50", "Tab", "space"}));
        struct stat first {};
        ::stat(pictures.Paths()[0].c_str(), &first);
        const bool started = RunLoopUntil(
            [&] {
                struct stat now {};
                return ::stat(pictures.Paths()[0].c_str(), &now) == 0 && now.st_ino != first.st_ino;
            },
            20000);
        ASSERT_TRUE(started) << "the run did not start";
        ASSERT_TRUE(Xdotool({"key", key}));
        ASSERT_TRUE(Xdotool({"key", key}));
        // A key whose window closed on its press can stay down and reach the next program.
        static_cast<void>(Xdotool({"keyup", key}));
        ASSERT_TRUE(program.Wait(60000)) << "the program did not end";
        EXPECT_EQ(program.Status(), 0);
        const int done = pictures.FilteredPrefix();
        EXPECT_GE(done, 1);
        EXPECT_LT(done, 12) << "closing did not stop the run";
        EXPECT_EQ(pictures.Dir().names().size(), 13u) << "a hidden file was left behind";
    }
}

// Files opened from outside while the window is open go to it: `tavrel FILE...` hands them
// over and ends at once. During a run they wait, and are chosen once it has ended.
TEST(Desktop, FilesOpenedFromOutsideGoToTheOpenWindow)
{
    REQUIRE_DESKTOP();
    const Pictures pictures(12, BmpShape{2000, 2000});
    const SlowFlushes slow(150);
    TempDir other;
    const Bytes small = MakeBmp(BmpShape{5, 3});
    for (const char* name : {"x.bmp", "y.bmp"})
        WriteBytes(other.path(name), small);
    TestDlg dlg;
    ModalScript script;
    int firstStatus = -1, duringStatus = -1;
    std::string afterFirst, afterRun;
    bool arrivedDuringTheRun = false;
    script.Run(dlg, [&](CDialog& d) {
        script.Then(Choose({pictures.Palette()}));
        Click(d, IDC_SELECT_PALETTE);
        Child first({TAVREL_PATH, other.path("x.bmp"), other.path("y.bmp")});
        ASSERT_TRUE(first.Wait(20000)) << "the second start did not end";
        firstStatus = first.Status();
        ASSERT_TRUE(RunLoopUntil([&] { return ControlText(d, IDC_STATUS) == "Files Set!"; }, 5000));
        ASSERT_TRUE(FilterAndWait(d));
        afterFirst = ControlText(d, IDC_STATUS);

        // Now the pictures, then a file from outside while they are filtered.
        script.Then(Choose(pictures.Paths()));
        Click(d, IDC_BROWSE);
        ClickFilter(d);
        Child during({TAVREL_PATH, other.path("y.bmp")});
        ASSERT_TRUE(during.Wait(20000));
        duringStatus = during.Status();
        arrivedDuringTheRun = IsRunning(d);
        ASSERT_TRUE(RunLoopUntil([&] { return !IsRunning(d); }));
        afterRun = ControlText(d, IDC_STATUS);
        ASSERT_TRUE(FilterAndWait(d));
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(firstStatus, 0);
    EXPECT_EQ(duringStatus, 0);
    EXPECT_EQ(afterFirst, "2 file(s) successfully filtered, 0 error(s).");
    EXPECT_TRUE(arrivedDuringTheRun) << "the run ended before the file came; it does not show the case";
    EXPECT_EQ(afterRun, "Files Set!") << "the file that came during the run was chosen once it ended";
    EXPECT_EQ(ReadBytes(other.path("x.bmp")), FilteredBmp(small, BmpShape{5, 3}, TestPalette()));
    EXPECT_EQ(ReadBytes(other.path("y.bmp")), FilteredBmp(FilteredBmp(small, BmpShape{5, 3}, TestPalette()), BmpShape{5, 3}, TestPalette()));
    EXPECT_EQ(pictures.FilteredPrefix(), 12);
}

// A runtime folder that others may write in is no place to meet: with one, a later start
// opens its own window instead of handing its files to the open one. So does a later start
// with no runtime folder at all, both while the open window listens in the session's own and
// while it has none either, where any place the two fell back on would bring them together.
TEST(Desktop, ARuntimeFolderOthersMayWriteInOrNoneIsNotUsedToHandFilesOver)
{
    REQUIRE_DESKTOP();
    enum class Folder { Shared, NoneForTheLaterStart, NoneForEither };
    for (const Folder folder : {Folder::Shared, Folder::NoneForTheLaterStart, Folder::NoneForEither}) {
        SCOPED_TRACE(folder == Folder::Shared                 ? "a runtime folder others may write in"
                     : folder == Folder::NoneForTheLaterStart ? "no runtime folder for the later start"
                                                              : "no runtime folder for the open window or the later start");
        TempDir shared, other;
        ::chmod(shared.str().c_str(), 0777);
        std::optional<ScopedVariable> runtime;
        if (folder == Folder::Shared)
            runtime.emplace("XDG_RUNTIME_DIR", shared.str());
        else if (folder == Folder::NoneForEither)
            runtime.emplace("XDG_RUNTIME_DIR");
        WriteBytes(other.path("x.bmp"), MakeBmp(BmpShape{5, 3}));
        std::vector<std::string> start = {TAVREL_PATH, other.path("x.bmp")};
        if (folder != Folder::Shared)
            start.insert(start.begin(), {"env", "-u", "XDG_RUNTIME_DIR"});
        TestDlg dlg;
        ModalScript script;
        int windows = 0, status = -1;
        std::string laterRuntime = "(not read)";
        script.Run(dlg, [&](CDialog& d) {
            Child second(start);
            // The second start's own window, by its process: the test's dialog has the same title.
            // The dialog ends whatever failed, so that a failure does not hold the test up.
            if (!Xdotool({"search", "--sync", "--onlyvisible", "--all", "--pid", std::to_string(second.Pid()), "--name", "^Tavrel$",
                          "windowactivate", "--sync"})) {
                ADD_FAILURE() << "the second start opened no window of its own";
                d.EndDialog(IDCANCEL);
                return;
            }
            laterRuntime = RuntimeFolderOf(second.Pid());
            RunLoopUntil([&] {
                Child count({"sh", "-c", "[ $(xdotool search --onlyvisible --name '^Tavrel$' | wc -l) -ge 2 ]"});
                count.Wait(5000);
                windows = count.Status() == 0 ? 2 : 1;
                return windows == 2 || !second.Running();
            }, 20000);
            ASSERT_TRUE(CloseThroughTheWindowManager("", second));
            status = second.Status();
            EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.") << "the files reached the open window";
            d.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(windows, 2) << "the second start opened no window of its own";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(laterRuntime, folder == Folder::Shared ? shared.str() : "") << "the later start did not have the folder the case needs";
        EXPECT_TRUE(std::filesystem::is_empty(shared.str())) << "a socket was made in the shared folder";
    }
}

// The window hears only starts of its own user on its own display: a start on another display,
// with the same runtime folder, and a start by another user on the same display, with a
// runtime folder of that user's, each open a window of their own there and leave the open
// one's files as they were.
TEST(Desktop, AStartOnAnotherDisplayOrByAnotherUserOpensItsOwnWindow)
{
    REQUIRE_DESKTOP();
    const std::optional<TestUser> user = TestUserNamed("tavrelmember");
    if (!user)
        SKIP_WHERE_NOT_ALLOWED("no test user can be made here (not root, or no useradd)");
    OtherDisplay otherDisplay;
    if (!otherDisplay.Running())
        SKIP_WHERE_NOT_ALLOWED("no second display: " + otherDisplay.Failure());
    for (const bool byAnotherUser : {false, true}) {
        SCOPED_TRACE(byAnotherUser ? "another user on the same display" : "the same user on another display");
        // A folder the other user may read, with an image of its own.
        TempDir files, home, userRuntime;
        ::chmod(files.str().c_str(), 0755);
        WriteBytes(files.path("x.bmp"), MakeBmp(BmpShape{5, 3}));
        ::chmod(files.path("x.bmp").c_str(), 0644);
        std::vector<std::string> start;
        std::string display = TheDesktop().Display();
        if (byAnotherUser) {
            for (const TempDir* folder : {&home, &userRuntime}) {
                ASSERT_EQ(::chown(folder->str().c_str(), user->uid, user->gid), 0);
                ::chmod(folder->str().c_str(), 0700);
            }
            start = {"setpriv", "--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid), "--init-groups", "env",
                     "HOME=" + home.str(), "XDG_RUNTIME_DIR=" + userRuntime.str(), RunnableByOthers(TAVREL_PATH), files.path("x.bmp")};
        } else {
            display = otherDisplay.Display();
            start = {"env", "DISPLAY=" + display, TAVREL_PATH, files.path("x.bmp")};
        }
        TestDlg dlg;
        ModalScript script;
        int status = -1;
        bool ownWindow = false;
        std::string laterRuntime = "(not read)";
        uid_t laterUser = static_cast<uid_t>(-1);
        script.Run(dlg, [&](CDialog& d) {
            Child second(start);
            ownWindow = XdotoolOn(display, {"search", "--sync", "--onlyvisible", "--all", "--pid", std::to_string(second.Pid()), "--name",
                                            "^Tavrel$", "windowactivate", "--sync"});
            laterRuntime = RuntimeFolderOf(second.Pid());
            struct stat process {};
            if (::stat(("/proc/" + std::to_string(second.Pid())).c_str(), &process) == 0)
                laterUser = process.st_uid;
            // A start that handed its files over would have ended without a window, and the
            // files would have reached this one while the search ran its loop.
            EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.") << "the files reached the open window";
            // The dialog ends whatever failed, so that a failure does not hold the test up.
            if (ownWindow) {
                EXPECT_TRUE(CloseThroughTheWindowManager(display, second)) << "the later start's window did not close";
                status = second.Status();
            }
            d.EndDialog(IDCANCEL);
        });
        EXPECT_TRUE(ownWindow) << "the later start opened no window of its own";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(laterRuntime, byAnotherUser ? userRuntime.str() : ::getenv("XDG_RUNTIME_DIR"))
            << "the later start did not have the folder the case needs";
        EXPECT_EQ(laterUser, byAnotherUser ? user->uid : ::geteuid()) << "the later start did not run as the case needs";
        EXPECT_EQ(ReadBytes(files.path("x.bmp")), MakeBmp(BmpShape{5, 3}));
    }
}

// Preview... and Next clicked through the server: the window opens over the dialog, takes the
// click on Next while it still reads a large first file, and shows the second; Escape closes
// it and leaves the dialog as it was.
TEST(Desktop, PreviewOpensFromItsButtonAndNextMovesOnWhileALargeFileIsRead)
{
    REQUIRE_DESKTOP();
    TempDir dir;
    WriteBytes(dir.path("palette.act"), TestPalette());
    const std::string large = dir.path("large.bmp");
    {
        Bytes header = MakeBmp(BmpShape{1, 1});
        header.resize(54);
        PutU32(header, 18, 12288);
        PutU32(header, 22, 16384);
        std::ofstream out(large, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), 54);
        out.seekp(static_cast<std::streamoff>(54 + std::uint64_t{Stride(12288)} * 16384 - 1));
        out.put('\0');
    }
    using Bgr = std::array<std::uint8_t, 3>;
    const Bytes small = MakeBmp(BmpShape{2, 2}, [](std::uint32_t row, std::uint32_t column) {
        return row == 0 ? Bgr{255, 255, 255} : column == 0 ? Bgr{100, 100, 100} : Bgr{0, 0, 0};
    });
    WriteBytes(dir.path("small.bmp"), small);
    TestDlg dlg;
    ModalScript script;
    bool makingAtNext = false, previewed = false;
    std::string position, name, summary, statusAfter;
    script.Run(dlg, [&](CDialog& d) {
        script.Then(Choose({large, dir.path("small.bmp")}));
        script.Then(Choose({dir.path("palette.act")}));
        Click(d, IDC_BROWSE);
        Click(d, IDC_SELECT_PALETTE);
        script.Then([&](const CModalWindow& window) {
            auto* preview = dynamic_cast<CPreviewDlg*>(window.dialog);
            ASSERT_NE(preview, nullptr);
            // Clicked where the window manager has put the window, once it has.
            QWidget* previewWindow = AfxWidgetOf(window.hWnd);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(previewWindow, 10000));
            // Not asserted: a click reaches a window the manager has not yet activated as well.
            static_cast<void>(QTest::qWaitForWindowActive(previewWindow, 5000));
            makingAtNext = preview->IsMakingPreview();
            ASSERT_TRUE(ClickThroughTheServer(AfxWidgetOf(preview->GetDlgItem(IDC_PREVIEW_NEXT)->GetSafeHwnd())));
            ASSERT_TRUE(RunLoopUntil([&] { return ControlText(*preview, IDC_PREVIEW_POSITION) == "2 of 2" && !preview->IsMakingPreview(); },
                                     30000));
            name = ControlText(*preview, IDC_PREVIEW_NAME);
            summary = ControlText(*preview, IDC_PREVIEW_SUMMARY);
            ASSERT_TRUE(Xdotool({"key", "Escape"}));
            previewed = true;
        });
        ASSERT_TRUE(ClickThroughTheServer(Button(d, IDC_PREVIEW)));
        ASSERT_TRUE(RunLoopUntil([&] { return previewed && AfxModalDepth() == 1; }, 30000));
        statusAfter = ControlText(d, IDC_STATUS);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(makingAtNext) << "the large file was previewed before Next was clicked; it does not show the case";
    EXPECT_EQ(name, "small.bmp");
    // White and black match (the palette's unused entries are black); grey does not.
    EXPECT_EQ(summary, "75% of the pixels match the palette; 25% turn black.");
    EXPECT_EQ(statusAfter, "Files Set!");
    EXPECT_EQ(ReadBytes(dir.path("small.bmp")), small);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"large.bmp", "palette.act", "small.bmp"}));
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    FailTestsOfFailedSuiteSetUps();
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // The desktop comes first: the application connects to it.
    if (!TheDesktop().Start())
        std::fprintf(stderr, "no desktop: %s\n", TheDesktop().Failure().c_str());
    else
        TestApplication();
    const int status = RUN_ALL_TESTS();
    TheDesktop().Stop();
    return status;
}
