/*
 * Tests CFileDialog's Win32-shaped state and how it maps onto a Qt file dialog. The constructor
 * and the GetStartPosition / GetNextPathName walk are checked with no window at all, by pointing
 * m_ofn.lpstrFile at a buffer laid out the way a Win32 open dialog leaves it. RunWith shows the
 * dialog for real and hands the single modal window to the test's answer, which picks files or
 * cancels. The test then reads back the buffer, lpstrFileTitle and the working directory. The last
 * test inspects the QFileDialog itself: the mode and filter the flags select, and that a second
 * run reopens at the earlier selection.
 */
#include <unistd.h>

#include <QFileDialog>

#include <cstring>

#include "DialogDriver.h"
#include "TestFiles.h"

namespace {

std::string Buffer(const char* chars, size_t size)
{
    // Takes exactly size chars, embedded NULs included, where a C-string compare would stop at the
    // first NUL.
    return std::string(chars, size);
}

std::vector<std::string> AllPaths(const CFileDialog& dialog)
{
    std::vector<std::string> paths;
    // Walks positions until GetNextPathName leaves pos null, collecting each path in order.
    POSITION pos = dialog.GetStartPosition();
    while (pos)
        paths.push_back(dialog.GetNextPathName(pos).str());
    return paths;
}

// Runs the dialog with one answer; the answer sees the real QFileDialog.
INT_PTR RunWith(CFileDialog& dialog, std::function<void(const CModalWindow&)> answer)
{
    TestApplication();
    // Every modal window opened during DoModal comes here. It must be this file dialog, and the
    // responder is cleared afterwards so later tests do not inherit it.
    AfxSetModalResponder([&](const CModalWindow& window) {
        EXPECT_EQ(window.kind, CModalWindow::FileDialog);
        EXPECT_EQ(window.fileDialog, &dialog);
        answer(window);
    });
    const INT_PTR result = dialog.DoModal();
    AfxSetModalResponder(nullptr);
    return result;
}

TEST(FileDialog, ConstructorAddsExplorerAndHookAndConvertsTheFilter)
{
    // The given flags are kept and OFN_EXPLORER and OFN_ENABLEHOOK are added to them. Each '|' of
    // the filter becomes a NUL, so the stored filter ends in NULs instead of bars.
    CFileDialog dialog(TRUE, nullptr, nullptr, 0x1204, "BMP Image (BMP)|*.BMP||");
    EXPECT_EQ(dialog.m_ofn.Flags, 0x1204u | OFN_EXPLORER | OFN_ENABLEHOOK);
    ASSERT_NE(dialog.m_ofn.lpstrFilter, nullptr);
    EXPECT_EQ(Buffer(dialog.m_ofn.lpstrFilter, 24), std::string("BMP Image (BMP)\0*.BMP\0\0", 24));
    ASSERT_NE(dialog.m_ofn.lpstrFile, nullptr);
    // The constructor gives the dialog a nonzero-size file buffer of its own, which holds an empty
    // string until something is chosen.
    EXPECT_GT(dialog.m_ofn.nMaxFile, 0u);
    EXPECT_STREQ(dialog.m_ofn.lpstrFile, "");
    EXPECT_EQ(CFileDialog(TRUE, nullptr, nullptr, 0).m_ofn.Flags, OFN_EXPLORER | OFN_ENABLEHOOK);
}

// The three readings of the buffer, and where the position goes.
TEST(FileDialog, GetNextPathNameReadsEveryShapeOfBuffer)
{
    struct Case {
        const char* name;
        std::string buffer;
        std::vector<std::string> paths;
    };
    // With multiple selection, a first string followed by more strings is a folder and then names,
    // joined with '/'. A lone string is the whole path. The root folder "/" is joined without
    // doubling the slash, giving "/a.bmp". An empty buffer gives one empty path.
    const Case cases[] = {
        {"one file", std::string("/tmp/x/a.bmp\0\0", 14), {"/tmp/x/a.bmp"}},
        {"several", std::string("/tmp/x\0a.bmp\0b c.bmp\0\0", 23), {"/tmp/x/a.bmp", "/tmp/x/b c.bmp"}},
        {"empty", std::string(), {""}},
        {"in the root folder", std::string("/\0a.bmp\0b.bmp\0\0", 16), {"/a.bmp", "/b.bmp"}},
        {"folder left alone", std::string("/tmp/x\0\0", 8), {"/tmp/x"}},
    };
    for (const Case& c : cases) {
        CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT);
        // Zero-filled, so whatever a case copies in ends in NULs.
        char buffer[64] = {};
        std::memcpy(buffer, c.buffer.data(), c.buffer.size());
        dialog.m_ofn.lpstrFile = buffer;
        dialog.m_ofn.nMaxFile = sizeof(buffer);
        EXPECT_EQ(AllPaths(dialog), c.paths) << c.name;
    }
    // Without multiple selection the first string is the whole path, whatever follows.
    CFileDialog single(TRUE);
    // The literal's embedded NUL makes the buffer "/tmp/x", a NUL, then "a.bmp". Without
    // OFN_ALLOWMULTISELECT only the first string is read.
    char buffer[32] = "/tmp/x\0a.bmp";
    single.m_ofn.lpstrFile = buffer;
    single.m_ofn.nMaxFile = sizeof(buffer);
    EXPECT_EQ(AllPaths(single), std::vector<std::string>{"/tmp/x"});
}

// The selection in its NUL-separated form, the title, and the cases that write
// nothing: cancelled, too long for the buffer, or a missing file where one must exist.
TEST(FileDialog, WritesTheSelectionOnlyWhenItIsChosenAndFits)
{
    TempDir dir;
    for (const char* name : {"a.bmp", "b.bmp"})
        WriteBytes(dir.path(name), Bytes{1});
    // Written into the buffer before each run, so a case that must write nothing can be told from
    // one that writes.
    const std::string before("/old/one.bmp\0\0", 14);
    struct Case {
        const char* name;
        DWORD flags;
        DWORD size;
        std::vector<std::string> chosen;  // Empty: cancelled.
        INT_PTR result;
        std::string buffer;  // What the buffer starts with afterwards.
    };
    const std::string folder = dir.str();
    // The expected layouts: one full path followed by two NULs, or the folder and then each name,
    // each ending in a NUL, with a second NUL closing the list.
    const std::string one = folder + "/a.bmp" + '\0' + '\0';
    const std::string two = folder + '\0' + "a.bmp" + '\0' + "b.bmp" + '\0' + '\0';
    // "exactly fits" gives nMaxFile as two.size(), which counts both final NULs. One char fewer
    // gives IDCANCEL and leaves the buffer as it was. OFN_FILEMUSTEXIST rejects new.bmp, which was
    // never written, while with no flags new.act is accepted.
    const Case cases[] = {
        {"one file", OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, 2048, {dir.path("a.bmp")}, IDOK, one},
        {"two files", OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, 2048, {dir.path("a.bmp"), dir.path("b.bmp")}, IDOK, two},
        {"exactly fits", OFN_ALLOWMULTISELECT, static_cast<DWORD>(two.size()), {dir.path("a.bmp"), dir.path("b.bmp")}, IDOK, two},
        {"one too long", OFN_ALLOWMULTISELECT, static_cast<DWORD>(two.size() - 1), {dir.path("a.bmp"), dir.path("b.bmp")}, IDCANCEL, before},
        {"cancelled", OFN_ALLOWMULTISELECT, 2048, {}, IDCANCEL, before},
        {"missing file must exist", OFN_FILEMUSTEXIST, 2048, {dir.path("new.bmp")}, IDCANCEL, before},
        {"new name accepted", 0, 2048, {dir.path("new.act")}, IDOK, dir.path("new.act") + '\0' + '\0'},
    };
    for (const Case& c : cases) {
        CFileDialog dialog(TRUE, nullptr, nullptr, c.flags);
        std::vector<char> buffer(2048, '\0');
        std::memcpy(buffer.data(), before.data(), before.size());
        dialog.m_ofn.lpstrFile = buffer.data();
        // nMaxFile, not the 2048-char vector, is the limit the dialog is held to.
        dialog.m_ofn.nMaxFile = c.size;
        const INT_PTR result = RunWith(dialog, [&](const CModalWindow& window) {
            if (c.chosen.empty())
                window.End(IDCANCEL);
            else
                window.ChooseFiles(std::vector<CString>(c.chosen.begin(), c.chosen.end()));
        });
        EXPECT_EQ(result, c.result) << c.name;
        // Compares only as many chars as the expected value holds; what lies beyond them is not
        // checked.
        EXPECT_EQ(Buffer(buffer.data(), c.buffer.size()), c.buffer) << c.name;
        if (c.result == IDOK) {
            // lpstrFileTitle holds the first chosen file's name without its folder.
            EXPECT_STREQ(dialog.m_ofn.lpstrFileTitle, std::filesystem::path(c.chosen.front()).filename().c_str()) << c.name;
            char cwd[4096];
            EXPECT_EQ(std::string(getcwd(cwd, sizeof(cwd))), folder) << c.name << ": the chosen folder becomes current";
        }
    }
}

// Qt's own dialog, in the mode the flags ask for, opening where the last selection was.
TEST(FileDialog, RealDialogFollowsTheFlagsAndReopensAtTheSelection)
{
    TempDir dir;
    WriteBytes(dir.path("a.bmp"), Bytes{1});
    struct Case {
        DWORD flags;
        QFileDialog::FileMode mode;
    };
    // Multiple selection with must-exist gives ExistingFiles, must-exist alone gives ExistingFile,
    // and neither flag gives AnyFile.
    for (const Case& c : {Case{OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, QFileDialog::ExistingFiles},
                          Case{OFN_FILEMUSTEXIST, QFileDialog::ExistingFile}, Case{0, QFileDialog::AnyFile}}) {
        CFileDialog dialog(TRUE, nullptr, nullptr, c.flags, "ACT Palette (ACT)|*.ACT||");
        RunWith(dialog, [&](const CModalWindow& window) {
            auto* real = qobject_cast<QFileDialog*>(AfxWidgetOf(window.hWnd));
            ASSERT_NE(real, nullptr);
            EXPECT_TRUE(real->testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(real->fileMode(), c.mode);
            EXPECT_EQ(real->acceptMode(), QFileDialog::AcceptOpen);
            // The Win32 "description|pattern" pair becomes Qt's "description (pattern)".
            EXPECT_EQ(real->nameFilters(), QStringList{"ACT Palette (ACT) (*.ACT)"});
            window.ChooseFiles({CString(dir.path("a.bmp"))});
        });
        // The same CFileDialog is run a second time; it must open in the folder of the file chosen
        // in the first run, with that file selected.
        RunWith(dialog, [&](const CModalWindow& window) {
            auto* real = qobject_cast<QFileDialog*>(AfxWidgetOf(window.hWnd));
            ASSERT_NE(real, nullptr);
            EXPECT_EQ(real->directory().absolutePath().toStdString(), dir.str());
            EXPECT_EQ(real->selectedFiles(), QStringList{QString::fromStdString(dir.path("a.bmp"))});
            window.End(IDCANCEL);
        });
    }

    // A new name typed into the dialog that needs no existing file is taken as it is.
    CFileDialog palette(TRUE, nullptr, nullptr, 0, "ACT Palette (ACT)|*.ACT||");
    const INT_PTR result = RunWith(palette, [&](const CModalWindow& window) {
        auto* real = qobject_cast<QFileDialog*>(AfxWidgetOf(window.hWnd));
        ASSERT_NE(real, nullptr);
        real->setDirectory(QString::fromStdString(dir.str()));
        // The name field of Qt's own dialog, found by its object name, so the test can type into
        // it as a user would.
        auto* name = real->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->clear();
        QTest::keyClicks(name, "fresh.act");
        QTest::keyClick(name, Qt::Key_Return);
    });
    EXPECT_EQ(result, IDOK);
    // The typed name is joined to the folder set above, although no such file was ever created.
    EXPECT_EQ(palette.GetPathName().str(), dir.path("fresh.act"));
}

}  // namespace
