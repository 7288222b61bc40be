// Names as the system gives them, from every way into the dialog, and what the dialog says of
// names it cannot take: a name that is not UTF-8 is the file it names, never its look-alike;
// names are shown escaped; refusals of files from outside come in one box, in the run's words.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>

#include <filesystem>

#include "DialogDriver.h"
#include "FilterDriver.h"
#include "TavrelDlg.h"
#include "TestFiles.h"

namespace {

struct TestDlg : CTavrelDlg {
    using CTavrelDlg::m_errors;
    using CTavrelDlg::m_pFileDialog;
};

Bytes TestPalette()
{
    return MakePalette({{225, 225, 225}, {15, 30, 30}, {0, 15, 225}, {90, 45, 150}});
}

const BmpShape kShape{6, 4};

Bytes Original()
{
    return MakeBmp(kShape, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 * row), 255, static_cast<std::uint8_t>(30 * column)};
    });
}

// "caf\xE9.bmp" is Latin-1, not UTF-8; "caf\xEF\xBF\xBD.bmp" is what a QString makes of it.
const std::string kLatin1 = "caf\xE9.bmp";
const std::string kLookAlike = "caf\xEF\xBF\xBD.bmp";

// The selection of the dialog's Browse, one full path at a time.
std::vector<std::string> Selection(TestDlg& dlg)
{
    std::vector<std::string> paths;
    if (!dlg.m_pFileDialog)
        return paths;
    POSITION pos = dlg.m_pFileDialog->GetStartPosition();
    while (pos)
        paths.push_back(dlg.m_pFileDialog->GetNextPathName(pos).str());
    return paths;
}

// The percent-escaped URI list a file manager puts in a drop: each byte of a name that is not
// plain ASCII as %XX.
QByteArray UriList(const std::vector<std::string>& paths)
{
    QByteArray list;
    for (const std::string& path : paths) {
        list += "file://";
        for (const unsigned char c : path) {
            if (std::isalnum(c) || std::strchr("/-._~", c)) {
                list += static_cast<char>(c);
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                list += escaped;
            }
        }
        list += "\r\n";
    }
    return list;
}

bool DropUriList(CDialog& d, const QByteArray& list)
{
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), list);
    QWidget* window = AfxWidgetOf(d.GetSafeHwnd());
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// Two look-alike names in one folder, each way into the dialog names the Latin-1 one: that
// one is chosen and filtered, its look-alike stays as it was, and the dialog shows the name as
// the command line prints it.
TEST(ForeignNames, ANameThatIsNotUtf8IsTheFileItNamesFromEachWayIn)
{
    enum class Way { AtStart, Drop, FileDialogTyped };
    const struct {
        Way way;
        const char* what;
    } ways[] = {
        {Way::AtStart, "given at the start"},
        {Way::Drop, "dropped"},
        {Way::FileDialogTyped, "typed in the real file dialog as the dialog shows it"},
    };
    for (const auto& c : ways) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.path("palette.act"), TestPalette());
        WriteBytes(dir.path(kLatin1), Original());
        WriteBytes(dir.path(kLookAlike), Original());
        const Bytes filtered = FilteredBmp(Original(), kShape, TestPalette());
        TestDlg dlg;
        ModalScript script;
        if (c.way == Way::AtStart)
            dlg.SetStartupFiles({dir.path(kLatin1), dir.path("palette.act")});
        std::vector<std::string> chosen;
        std::string progress;
        script.Run(dlg, [&](CDialog& d) {
            if (c.way == Way::Drop) {
                ASSERT_TRUE(DropUriList(d, UriList({dir.path(kLatin1), dir.path("palette.act")})));
            } else if (c.way == Way::FileDialogTyped) {
                script.Then([&](const CModalWindow& window) {
                    auto* dialog = qobject_cast<QFileDialog*>(AfxWidgetOf(window.hWnd));
                    ASSERT_NE(dialog, nullptr);
                    dialog->setDirectory(QString::fromStdString(dir.str()));
                    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                    ASSERT_NE(name, nullptr);
                    name->clear();
                    QTest::keyClicks(name, "caf\\xE9.bmp");
                    QTest::keyClick(name, Qt::Key_Return);
                });
                Click(d, IDC_BROWSE);
                ASSERT_TRUE(DropUriList(d, UriList({dir.path("palette.act")})));
            }
            EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!");
            chosen = Selection(dlg);
            ASSERT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled()) << "no palette";
            ClickFilter(d);
            RunLoopUntil([&] {
                if (const std::string now = ControlText(d, IDC_STATUS); now.rfind("Filtering", 0) == 0)
                    progress = now;
                return !IsRunning(d);
            });
            EXPECT_EQ(ControlText(d, IDC_STATUS), "1 file(s) successfully filtered, 0 error(s).");
            d.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(chosen, std::vector<std::string>{dir.path(kLatin1)});
        EXPECT_EQ(ReadBytes(dir.path(kLatin1)), filtered) << "the named file was not filtered";
        EXPECT_EQ(ReadBytes(dir.path(kLookAlike)), Original()) << "its look-alike was filtered";
        // The progress line may come and go between two looks at it; when seen, it is escaped.
        if (!progress.empty()) {
            EXPECT_EQ(progress, "Filtering 1 of 1: caf\\xE9.bmp");
        }
    }
}

// A run's errors name a file as the command line prints it: a byte that is not UTF-8 as \xE9,
// a control character escaped, so that two names never look alike in the list.
TEST(ForeignNames, TheErrorsOfARunShowNamesEscaped)
{
    TempDir dir;
    WriteBytes(dir.path("palette.act"), TestPalette());
    const std::string control = "new\nline.bmp";
    for (const std::string& name : {kLatin1, control})
        WriteBytes(dir.path(name), Bytes{'B', 'M', 1, 2, 3});
    TestDlg dlg;
    ModalScript script;
    dlg.SetStartupFiles({dir.path(kLatin1), dir.path(control), dir.path("palette.act")});
    script.Run(dlg, [&](CDialog& d) {
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "0 file(s) successfully filtered, 2 error(s).");
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.m_errors, (std::vector<CString>{CString(dir.str() + "/caf\\xE9.bmp: too short for its dimensions"),
                                                  CString(dir.str() + "/new\\nline.bmp: too short for its dimensions")}));
}

// What the framework reports of a name that is not UTF-8, such as a palette that is not
// found, shows the byte as it is too, not as U+FFFD.
TEST(ForeignNames, TheFrameworksBoxesShowABytePlainly)
{
    TempDir dir;
    TestDlg dlg;
    ModalScript script;
    std::string shown;
    script.Then([&](const CModalWindow& window) {
        ASSERT_EQ(window.kind, CModalWindow::FileDialog);
        window.ChooseFiles({CString(dir.path("caf\xE9.act"))});
    });
    script.Then([&](const CModalWindow& window) {
        auto* box = qobject_cast<QMessageBox*>(AfxWidgetOf(window.hWnd));
        ASSERT_NE(box, nullptr);
        shown = box->text().toStdString();
        window.End(IDOK);
    });
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(shown, dir.path("caf\\xE9.act") + " was not found.");
}

// Thirty missing files handed over at once give one box, which names the first ten and counts
// the rest, each in the run's words; the files that can be chosen are chosen all the same.
TEST(ForeignNames, ManyRefusedFilesGiveOneBoxThatNamesTenAndCountsTheRest)
{
    TempDir dir;
    WriteBytes(dir.path("a.bmp"), Original());
    std::vector<CString> files;
    std::string expected;
    for (int i = 0; i < 30; ++i) {
        const std::string missing = dir.path("missing-" + std::to_string(i) + ".bmp");
        files.emplace_back(missing);
        if (i < 10)
            expected += (i ? "\n" : "") + missing + ": no such file";
    }
    files.emplace_back(dir.path("a.bmp"));
    expected += "\nand 20 more";
    TestDlg dlg;
    ModalScript script;
    dlg.SetStartupFiles(files);
    script.ThenOk();
    std::vector<std::string> chosen;
    script.Run(dlg, [&](CDialog& d) {
        chosen = Selection(dlg);
        d.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(script.Seen().size(), 1u) << "one box for all the refusals";
    EXPECT_EQ(script.Seen()[0].kind, CModalWindow::MessageBox);
    EXPECT_EQ(script.Seen()[0].text, expected);
    EXPECT_EQ(chosen, std::vector<std::string>{dir.path("a.bmp")});
}

// A FIFO, a device and a link to one, as an image or as a palette, are "not a regular file",
// as the command line calls them, and are refused without being waited on; a name far beyond
// what the system opens is refused too, and shown cut short.
TEST(ForeignNames, WhatIsNotARegularFileIsToldSoAndALongNameIsCutShort)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.path("fifo.bmp").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.path("fifo.act").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path("zero.bmp"));
    std::filesystem::create_symlink("/dev/zero", dir.path("zero.act"));
    std::filesystem::create_symlink(dir.path("fifo.bmp"), dir.path("to-fifo.bmp"));
    const std::string longName = dir.path(std::string(1 << 20, 'n') + ".bmp");
    const std::string longPalette = dir.path(std::string(1 << 20, 'p') + ".act");
    const struct {
        std::vector<CString> files;
        std::string box;
    } cases[] = {
        {{dir.path("fifo.bmp"), dir.path("zero.bmp"), dir.path("to-fifo.bmp")},
         dir.path("fifo.bmp") + ": not a regular file\n" + dir.path("zero.bmp") + ": not a regular file\n" + dir.path("to-fifo.bmp") +
             ": not a regular file"},
        {{dir.path("fifo.act")}, dir.path("fifo.act") + ": not a regular file"},
        {{dir.path("zero.act")}, dir.path("zero.act") + ": not a regular file"},
        {{longName}, longName.substr(0, 300) + "...: name longer than 259 bytes"},
        {{longPalette}, longPalette.substr(0, 300) + "...: name longer than 259 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.substr(0, 200));
        TestDlg dlg;
        ModalScript script;
        dlg.SetStartupFiles(c.files);
        script.ThenOk();
        script.Run(dlg, [&](CDialog& d) {
            EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.");
            EXPECT_FALSE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
            d.EndDialog(IDCANCEL);
        });
        ASSERT_EQ(script.Seen().size(), 1u);
        EXPECT_EQ(script.Seen()[0].text, c.box);
    }
}

}  // namespace
