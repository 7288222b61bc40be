// Undo Last Run in the real dialog on Qt's offscreen platform: when the entry is offered, the
// question before it, and a restore end to end over real files kept by the dialog's own run.

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <optional>

#include "BatchRun.h"
#include "DialogDriver.h"
#include "FilterDriver.h"
#include "Palette.h"
#include "ScopedVariable.h"
#include "TavrelDlg.h"
#include "TestFiles.h"
#include "UndoRun.h"

namespace {

struct TestDlg : CTavrelDlg {
    using CTavrelDlg::m_errors;
};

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

UINT MenuState(CDialog& d, UINT id)
{
    return d.GetSystemMenu(FALSE)->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED;
}

// Three pictures and a palette, and a backup folder of the test's own, so that the kept runs
// are this test's alone.
class UndoDialog : public testing::Test {
protected:
    UndoDialog() : m_cache("XDG_CACHE_HOME", m_dir.path("cache"))
    {
        WriteBytes(Path("palette.act"), TestPalette());
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            WriteBytes(Path(name), m_original);
    }

    std::string Path(const std::string& name) const { return m_dir.path(name); }

    // Filters the three pictures through the dialog's own commands.
    void FilterThroughTheDialog(ModalScript& script, CDialog& d)
    {
        script.Then(Choose({Path("a.bmp"), Path("b.bmp"), Path("c.bmp")}));
        script.Then(Choose({Path("palette.act")}));
        Click(d, IDC_BROWSE);
        Click(d, IDC_SELECT_PALETTE);
        ASSERT_TRUE(FilterAndWait(d));
        ASSERT_EQ(ControlText(d, IDC_STATUS), "3 file(s) successfully filtered, 0 error(s).");
    }

    // A run of the three pictures in a dialog that then closes, as an earlier session's.
    void RunOnceInADialogOfItsOwn()
    {
        TestDlg dlg;
        ModalScript script;
        script.Run(dlg, [&](CDialog& d) {
            FilterThroughTheDialog(script, d);
            d.EndDialog(IDCANCEL);
        });
    }

    // Chooses the entry from the menu of a right click on the dialog's free area, as a user
    // does; then answers the window the entry opens.
    static void ChooseFromTheMenu(ModalScript& script, CDialog& d, UINT id, ModalScript::Answer then)
    {
        script.Then([id](const CModalWindow& menu) {
            ASSERT_EQ(menu.kind, CModalWindow::Menu);
            menu.End(static_cast<int>(id));
        });
        script.Then(std::move(then));
        OpenTheMenu(d);
    }

    // A right click on the dialog's free area.
    static void OpenTheMenu(CDialog& d)
    {
        QWidget* window = AfxWidgetOf(d.GetSafeHwnd());
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), window->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(window, &click);
    }

    // Whether the menu shown offers the entry.
    static bool Offers(const CModalWindow& menu, UINT id)
    {
        auto* shown = qobject_cast<QMenu*>(AfxWidgetOf(menu.hWnd));
        if (!shown)
            return false;
        for (QAction* action : shown->actions())
            if (action->data().toUInt() == id)
                return action->isEnabled();
        return false;
    }

    TempDir m_dir;
    ScopedVariable m_cache;
    BmpShape m_shape{5, 3};
    Bytes m_original = MakeBmp(m_shape);
    Bytes m_filtered = FilteredBmp(m_original, m_shape, TestPalette());
};

// Grayed with nothing kept; offered once a run has kept its files' originals, to a later
// start of the dialog too, and the run it offers names the palette by its file's name.
TEST_F(UndoDialog, TheEntryIsOfferedOnlyOnceARunHasKeptOriginals)
{
    UINT atStart = 0, afterTheRun = 0, afterARestart = 0;
    {
        TestDlg dlg;
        ModalScript script;
        script.Run(dlg, [&](CDialog& d) {
            atStart = MenuState(d, IDM_UNDO);
            FilterThroughTheDialog(script, d);
            afterTheRun = MenuState(d, IDM_UNDO);
            d.EndDialog(IDCANCEL);
        });
    }
    {
        TestDlg dlg;
        ModalScript script;
        script.Run(dlg, [&](CDialog& d) {
            afterARestart = MenuState(d, IDM_UNDO);
            d.EndDialog(IDCANCEL);
        });
    }
    EXPECT_EQ(atStart, MF_GRAYED) << "nothing is kept yet";
    EXPECT_EQ(afterTheRun, 0u) << "the run kept its originals";
    EXPECT_EQ(afterARestart, 0u);
    const std::optional<CKeptRunSummary> run = NextRunToUndo();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->palette, "palette.act");
    EXPECT_EQ(run->files.size(), 3u);
}

// A later start undoes the run: the question names the count, Yes restores on the undo's own
// thread with the controls as during a run, and a file changed since the run is left alone,
// counted and listed with its reason; No changes nothing.
TEST_F(UndoDialog, TheQuestionNamesTheCountAndYesRestoresWhatTheRunLeft)
{
    struct Case {
        QMessageBox::StandardButton answer;
        const char* status;  // After the answer has been acted on.
        bool restored;
    };
    const Case cases[] = {
        {QMessageBox::No, "Select Files.", false},
        {QMessageBox::Yes, "2 file(s) restored, 1 error(s).", true},
    };
    RunOnceInADialogOfItsOwn();
    const Bytes changed = MakeBmp(BmpShape{4, 4});
    WriteBytes(Path("c.bmp"), changed);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        TestDlg dlg;
        ModalScript script;
        std::string text, caption;
        UINT type = 0;
        bool ownedByDialog = false, running = false, controlsFree = true, undoOffered = true;
        std::string status;
        const ModalScript::Answer answer = [&](const CModalWindow& box) {
            ASSERT_EQ(box.kind, CModalWindow::MessageBox);
            text = box.text.str();
            caption = box.caption.str();
            type = box.type;
            auto* shown = qobject_cast<QMessageBox*>(AfxWidgetOf(box.hWnd));
            ASSERT_NE(shown, nullptr);
            ownedByDialog = shown->parentWidget() == AfxWidgetOf(dlg.GetSafeHwnd());
            ASSERT_NE(shown->button(QMessageBox::Yes), nullptr);
            ASSERT_NE(shown->button(QMessageBox::No), nullptr);
            EXPECT_EQ(shown->button(QMessageBox::Ok), nullptr);
            EXPECT_EQ(shown->icon(), QMessageBox::Question);
            QTest::mouseClick(shown->button(c.answer), Qt::LeftButton);
        };
        script.Run(dlg, [&](CDialog& d) {
            ASSERT_EQ(MenuState(d, IDM_UNDO), 0u) << "the kept run is offered at start";
            ChooseFromTheMenu(script, d, IDM_UNDO, answer);
            // The undo's end comes through the dialog's loop, which has not run since Yes.
            running = IsRunning(d);
            for (const int id : {IDC_BROWSE, IDC_SELECT_PALETTE})
                controlsFree = controlsFree && d.GetDlgItem(id)->IsWindowEnabled();
            undoOffered = MenuState(d, IDM_UNDO) == 0;
            ASSERT_TRUE(RunLoopUntil([&] { return !IsRunning(d); }));
            status = ControlText(d, IDC_STATUS);
            EXPECT_EQ(FilterButtonText(d), "Filter!");
            EXPECT_FALSE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled()) << "no palette is loaded in this start";
            EXPECT_TRUE(d.GetDlgItem(IDC_BROWSE)->IsWindowEnabled());
            EXPECT_EQ(MenuState(d, IDM_ERRORS), c.restored ? 0u : MF_GRAYED);
            // Gone over, the run is offered no more: what is left of it changed since.
            EXPECT_EQ(MenuState(d, IDM_UNDO), c.restored ? MF_GRAYED : 0u);
            d.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(text, "Restore the 3 file(s) of the last run to what they were before it?");
        EXPECT_EQ(caption, "Tavrel");
        EXPECT_EQ(type, MB_YESNO | MB_ICONQUESTION);
        EXPECT_TRUE(ownedByDialog);
        EXPECT_EQ(running, c.restored);
        EXPECT_EQ(controlsFree, !c.restored) << "Browse and Select Palette are disabled during the undo";
        EXPECT_EQ(undoOffered, !c.restored) << "the entry is grayed during the undo";
        EXPECT_EQ(status, c.status);
        for (const char* name : {"a.bmp", "b.bmp"})
            EXPECT_TRUE(ReadBytes(Path(name)) == (c.restored ? m_original : m_filtered)) << name;
        EXPECT_TRUE(ReadBytes(Path("c.bmp")) == changed) << "the file changed since the run is left alone";
        EXPECT_EQ(dlg.m_errors, c.restored ? std::vector<CString>{CString("cannot undo " + Path("c.bmp") + ": changed since the run; its original stays kept")}
                                           : std::vector<CString>{});
    }
    EXPECT_EQ(m_dir.names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "cache", "palette.act"})) << "nothing left beside the files";
}

// The dialog waits while another program keeps a run of the pictures, then undoes it: each
// time the menu shows, its entry offers what is kept at that moment.
TEST_F(UndoDialog, TheMenuOffersWhatAnotherProgramKeptOrUndidWhileTheDialogWaited)
{
    TestDlg dlg;
    ModalScript script;
    UINT atStart = 0;
    bool offeredOnceKept = false, offeredOnceUndone = true;
    std::string question;
    script.Run(dlg, [&](CDialog& d) {
        atStart = MenuState(d, IDM_UNDO);
        std::unique_ptr<Palette> palette;
        ASSERT_EQ(LoadPalette(Path("palette.act").c_str(), palette), PaletteLoadResult::Loaded);
        BatchOptions keeping;
        keeping.keepOriginals = true;
        keeping.paletteName = "palette.act";
        const BatchResult elsewhere = RunBatch({CString(Path("a.bmp")), CString(Path("b.bmp")), CString(Path("c.bmp"))}, *palette, nullptr, keeping);
        ASSERT_EQ(elsewhere.filtered, 3);

        script.Then([&](const CModalWindow& menu) {
            offeredOnceKept = Offers(menu, IDM_UNDO);
            menu.End(static_cast<int>(IDM_UNDO));
        });
        script.Then([&](const CModalWindow& box) {
            question = box.text.str();
            box.End(IDNO);
        });
        OpenTheMenu(d);

        ASSERT_EQ(UndoLastRun().restored, 3);
        script.Then([&](const CModalWindow& menu) {
            offeredOnceUndone = Offers(menu, IDM_UNDO);
            menu.End(static_cast<int>(IDM_UNDO));
        });
        OpenTheMenu(d);
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.");
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(atStart, MF_GRAYED) << "nothing was kept when the dialog started";
    EXPECT_TRUE(offeredOnceKept);
    EXPECT_EQ(question, "Restore the 3 file(s) of the last run to what they were before it?");
    EXPECT_FALSE(offeredOnceUndone);
    EXPECT_EQ(script.Seen().size(), 3u) << "a grayed entry opens nothing";
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        EXPECT_TRUE(ReadBytes(Path(name)) == m_original) << name;
}

// The entry seen while another program undid the run: the command finds nothing to undo,
// says so, and grays the entry.
TEST_F(UndoDialog, ARunUndoneElsewhereMeanwhileIsToldAndTheEntryGrayed)
{
    RunOnceInADialogOfItsOwn();
    TestDlg dlg;
    ModalScript script;
    std::string told;
    UINT offered = MF_GRAYED, afterwards = 0;
    script.Then([&](const CModalWindow& box) {
        ASSERT_EQ(box.kind, CModalWindow::MessageBox);
        told = box.text.str();
        box.End(IDOK);
    });
    script.Run(dlg, [&](CDialog& d) {
        offered = MenuState(d, IDM_UNDO);
        const UndoResult elsewhere = UndoLastRun();
        ASSERT_EQ(elsewhere.restored, 3);
        d.SendMessage(WM_SYSCOMMAND, IDM_UNDO);
        afterwards = MenuState(d, IDM_UNDO);
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.");
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(offered, 0u);
    EXPECT_EQ(told, "There is no kept run to undo.");
    EXPECT_EQ(afterwards, MF_GRAYED);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        EXPECT_TRUE(ReadBytes(Path(name)) == m_original) << name;
}

// The window closed during an undo, twice: the undo stops after the file under way, then the
// dialog ends; each file is its original or as the run left it, and what was not reached can
// still be undone.
TEST_F(UndoDialog, ClosingDuringAnUndoEndsTheDialogOnceTheUndoHasStopped)
{
    RunOnceInADialogOfItsOwn();
    TestDlg dlg;
    ModalScript script;
    script.Then([](const CModalWindow& box) { box.End(IDYES); });
    bool runningAtTheClose = false;
    const INT_PTR result = script.Run(dlg, [&](CDialog& d) {
        d.SendMessage(WM_SYSCOMMAND, IDM_UNDO);
        // The undo's end comes through the dialog's loop, which has not run since Yes.
        runningAtTheClose = IsRunning(d);
        AfxWidgetOf(d.GetSafeHwnd())->close();
        AfxWidgetOf(d.GetSafeHwnd())->close();
        // Anything that did not end the dialog must not hang the test.
        QTimer::singleShot(20000, AfxWidgetOf(d.GetSafeHwnd()), [&d] { d.EndDialog(-2); });
    });
    EXPECT_TRUE(runningAtTheClose);
    EXPECT_EQ(result, IDCANCEL);
    int restored = 0;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        const Bytes now = ReadBytes(Path(name));
        EXPECT_TRUE(now == m_original || now == m_filtered) << name;
        restored += now == m_original;
    }
    const std::optional<CKeptRunSummary> rest = NextRunToUndo();
    EXPECT_EQ(rest ? static_cast<int>(rest->files.size()) : 0, 3 - restored);
}

}  // namespace
