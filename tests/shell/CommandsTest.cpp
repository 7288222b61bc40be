/*
 * Drives the main dialog's commands end to end on Linux. Each test queues answers in a
 * ModalScript, one for each modal window in the order the windows will open, then runs the dialog
 * with a body that clicks controls, drops files or presses keys, and checks the status line, which
 * controls are enabled and the exact bytes of files in a temporary folder. The Commands fixture
 * writes a palette and three small BMPs before each test; IsFiltered and IsOriginal compare a file
 * with what Filtered and Original build from the same shape and colour pattern. After Run returns,
 * Seen() lists the modal windows met, and tests read their text, caption and icon from it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QFileSystemModel>
#include <QListView>
#include <QMenu>
#include <QSortFilterProxyModel>

#include <filesystem>
#include <regex>
#include <set>

#include "DialogDriver.h"
#include "CReplacementFile.h"
#include "FilterDriver.h"
#include "ScopedVariable.h"
#include "TavrelDlg.h"
#include "PaletteFiles.h"
#include "TestFiles.h"

namespace {

// Lifts protected members of the dialog into public view with using-declarations and adds no
// state, so tests can inspect the file dialog, the loaded palette, the raw selection buffer and
// the last run's error list directly.
struct TestDlg : CTavrelDlg {
    using CTavrelDlg::m_pFileDialog;
    using CTavrelDlg::m_pPalette;
    using CTavrelDlg::m_strSelection;
    using CTavrelDlg::m_errors;
};

// The summary a run writes when it filtered nothing and met no error; the no-selection test
// expects it after the "Please set files" box has been answered.
const char* const kNoneFiltered = "0 file(s) successfully filtered, 0 error(s).";

std::string ExecutableName()
{
    // Captions of framework-reported errors are compared with this: the running test binary's file
    // name, taken from the /proc/self/exe link.
    return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

// A palette that some of the fixture's colours match, so a filtered file differs from a
// merely blackened one.
Bytes TestPalette()
{
    // Four colours, so a loaded palette's count is 4; the palette-format tests later build the
    // same four colours in every other form and expect the same table.
    return MakePalette({{225, 225, 225}, {15, 30, 30}, {0, 15, 225}, {90, 45, 150}});
}

std::array<std::uint8_t, 3> Colour(std::uint32_t row, std::uint32_t column)
{
    // Six colours in a cycle; the index row * 5 + column shifts each row of a 5-wide image by five
    // entries.
    static const std::array<std::uint8_t, 3> colours[] = {
        {255, 255, 255}, {40, 40, 20}, {255, 17, 0}, {160, 50, 100}, {7, 200, 90}, {16, 16, 16},
    };
    // For example, row 1 column 0 gives index 5, the {16, 16, 16} entry, and row 1 column 1 gives
    // 6 % 6 = 0, white again.
    return colours[(row * 5 + column) % std::size(colours)];
}

Bytes Original(const BmpShape& shape)
{
    // Every fixture BMP is built from this, so IsOriginal can compare whole files, headers
    // included, byte for byte.
    return MakeBmp(shape, Colour);
}

// The file after being filtered times times with palette.
Bytes Filtered(const BmpShape& shape, const Bytes& palette, int times = 1)
{
    return MakeBmp(shape, [&](std::uint32_t row, std::uint32_t column) {
        // Starts from the original colour of that pixel, so times = 0 would give back Original
        // exactly.
        auto colour = Colour(row, column);
        // Applies the expected filter repeatedly: times = 2 models a file filtered twice, which
        // the cancelled-Browse test relies on.
        for (int i = 0; i < times; ++i)
            colour = ExpectedFilter(colour, palette);
        return colour;
    });
}

// Builds an answer that picks the given paths in a file dialog; the kind check is an ASSERT, so a
// script out of order stops the answer before it chooses anything.
ModalScript::Answer Choose(std::vector<std::string> paths)
{
    return [paths](const CModalWindow& window) {
        ASSERT_EQ(window.kind, CModalWindow::FileDialog);
        // ChooseFiles takes CStrings, so each std::string path is converted here.
        std::vector<CString> chosen(paths.begin(), paths.end());
        window.ChooseFiles(chosen);
    };
}

// Builds an answer that cancels a file dialog; a wrong window kind is only reported, and the
// window is still ended with IDCANCEL so the run can go on.
ModalScript::Answer Cancel()
{
    return [](const CModalWindow& window) {
        EXPECT_EQ(window.kind, CModalWindow::FileDialog);
        window.End(IDCANCEL);
    };
}

class Commands : public testing::Test {
protected:
    // Runs before each test body, so every test starts from the palette and three original 5 by 3
    // BMPs in a fresh folder; tests needing larger images overwrite them.
    Commands()
    {
        WriteBytes(m_dir.path("palette.act"), TestPalette());
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            WriteBytes(m_dir.path(name), Original(m_shape));
    }

    std::string Path(const std::string& name) const { return m_dir.path(name); }
    // Rereads the file and rebuilds the expected image on every call; the whole file must match,
    // so a changed header fails as well as a wrong pixel.
    bool IsFiltered(const std::string& name, int times = 1) const { return ReadBytes(Path(name)) == Filtered(m_shape, TestPalette(), times); }
    bool IsOriginal(const std::string& name) const { return ReadBytes(Path(name)) == Original(m_shape); }

    // Loads the test palette through Select Palette.
    void LoadPaletteThroughTheDialog(CDialog& d)
    {
        // The answer is queued before the click, since the script hands out its answers in the
        // order the modal windows appear.
        m_script.Then(Choose({Path("palette.act")}));
        Click(d, IDC_SELECT_PALETTE);
    }

    // Declared first so it is destroyed last, after the dialog and the script, which refer to its
    // files.
    TempDir m_dir;
    BmpShape m_shape{5, 3};
    ModalScript m_script;
    // Declared last: built after the script and destroyed before it.
    TestDlg m_dlg;
};

TEST_F(Commands, BrowseOneFileSelectPaletteAndFilter)
{
    m_script.Then(Choose({Path("a.bmp")}));
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!");
        // Browse alone leaves Filter! disabled; the button waits for a palette as well.
        EXPECT_FALSE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled()) << "Browse does not enable Filter!";
        LoadPaletteThroughTheDialog(d);
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!") << "a palette writes nothing to the status line";
        // An ASSERT, so a run that never finishes stops the body before the summary check.
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "1 file(s) successfully filtered, 0 error(s).");
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(IsFiltered("a.bmp"));
    EXPECT_TRUE(IsOriginal("b.bmp"));
    // Exactly two modal windows, the Browse and Select Palette file dialogs, so no message box
    // came up.
    EXPECT_TRUE(m_script.Seen().size() == 2);
}

TEST_F(Commands, BrowseSeveralFilesFiltersThemAll)
{
    m_script.Then(Choose({Path("a.bmp"), Path("b.bmp"), Path("c.bmp")}));
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        // A multi-selection is the folder, then each name, each ended by a NUL, then one more NUL;
        // for a folder /t it reads "/t\0a.bmp\0b.bmp\0c.bmp\0\0".
        const std::string expected = m_dir.str() + '\0' + "a.bmp" + '\0' + "b.bmp" + '\0' + "c.bmp" + '\0' + '\0';
        // The string keeps the whole buffer's length, so only its leading part is compared with
        // the expected list.
        EXPECT_EQ(m_dlg.m_strSelection.GetLength(), kSelectionBufferChars);
        EXPECT_EQ(m_dlg.m_strSelection.str().substr(0, expected.size()), expected);
        LoadPaletteThroughTheDialog(d);
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "3 file(s) successfully filtered, 0 error(s).");
        d.EndDialog(IDCANCEL);
    });
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        EXPECT_TRUE(IsFiltered(name)) << name;
}

// Nothing selected: no Browse yet, or only cancelled ones.
TEST_F(Commands, FilterWithNoSelectionAsksForFilesAndCountsNothing)
{
    // Three fresh dialogs, each with its own script, for zero, one and two cancelled Browses
    // before Filter!.
    for (const int cancelledBrowses : {0, 1, 2}) {
        ModalScript script;
        TestDlg dlg;
        script.Then(Choose({Path("palette.act")}));
        for (int i = 0; i < cancelledBrowses; ++i)
            script.Then(Cancel());
        // The "Please set files" box is answered with OK and is the last modal window each pass
        // sees.
        script.ThenOk();
        script.Run(dlg, [&](CDialog& d) {
            Click(d, IDC_SELECT_PALETTE);
            for (int i = 0; i < cancelledBrowses; ++i)
                Click(d, IDC_BROWSE);
            EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.") << "a cancelled Browse leaves the status line";
            ASSERT_TRUE(FilterAndWait(d));
            EXPECT_EQ(ControlText(d, IDC_STATUS), kNoneFiltered) << cancelledBrowses;
            d.EndDialog(IDCANCEL);
        });
        const ModalRecord& box = script.Seen().back();
        EXPECT_EQ(box.kind, CModalWindow::MessageBox);
        EXPECT_EQ(box.text, "Please set files");
        EXPECT_EQ(box.caption, "Tavrel");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.ownedByDialog);
    }
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        EXPECT_TRUE(IsOriginal(name));
}

// A cancelled Browse leaves the selection as it was, one file or several.
TEST_F(Commands, CancelledBrowseKeepsTheSelection)
{
    const std::vector<std::vector<std::string>> selections = {{"a.bmp"}, {"a.bmp", "c.bmp"}};
    for (const auto& names : selections) {
        // Each pass rewrites all three originals first, since the previous pass left some files
        // filtered twice.
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            WriteBytes(Path(name), Original(m_shape));
        std::vector<std::string> paths;
        for (const auto& name : names)
            paths.push_back(Path(name));
        ModalScript script;
        TestDlg dlg;
        script.Then(Choose({Path("palette.act")}));
        script.Then(Choose(paths));
        // The second Browse is cancelled; the kept selection is then filtered again, so each
        // chosen file ends filtered twice.
        script.Then(Cancel());
        script.Run(dlg, [&](CDialog& d) {
            Click(d, IDC_SELECT_PALETTE);
            Click(d, IDC_BROWSE);
            ASSERT_TRUE(FilterAndWait(d));
            Click(d, IDC_BROWSE);
            // The cancelled Browse also leaves the previous run's summary in place instead of
            // writing "Files Set!".
            EXPECT_EQ(ControlText(d, IDC_STATUS), std::to_string(names.size()) + " file(s) successfully filtered, 0 error(s).");
            ASSERT_TRUE(FilterAndWait(d));
            EXPECT_EQ(ControlText(d, IDC_STATUS), std::to_string(names.size()) + " file(s) successfully filtered, 0 error(s).");
            d.EndDialog(IDCANCEL);
        });
        for (const auto& name : names)
            EXPECT_TRUE(IsFiltered(name, 2)) << name << " filtered again";
        EXPECT_TRUE(IsOriginal("b.bmp"));
    }
}

// A refused palette: "File size error.", and the palette and Filter! as they were.
TEST_F(Commands, WrongSizePaletteIsRefused)
{
    // A palette file written at 771 bytes, a size the dialog answers with "File size error.".
    WriteBytes(Path("771.act"), MakePalette({{1, 2, 3}}, 771));
    m_script.Then(Choose({Path("771.act")}));
    m_script.ThenOk();
    m_script.Then(Choose({Path("palette.act")}));
    m_script.Then(Choose({Path("771.act")}));
    m_script.ThenOk();
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_FALSE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        EXPECT_EQ(m_dlg.m_pPalette, nullptr);
        Click(d, IDC_SELECT_PALETTE);
        ASSERT_NE(m_dlg.m_pPalette, nullptr);
        // The raw pointer is kept so the check after the refused load is of identity: the same
        // palette object must stay in force.
        const Palette* loaded = m_dlg.m_pPalette.get();
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled()) << "a refused palette never disables Filter!";
        EXPECT_EQ(m_dlg.m_pPalette.get(), loaded);
        EXPECT_EQ(Bytes(loaded->bytes, loaded->bytes + kPaletteFileSize), TestPalette());
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.");
        d.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(m_script.Seen().size(), 5u);
    // Indexes 1 and 4 are the two error boxes; 0, 2 and 3 are the file dialogs of the three Select
    // Palette clicks.
    for (size_t box : {1, 4}) {
        EXPECT_EQ(m_script.Seen()[box].text, "File size error.");
        EXPECT_EQ(m_script.Seen()[box].caption, "Tavrel");
        EXPECT_EQ(m_script.Seen()[box].icon, QMessageBox::Critical);
        EXPECT_TRUE(m_script.Seen()[box].ownedByDialog);
    }
}

TEST_F(Commands, CancelledSelectPaletteChangesNothing)
{
    m_script.Then(Cancel());
    m_script.Then(Choose({Path("palette.act")}));
    m_script.Then(Cancel());
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_FALSE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        EXPECT_EQ(m_dlg.m_pPalette, nullptr);
        Click(d, IDC_SELECT_PALETTE);
        // Taken after the good load, so the cancelled third dialog is shown to keep this very
        // object.
        const Palette* loaded = m_dlg.m_pPalette.get();
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_EQ(m_dlg.m_pPalette.get(), loaded);
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.");
        d.EndDialog(IDCANCEL);
    });
    // Three windows are the three file dialogs; a cancel never raises a message box.
    EXPECT_EQ(m_script.Seen().size(), 3u) << "no message box";
}

// A palette that cannot be opened (a typed name that does not exist, a folder, a file another
// program holds locked) fails with its real cause, reported by the framework, and nothing
// changes.
TEST_F(Commands, UnopenablePaletteIsReportedWithItsCause)
{
    std::filesystem::create_directory(Path("folder.act"));
    WriteBytes(Path("locked.act"), TestPalette());
    // The descriptor holds an exclusive flock on locked.act for the whole loop and is closed only
    // after it.
    const int holder = ::open(Path("locked.act").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    struct Case {
        std::string path;
        std::string text;
    };
    // Each expected text carries the full path; the caption checked below is the executable's
    // name, not "Tavrel".
    const Case cases[] = {
        {Path("missing.act"), Path("missing.act") + " was not found."},
        {Path("folder.act"), "Access to " + Path("folder.act") + " was denied."},
        {Path("locked.act"), "Encountered a sharing violation while accessing " + Path("locked.act") + "."},
    };
    for (const Case& c : cases) {
        TestDlg dlg;
        ModalScript script;
        // A good palette is loaded first, so the test can see that the failed load leaves it in
        // force and Filter! enabled.
        script.Then(Choose({Path("palette.act")}));
        script.Then(Choose({c.path}));
        script.ThenOk();
        script.Run(dlg, [&](CDialog& d) {
            Click(d, IDC_SELECT_PALETTE);
            const Palette* loaded = dlg.m_pPalette.get();
            Click(d, IDC_SELECT_PALETTE);
            EXPECT_EQ(dlg.m_pPalette.get(), loaded);
            EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
            EXPECT_TRUE(AfxWidgetOf(d.GetSafeHwnd())->isVisible()) << "the dialog stays open";
            d.EndDialog(IDCANCEL);
        });
        // Three windows: the two file dialogs and the error box.
        ASSERT_EQ(script.Seen().size(), 3u) << c.path;
        const ModalRecord& box = script.Seen()[2];
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, ExecutableName());
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.ownedByDialog);
    }
    ::close(holder);
}

// The palette is opened by its full path, so a name longer than the file-title buffer
// still opens the chosen file.
TEST_F(Commands, PaletteWithALongNameLoads)
{
    // An 84-character file name; the loaded bytes must equal the file's, so it was this file that
    // opened and not a cut-short name.
    const std::string name = std::string(80, 'p') + ".act";
    WriteBytes(Path(name), TestPalette());
    m_script.Then(Choose({Path(name)}));
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        d.EndDialog(IDCANCEL);
    });
    ASSERT_NE(m_dlg.m_pPalette, nullptr);
    EXPECT_EQ(Bytes(m_dlg.m_pPalette->bytes, m_dlg.m_pPalette->bytes + kPaletteFileSize), TestPalette());
}

// Writing the second file fails once it is open: the framework reports the disk-full cause
// for that file, the first stays filtered, the rest are untouched, and the status line and
// the dialog are as they were.
TEST_F(Commands, WriteFailureEndsTheBatchAtThatFile)
{
    const BmpShape big{200, 200};
    // Only b.bmp is made 200 by 200, well over the 32768-byte limit set during the run, while
    // a.bmp and c.bmp at 5 by 3 stay far under it.
    WriteBytes(Path("b.bmp"), Original(big));
    const Bytes bigBefore = ReadBytes(Path("b.bmp"));
    ASSERT_GT(bigBefore.size(), 100000u);

    m_script.Then(Choose({Path("a.bmp"), Path("b.bmp"), Path("c.bmp")}));
    m_script.Then(Choose({Path("palette.act")}));
    m_script.ThenOk();
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        Click(d, IDC_SELECT_PALETTE);
        {
            // Scoped to the run, so the limit ends with it and nothing checked afterwards is bound
            // by it.
            const FileSizeLimit limit(32768);
            ASSERT_TRUE(FilterAndWait(d));
        }
        // The failed batch writes no summary: the status line keeps "Files Set!".
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!");
        EXPECT_TRUE(AfxWidgetOf(d.GetSafeHwnd())->isVisible());
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        d.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(m_script.Seen().size(), 3u);
    const ModalRecord& box = m_script.Seen()[2];
    EXPECT_EQ(box.text, "Disk full while accessing " + Path("b.bmp") + ".");
    EXPECT_EQ(box.caption, ExecutableName());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(IsFiltered("a.bmp"));
    EXPECT_EQ(ReadBytes(Path("b.bmp")), bigBefore) << "the failed file is left as it was";
    EXPECT_TRUE(IsOriginal("c.bmp"));
    // Lists the folder to show that no temporary or backup file was left next to the originals.
    std::vector<std::string> names = m_dir.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "palette.act"})) << "no file left behind";
}

// Closing with the title bar's button releases the Browse dialog; Escape leaves it to the
// dialog object's end.
TEST_F(Commands, CloseButtonReleasesTheBrowseDialog)
{
    m_script.Then(Choose({Path("a.bmp")}));
    m_script.Then(Cancel());
    m_script.Then(Choose({Path("b.bmp"), Path("c.bmp")}));
    const INT_PTR result = m_script.Run(m_dlg, [&](CDialog& d) {
        for (int i = 0; i < 3; ++i)
            Click(d, IDC_BROWSE);
        // After three Browses, one of them cancelled, the file dialog object is still kept between
        // clicks.
        EXPECT_NE(m_dlg.m_pFileDialog, nullptr);
        // Closes the window itself rather than calling EndDialog; Run still returns IDCANCEL.
        AfxWidgetOf(d.GetSafeHwnd())->close();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(m_dlg.m_pFileDialog, nullptr);

    TestDlg other;
    ModalScript script;
    script.Then(Choose({Path("a.bmp")}));
    script.Run(other, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        // Escape is sent to the status control; after Run returns, the second dialog still holds
        // its file dialog.
        QTest::keyClick(Control(d, IDC_STATUS), Qt::Key_Escape);
    });
    EXPECT_NE(other.m_pFileDialog, nullptr);
}

// Enter on a focused push button clicks it instead of ending the dialog.
TEST_F(Commands, EnterOnAButtonClicksIt)
{
    m_script.Then(Cancel());
    const INT_PTR result = m_script.Run(m_dlg, [&](CDialog& d) {
        Control(d, IDC_BROWSE)->setFocus();
        QTest::keyClick(Control(d, IDC_BROWSE), Qt::Key_Return);
        // Only one modal window, the cancelled Browse dialog: Return clicked the button and did
        // not end the main dialog.
        EXPECT_EQ(m_script.Seen().size(), 1u);
        EXPECT_TRUE(AfxWidgetOf(d.GetSafeHwnd())->isVisible());
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

// Qt's real file dialog, driven from the keyboard as a user would: a folder, then two names.
TEST_F(Commands, RealFileDialogMultiSelection)
{
    // B.BMP differs from b.bmp only in case, and notes.txt gives the name pattern a file it must
    // hide.
    WriteBytes(Path("B.BMP"), Original(m_shape));
    WriteBytes(Path("notes.txt"), Bytes{1, 2, 3});
    std::set<std::string> shown;
    m_script.Then([&](const CModalWindow& window) {
        auto* dialog = qobject_cast<QFileDialog*>(AfxWidgetOf(window.hWnd));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        dialog->setDirectory(QString::fromStdString(m_dir.str()));
        auto* view = dialog->findChild<QListView*>("listView");
        ASSERT_NE(view, nullptr);
        // The folder loads in the background; wait until every file the pattern admits shows.
        for (int waited = 0; waited < 5000 && view->model()->rowCount(view->rootIndex()) < 4; waited += 10)
            QTest::qWait(10);
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            shown.insert(view->model()->index(row, 0, view->rootIndex()).data().toString().toStdString());
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->clear();
        // Two quoted names in the name field choose both files, as a user types a multiple choice.
        QTest::keyClicks(name, "\"a.bmp\" \"B.BMP\"");
        QTest::keyClick(name, Qt::Key_Return);
    });
    // Answers the second Browse, which only checks the folder the dialog reopens in.
    m_script.Then([&](const CModalWindow& window) {
        auto* dialog = qobject_cast<QFileDialog*>(AfxWidgetOf(window.hWnd));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), m_dir.str()) << "reopens at the selection's folder";
        window.End(IDCANCEL);
    });
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!");
        ASSERT_NE(m_dlg.m_pFileDialog, nullptr);
        std::vector<std::string> paths;
        // Walks the framework's position-based iteration over the chosen paths; they must come
        // back in the order typed.
        POSITION pos = m_dlg.m_pFileDialog->GetStartPosition();
        while (pos)
            paths.push_back(m_dlg.m_pFileDialog->GetNextPathName(pos).str());
        EXPECT_EQ(paths, (std::vector<std::string>{Path("a.bmp"), Path("B.BMP")}));
        Click(d, IDC_BROWSE);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(shown, (std::set<std::string>{"a.bmp", "b.bmp", "B.BMP", "c.bmp"})) << "*.BMP matches regardless of case; the rest is hidden";
}

// A thousand files chosen as a user chooses a folder's worth: the real file dialog, the
// folder's list, Ctrl+A and Open. The selection holds them all; it never turns into a cancel.
TEST_F(Commands, AThousandFilesThroughTheRealFileDialog)
{
    // A subfolder of a thousand fixture BMPs, names zero-padded to four digits so their sorted
    // order matches expected.
    const std::string folder = Path("many");
    std::filesystem::create_directory(folder);
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "picture-%04d.bmp", i);
        WriteBytes(folder + "/" + name, Original(m_shape));
        expected.push_back(folder + "/" + name);
    }
    // The first Browse chooses a.bmp, so the second must replace the earlier choice rather than
    // add to it.
    m_script.Then(Choose({Path("a.bmp")}));
    m_script.Then([&](const CModalWindow& window) {
        auto* dialog = qobject_cast<QFileDialog*>(AfxWidgetOf(window.hWnd));
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(QString::fromStdString(folder));
        auto* view = dialog->findChild<QListView*>("listView");
        ASSERT_NE(view, nullptr);
        // Up to twenty seconds for all thousand rows; the ASSERT after the loop fails if they
        // never all show.
        for (int waited = 0; waited < 20000 && view->model()->rowCount(view->rootIndex()) < 1000; waited += 10)
            QTest::qWait(10);
        ASSERT_EQ(view->model()->rowCount(view->rootIndex()), 1000);
        view->setFocus();
        // Ctrl+A in the focused list view selects every row before Open is clicked.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        Click(d, IDC_BROWSE);
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!");
        std::vector<std::string> paths;
        POSITION pos = m_dlg.m_pFileDialog->GetStartPosition();
        while (pos)
            paths.push_back(m_dlg.m_pFileDialog->GetNextPathName(pos).str());
        // Sorted, since the order the dialog returns a select-all in is not what is checked.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, expected) << "the previous choice, a.bmp, must not come back";
        d.EndDialog(IDCANCEL);
    });
}

// After a run with errors, the status line's tip and the Errors of the Last Run list, reached
// from the keyboard through the system menu, name each file and why; a clean run clears them.
TEST_F(Commands, TheErrorsOfTheLastRunNameEachFileAndItsReason)
{
    const std::vector<std::string> expected = {Path("b.bmp") + ": no such file", Path("c.bmp") + ": read-only"};
    std::vector<std::string> listed;
    bool errorsEnabled = false;
    // The windows in order: the palette dialog, the Browse dialog, the system menu, the errors
    // dialog and the second Browse dialog.
    m_script.Then(Choose({Path("palette.act")}));
    m_script.Then(Choose({Path("a.bmp"), Path("b.bmp"), Path("c.bmp")}));
    m_script.Then([&](const CModalWindow& menu) {
        ASSERT_EQ(menu.kind, CModalWindow::Menu);
        const QList<QAction*> actions = AfxWidgetOf(menu.hWnd)->actions();
        ASSERT_GE(actions.size(), 2);
        ASSERT_EQ(actions[actions.size() - 2]->text(), "&Errors of the Last Run...");
        // Recorded here and checked after Run: the entry must be enabled while the last run's
        // errors exist.
        errorsEnabled = actions[actions.size() - 2]->isEnabled();
        // The entry before the last, from the keyboard: up from the top comes round to the last,
        // Undo Last Run, then to it.
        auto* popup = qobject_cast<QMenu*>(AfxWidgetOf(menu.hWnd));
        ASSERT_NE(popup, nullptr);
        // At most two Up presses; the loop stops as soon as the entry before the last is active.
        for (int i = 0; i < 2 && (!popup->activeAction() || popup->activeAction() != actions[actions.size() - 2]); ++i)
            QTest::keyClick(popup, Qt::Key_Up);
        ASSERT_EQ(popup->activeAction(), actions[actions.size() - 2]);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    m_script.Then([&](const CModalWindow& window) {
        ASSERT_EQ(window.kind, CModalWindow::Dialog);
        EXPECT_EQ(AfxWidgetOf(window.hWnd)->windowTitle(), "Errors of the Last Run");
        auto* list = static_cast<CListBox*>(window.dialog->GetDlgItem(IDC_ERROR_LIST));
        ASSERT_NE(list, nullptr);
        // The error list has the focus as the dialog opens, so a keyboard user lands on it first.
        EXPECT_EQ(AfxWidgetOf(window.hWnd)->focusWidget(), AfxWidgetOf(list->GetSafeHwnd()));
        for (int i = 0; i < list->GetCount(); ++i) {
            CString line;
            list->GetText(i, line);
            listed.push_back(line.str());
        }
        QTest::keyClick(AfxWidgetOf(window.hWnd)->focusWidget(), Qt::Key_Return);
    });
    m_script.Then(Choose({Path("a.bmp")}));
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        Click(d, IDC_BROWSE);
        // Removing b.bmp and making c.bmp read-only after Browse gives two failures with different
        // causes; only a.bmp can be filtered.
        std::filesystem::remove(Path("b.bmp"));
        ::chmod(Path("c.bmp").c_str(), 0444);
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "1 file(s) successfully filtered, 2 error(s).");
        // The tooltip joins the error lines with a newline, in the order the files were chosen.
        EXPECT_EQ(Control(d, IDC_STATUS)->toolTip().toStdString(), expected[0] + "\n" + expected[1]);
        // Alt+Space, as a desktop that leaves it free lets it through, to the active window.
        QApplication::setActiveWindow(AfxWidgetOf(d.GetSafeHwnd()));
        QTest::keyClick(Control(d, IDC_STATUS), Qt::Key_Space, Qt::AltModifier);

        // A second, clean run over a.bmp alone clears the tooltip and grays the Errors entry in
        // the system menu.
        Click(d, IDC_BROWSE);
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "1 file(s) successfully filtered, 0 error(s).");
        EXPECT_TRUE(Control(d, IDC_STATUS)->toolTip().isEmpty());
        EXPECT_EQ(d.GetSystemMenu(FALSE)->GetMenuState(IDM_ERRORS, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(errorsEnabled);
    EXPECT_EQ(listed, expected);
}

// Files given at start, then files dropped on the window, are chosen as Browse and Select
// Palette would choose them; a file of another kind is refused with a message.
TEST_F(Commands, FilesGivenAtStartAndDroppedAreChosen)
{
    WriteBytes(Path("notes.txt"), Bytes{1, 2, 3});
    // Set before Run, so the dialog takes them as it opens: the BMP becomes the selection and the
    // ACT the palette, with no file dialog shown.
    m_dlg.SetStartupFiles({Path("a.bmp"), Path("palette.act")});
    std::string refused;
    // The only modal window expected is the box refusing notes.txt.
    m_script.Then([&](const CModalWindow& box) {
        ASSERT_EQ(box.kind, CModalWindow::MessageBox);
        refused = box.text.str();
        box.End(IDOK);
    });
    m_script.Run(m_dlg, [&](CDialog& d) {
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!");
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled()) << "the palette is loaded";
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "1 file(s) successfully filtered, 0 error(s).");

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Path("b.bmp"))), QUrl::fromLocalFile(QString::fromStdString(Path("c.bmp"))),
                      QUrl::fromLocalFile(QString::fromStdString(Path("notes.txt")))});
        QWidget* window = AfxWidgetOf(d.GetSafeHwnd());
        // The events are sent straight to the window; no real drag takes place.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!");
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "2 file(s) successfully filtered, 0 error(s).");
        d.EndDialog(IDCANCEL);
    });
    // The refusal names the dropped file by full path, while b.bmp and c.bmp from the same drop
    // are still taken.
    EXPECT_EQ(refused, Path("notes.txt") + ": neither a BMP image nor a palette");
    EXPECT_TRUE(IsFiltered("a.bmp"));
    EXPECT_TRUE(IsFiltered("b.bmp"));
    EXPECT_TRUE(IsFiltered("c.bmp"));
}

// Drops a list of local files on the dialog's window; answers whether the window took them.
bool DropFiles(CDialog& d, const std::vector<std::string>& paths)
{
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    QMimeData data;
    data.setUrls(urls);
    QWidget* window = AfxWidgetOf(d.GetSafeHwnd());
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    // True only when both the enter and the drop report accepted, so a window that refuses at
    // either step answers false.
    return enter.isAccepted() && drop.isAccepted();
}

// A dropped ACT file is loaded as Select Palette would load it, and the run filters with it;
// during a run the window takes no drop at all.
TEST_F(Commands, ADroppedPaletteIsLoadedAndADropDuringARunIsRefused)
{
    // Three 2000 by 2000 files keep the run going long enough for a drop to land during it;
    // small.bmp is the file dropped then.
    const BmpShape large{.width = 2000, .height = 2000};
    const Bytes image = Original(large);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteBytes(Path(name), image);
    WriteBytes(Path("small.bmp"), Original(m_shape));
    // Starts true, so a body that stops early cannot pass the check after Run.
    bool droppedDuringTheRun = true;
    std::string statusAfterTheRun;
    m_script.Then(Choose({Path("a.bmp"), Path("b.bmp"), Path("c.bmp")}));
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        ASSERT_FALSE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        ASSERT_TRUE(DropFiles(d, {Path("palette.act")}));
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled()) << "the dropped palette was not loaded";
        ClickFilter(d);
        // The run goes on after ClickFilter returns, so it must still be running here.
        ASSERT_TRUE(IsRunning(d));
        droppedDuringTheRun = DropFiles(d, {Path("small.bmp")});
        ASSERT_TRUE(RunLoopUntil([&] { return !IsRunning(d); }));
        statusAfterTheRun = ControlText(d, IDC_STATUS);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_FALSE(droppedDuringTheRun);
    EXPECT_EQ(statusAfterTheRun, "3 file(s) successfully filtered, 0 error(s).") << "the refused drop changed the status line";
    EXPECT_TRUE(IsOriginal("small.bmp"));
    // Built once and compared with all three files: each must be filtered exactly once with the
    // palette that was dropped.
    const Bytes filtered = Filtered(large, TestPalette());
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        EXPECT_TRUE(ReadBytes(Path(name)) == filtered) << name << " is not filtered once with the dropped palette";
}

// A file that a killed run left half rewritten in place is put back from its backup before
// the dialog's run filters it, and the Errors of the Last Run say so.
TEST_F(Commands, ARunFirstRestoresWhatAKilledRunLeftAndSaysSo)
{
    std::filesystem::create_directory(Path("cache"));
    // Points XDG_CACHE_HOME at the test's own cache folder for the span of the test.
    const ScopedVariable cache("XDG_CACHE_HOME", Path("cache"));
    // A second name keeps the file from being replaced, so it is rewritten in place.
    std::filesystem::create_hard_link(Path("a.bmp"), Path("a-link.bmp"));
    const Bytes original = ReadBytes(Path("a.bmp"));
    // The forked child stands for the killed run: it opens a.bmp for rewriting in place, writes
    // half the file's length of 0x11 bytes and leaves through _exit.
    const pid_t child = ::fork();
    if (child == 0) {
        // Killed after its first write: none of its clean-up runs.
        CReplacementFile file(kHiddenFileTag);
        if (!file.Open(Path("a.bmp").c_str()) || file.GetMethod() != CReplacementFile::rewriteInPlace)
            ::_exit(3);
        const Bytes half(original.size() / 2, 0x11);
        file.Write(half.data(), static_cast<UINT>(half.size()));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the killed writer never wrote";
    // Proves the child's write reached the file before the dialog's run starts.
    ASSERT_FALSE(IsOriginal("a.bmp")) << "the killed writer left the file as it was";

    m_script.Then(Choose({Path("a.bmp")}));
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        LoadPaletteThroughTheDialog(d);
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "1 file(s) successfully filtered, 0 error(s).");
        d.EndDialog(IDCANCEL);
    });
    // The restore is reported as the only entry of the last run's errors, while the summary still
    // counts no error.
    EXPECT_EQ(m_dlg.m_errors, std::vector<CString>{CString("restored " + Path("a.bmp") + " from an interrupted run")});
    EXPECT_TRUE(IsFiltered("a.bmp")) << "not restored, then filtered once";
    // The hard link shares the file's data, so the link too shows the file filtered once: it was
    // rewritten in place, not replaced.
    EXPECT_TRUE(IsFiltered("a-link.bmp"));
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    // Counts through an event filter on the widget, so the widget itself is left unchanged.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Adds one for each Paint event and returns false, so the widget still paints as usual.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A run of large files on its own thread: while it goes, the status line shows the file and
// how far into it the run is, and repaints; Browse and Select Palette are disabled and Filter!
// reads "Stop"; a second click at once is the second half of a double click and stops
// nothing. Each file is filtered exactly once.
TEST_F(Commands, ARunShowsItsProgressRepaintsAndASecondClickAtOnceStopsNothing)
{
    const BmpShape large{.width = 2000, .height = 2000};  // 12 MB each.
    const Bytes image = Original(large), filtered = Filtered(large, TestPalette());
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteBytes(Path(name), image);
    std::set<std::string> seen;
    int paintsDuringTheRun = 0;
    m_script.Then(Choose({Path("palette.act")}));
    m_script.Then(Choose({Path("a.bmp"), Path("b.bmp"), Path("c.bmp")}));
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        Click(d, IDC_BROWSE);
        // Built after Browse; only the paints after the second click are counted, through the
        // difference with paintsBefore.
        PaintCounter counter(Control(d, IDC_STATUS));
        ClickFilter(d);
        EXPECT_EQ(FilterButtonText(d), "Stop");
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_BROWSE)->IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_SELECT_PALETTE)->IsWindowEnabled());
        // Clicked at once after the start, within the double-click time, so it counts as the
        // second half of a double click.
        Click(d, IDC_FILTER);
        EXPECT_TRUE(IsRunning(d)) << "the second half of the double click stopped the run";
        const int paintsBefore = counter.paints;
        RunLoopUntil([&] {
            // Until the first progress message, the status line says what it said before.
            if (IsRunning(d) && ControlText(d, IDC_STATUS) != "Files Set!")
                seen.insert(ControlText(d, IDC_STATUS));
            return !IsRunning(d);
        });
        // Paints between the second click and the end of the run; the check is that the status
        // line repainted at least once while the run went on.
        paintsDuringTheRun = counter.paints - paintsBefore;
        EXPECT_EQ(ControlText(d, IDC_STATUS), "3 file(s) successfully filtered, 0 error(s).");
        EXPECT_EQ(FilterButtonText(d), "Filter!");
        for (const int id : {IDC_FILTER, IDC_BROWSE, IDC_SELECT_PALETTE})
            EXPECT_TRUE(d.GetDlgItem(id)->IsWindowEnabled()) << id << " works again after the run";
        d.EndDialog(IDCANCEL);
    });
    // Matches, for example, "Filtering 2 of 3: b.bmp (45%)": group 1 is the file's ordinal, 2 its
    // letter and 4 the optional percentage.
    const std::regex line(R"(Filtering ([123]) of 3: ([abc])\.bmp( \((\d+)%\))?)");
    bool partOfAFile = false;
    for (const std::string& status : seen) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(status, match, line)) << status;
        // The letter must fit the ordinal: for b, 'b' - 'a' = 1 = 2 - 1.
        EXPECT_EQ(match[2].str()[0] - 'a', std::stoi(match[1].str()) - 1) << status;
        if (match[3].matched) {
            EXPECT_LE(std::stoi(match[4].str()), 100) << status;
            // One percentage under 100 shows progress within a file, not only between files.
            partOfAFile = partOfAFile || std::stoi(match[4].str()) < 100;
        }
    }
    EXPECT_TRUE(partOfAFile) << "no status showed how far into a file the run was";
    EXPECT_GT(paintsDuringTheRun, 0) << "the status line never repainted during the run";
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        EXPECT_TRUE(ReadBytes(Path(name)) == filtered) << name << " is not filtered exactly once";
}

// Stop, pressed after the double-click time, ends the run after the file under way: the
// summary counts what was done, the later files are untouched, and the window stays.
TEST_F(Commands, StopEndsTheRunAfterTheFileUnderWayAndTheWindowStays)
{
    // A short double-click time, so that Stop may be pressed soon after the start: a quiet disk
    // puts these files in place, several to a group, in well under the usual half second.
    const int doubleClick = QApplication::doubleClickInterval();
    QApplication::setDoubleClickInterval(100);
    struct Restore {
        int interval;
        // Puts the old interval back when the test scope ends, even if an assertion ends the body
        // early.
        ~Restore() { QApplication::setDoubleClickInterval(interval); }
    } restore{doubleClick};
    const BmpShape large{.width = 2000, .height = 2000};
    const Bytes image = Original(large), filtered = Filtered(large, TestPalette());
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        // Forty files, f100 to f139, in the order chosen; the check below takes the first done of
        // them as filtered.
        files.push_back(Path("f" + std::to_string(100 + i) + ".bmp"));
        WriteBytes(files.back(), image);
    }
    m_script.Then(Choose({Path("palette.act")}));
    m_script.Then(Choose(files));
    std::string summary;
    m_script.Run(m_dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        Click(d, IDC_BROWSE);
        ClickFilter(d);
        // Waits the platform double-click time plus 50 ms, so the next click is a real Stop and
        // not the second half of a double click.
        QTest::qWait(static_cast<int>(GetDoubleClickTime()) + 50);
        ASSERT_TRUE(IsRunning(d)) << "the run ended before Stop could be pressed";
        Click(d, IDC_FILTER);
        // Once pressed, Stop disables the button until the run ends.
        EXPECT_FALSE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled()) << "a Stop once pressed cannot be pressed again";
        ASSERT_TRUE(RunLoopUntil([&] { return !IsRunning(d); }));
        summary = ControlText(d, IDC_STATUS);
        EXPECT_TRUE(AfxWidgetOf(d.GetSafeHwnd())->isVisible());
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        d.EndDialog(IDCANCEL);
    });
    std::smatch match;
    // The summary is matched whole, so it must report no error along with the count of files done.
    ASSERT_TRUE(std::regex_match(summary, match, std::regex(R"((\d+) file\(s\) successfully filtered, 0 error\(s\)\.)"))) << summary;
    const int done = std::stoi(match[1].str());
    EXPECT_GE(done, 1);
    EXPECT_LT(done, 40) << "Stop did not stop the run";
    // The first done files are filtered once and every later one is untouched, so no file is left
    // half done.
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(ReadBytes(files[i]) == (i < done ? filtered : image)) << files[i] << " of " << done << " done";
}

}  // namespace

// The test palette's colours in each form, as the dialog is given them.
std::vector<std::pair<std::string, Bytes>> TestPaletteForms()
{
    const std::vector<palettes::Colour> colours = {{225, 225, 225}, {15, 30, 30}, {0, 15, 225}, {90, 45, 150}};
    // The same four colours as an ACT with a count, a GIMP file with CRLF line ends, a JASC PAL, a
    // RIFF PAL and a HEX file; the HEX one is last.
    return {{"photoshop.act", palettes::Act772(colours, 4)}, {"p.gpl", palettes::Gimp(colours, "\r\n", true)},
            {"jasc.pal", palettes::Jasc(colours)}, {"riff.pal", palettes::Riff(colours)}, {"p.hex", palettes::Hex(colours)}};
}

// Select Palette offers the palette files first and all files after, takes each form, and
// refuses a broken one with where and why, keeping the palette in force.
TEST_F(Commands, SelectPaletteTakesEachFormAndRefusesABrokenOneWithWhereAndWhy)
{
    const std::vector<palettes::Colour> colours = {{225, 225, 225}, {15, 30, 30}, {0, 15, 225}, {90, 45, 150}};
    const auto forms = TestPaletteForms();
    for (const auto& [name, bytes] : forms) {
        WriteBytes(Path(name), bytes);
        m_script.Then([this, name = name](const CModalWindow& window) {
            ASSERT_EQ(window.kind, CModalWindow::FileDialog);
            auto* real = qobject_cast<QFileDialog*>(AfxWidgetOf(window.hWnd));
            ASSERT_NE(real, nullptr);
            // Both filters must be offered, palettes first and all files second.
            EXPECT_EQ(real->nameFilters(), (QStringList{"Palettes (*.act *.gpl *.pal *.hex)", "All files (*)"})) << real->nameFilters().join(u'|').toStdString();
            window.ChooseFiles({CString(Path(name).c_str())});
        });
    }
    WriteBytes(Path("broken.gpl"), palettes::Text("GIMP Palette\nName: p\nColumns: 2\n# two\n0 0 0 Black\n15 15 15\n1 2\n"));
    m_script.Then(Choose({Path("broken.gpl")}));
    m_script.ThenOk();
    m_script.Then(Choose({Path("a.bmp")}));
    int loaded = 0;
    m_script.Run(m_dlg, [&](CDialog& d) {
        for (const auto& [name, bytes] : forms) {
            Click(d, IDC_SELECT_PALETTE);
            ASSERT_NE(m_dlg.m_pPalette, nullptr) << name;
            // Every form must load to the same table of the four colours, with the count as 4.
            EXPECT_EQ(Bytes(m_dlg.m_pPalette->bytes, m_dlg.m_pPalette->bytes + kPaletteFileSize), palettes::Table(colours)) << name;
            EXPECT_EQ(m_dlg.m_pPalette->count, 4) << name;
            EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled()) << name;
            ++loaded;
        }
        const Palette* kept = m_dlg.m_pPalette.get();
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_EQ(m_dlg.m_pPalette.get(), kept);
        // The last form loaded was HEX, so the palette kept after the refusal still reports the
        // Hex format.
        EXPECT_EQ(m_dlg.m_pPalette->format, PaletteFormat::Hex);
        Click(d, IDC_BROWSE);
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "1 file(s) successfully filtered, 0 error(s).");
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(loaded, 5);
    // Five form dialogs, the broken file's dialog, its error box and the Browse dialog: eight
    // windows in all.
    ASSERT_EQ(m_script.Seen().size(), forms.size() + 3);
    // The error box comes right after the broken file's dialog, at index 5 + 1 = 6.
    const ModalRecord& box = m_script.Seen()[forms.size() + 1];
    EXPECT_EQ(box.text, Path("broken.gpl") + ": line 7: not three numbers from 0 to 255");
    EXPECT_EQ(box.caption, "Tavrel");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    // The palette's padding takes no pixel, so the file is as the zero-padded ACT table makes it.
    EXPECT_TRUE(IsFiltered("a.bmp"));
}

// A palette given at the start or dropped is known by its content, whatever its name says.
TEST_F(Commands, PalettesGivenAtStartOrDroppedAreKnownByTheirContent)
{
    const auto forms = TestPaletteForms();
    for (const auto& [name, bytes] : forms)
        WriteBytes(Path(name), bytes);
    WriteBytes(Path("colours"), forms.back().second);  // HEX, with no extension.
    WriteBytes(Path("notes.txt"), Bytes{1, 2, 3});
    // The extensionless HEX file is given at the start and must still be taken as a palette.
    m_dlg.SetStartupFiles({Path("a.bmp"), Path("colours")});
    std::vector<std::string> boxes;
    m_script.Then([&](const CModalWindow& box) {
        ASSERT_EQ(box.kind, CModalWindow::MessageBox);
        boxes.push_back(box.text.str());
        box.End(IDOK);
    });
    m_script.Run(m_dlg, [&](CDialog& d) {
        ASSERT_NE(m_dlg.m_pPalette, nullptr);
        EXPECT_EQ(m_dlg.m_pPalette->format, PaletteFormat::Hex);
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        const PaletteFormat expected[] = {PaletteFormat::ActWithCount, PaletteFormat::Gimp, PaletteFormat::JascPal,
                                          PaletteFormat::RiffPal, PaletteFormat::Hex};
        for (size_t k = 0; k < forms.size(); ++k) {
            // Each drop takes the next form along the list, starting after HEX, which is already
            // in force, so every drop changes the format; k = 4 wraps round to the ACT file.
            ASSERT_TRUE(DropFiles(d, {Path(forms[(k + 1) % forms.size()].first)})) << forms[k].first;
            EXPECT_EQ(m_dlg.m_pPalette->format, expected[(k + 1) % forms.size()]) << forms[k].first;
        }
        // The window takes the drop, and the refusal shows as the single message box checked after
        // Run.
        ASSERT_TRUE(DropFiles(d, {Path("notes.txt")}));
        ASSERT_TRUE(FilterAndWait(d));
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(boxes, std::vector<std::string>{Path("notes.txt") + ": neither a BMP image nor a palette"});
    EXPECT_TRUE(IsFiltered("a.bmp"));
}
