// Pictures of the real dialog for the README, made on Qt's offscreen platform:
// dialog.png right after start, about.png the About box, after-run.png once three files
// have been filtered with a palette, during-run.png while three large files are filtered, and
// errors.png the Errors of the Last Run list after a run in which two files failed. The run's
// picture is taken part way into a large file, with Stop in Filter!'s place.

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <filesystem>

#include "AfxQt.h"
#include "AfxWin.h"
#include "TavrelDlg.h"
#include "FilterDriver.h"
#include "TestFiles.h"
#include "resource.h"

namespace {

bool Save(QWidget* window, const QString& path)
{
    const bool saved = window->grab().save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", path.toUtf8().constData());
    return saved;
}

void Click(CDialog& dialog, int id)
{
    QTest::mouseClick(qobject_cast<QPushButton*>(AfxWidgetOf(dialog.GetDlgItem(id)->GetSafeHwnd())), Qt::LeftButton);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Absolute, since choosing files makes their folder the current one.
    const QString folder = QDir(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("docs")).absolutePath();
    QDir().mkpath(folder);

    TempDir files;
    std::vector<CString> images;
    for (const char* name : {"sunset.bmp", "harbour.bmp", "meadow.bmp"}) {
        WriteBytes(files.path(name), MakeBmp(BmpShape{64, 48}));
        images.push_back(CString(files.path(name)));
    }
    WriteBytes(files.path("sixteen.act"), MakePalette({{0, 0, 0}, {225, 225, 225}, {210, 45, 30}, {30, 90, 165}}));
    std::vector<CString> large;
    for (const char* name : {"scan-001.bmp", "scan-002.bmp", "scan-003.bmp"}) {
        WriteBytes(files.path(name), MakeBmp(BmpShape{3000, 3000}));
        large.push_back(CString(files.path(name)));
    }
    std::vector<CString> failing = images;
    failing.push_back(CString(files.path("missing.bmp")));
    failing.push_back(CString(files.path("locked.bmp")));
    WriteBytes(files.path("missing.bmp"), MakeBmp(BmpShape{8, 8}));
    WriteBytes(files.path("locked.bmp"), MakeBmp(BmpShape{8, 8}));

    bool ok = true;
    CTavrelDlg dlg;
    std::vector<std::function<void(const CModalWindow&)>> answers = {
        [&](const CModalWindow& about) {
            ok = Save(AfxWidgetOf(about.hWnd), folder + "/about.png") && ok;
            about.End(IDOK);
        },
        [&](const CModalWindow& browse) { browse.ChooseFiles(images); },
        [&](const CModalWindow& palette) { palette.ChooseFiles({CString(files.path("sixteen.act"))}); },
        [&](const CModalWindow& browse) { browse.ChooseFiles(large); },
        [&](const CModalWindow& browse) { browse.ChooseFiles(failing); },
        [&](const CModalWindow& errors) {
            ok = Save(AfxWidgetOf(errors.hWnd), folder + "/errors.png") && ok;
            errors.End(IDOK);
        },
    };
    size_t next = 0;
    AfxSetModalResponder([&](const CModalWindow& window) {
        if (window.dialog != &dlg) {
            if (next < answers.size())
                answers[next++](window);
            else
                window.End(IDCANCEL);
            return;
        }
        ok = Save(AfxWidgetOf(window.hWnd), folder + "/dialog.png") && ok;
        dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
        Click(dlg, IDC_BROWSE);
        Click(dlg, IDC_SELECT_PALETTE);
        ok = FilterAndWait(dlg) && ok;
        ok = Save(AfxWidgetOf(window.hWnd), folder + "/after-run.png") && ok;

        // Part way into a large file, with Stop in Filter!'s place.
        Click(dlg, IDC_BROWSE);
        ClickFilter(dlg);
        const bool during = RunLoopUntil([&] {
            CString status;
            dlg.GetDlgItem(IDC_STATUS)->GetWindowText(status);
            return status.str().find("%)") != std::string::npos;
        });
        ok = during && Save(AfxWidgetOf(window.hWnd), folder + "/during-run.png") && ok;
        ok = RunLoopUntil([&] { return !IsRunning(dlg); }) && ok;

        Click(dlg, IDC_BROWSE);
        std::filesystem::remove(files.path("missing.bmp"));
        ::chmod(files.path("locked.bmp").c_str(), 0444);
        ok = FilterAndWait(dlg) && ok;
        dlg.SendMessage(WM_SYSCOMMAND, IDM_ERRORS);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    return ok ? 0 : 1;
}
