// Pictures of the real dialog for the README, made on Qt's offscreen platform:
// dialog.png right after start, about.png the About box, and after-run.png once three
// files have been filtered with a palette.

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <cstdio>

#include "AfxWin.h"
#include "TavrelDlg.h"
#include "TestFiles.h"
#include "resource.h"

namespace {

bool Save(QWidget* window, const QString& path)
{
    // Renders the window as painted, saves it, and reports the result on stderr either way.
    const bool saved = window->grab().save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", path.toUtf8().constData());
    return saved;
}

void Click(CDialog& dialog, int id)
{
    // The button's handle is its Qt widget, so a real mouse click goes through Qt.
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog.GetDlgItem(id)->GetSafeHwnd()), Qt::LeftButton);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Stops the application from quitting when the About box, its only other window, closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // Absolute, since choosing files makes their folder the current one.
    const QString folder = QDir(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("docs")).absolutePath();
    QDir().mkpath(folder);

    TempDir files;
    std::vector<CString> images;
    // Three 64 × 48 images are made in a temporary folder and chosen through Browse.
    for (const char* name : {"sunset.bmp", "harbour.bmp", "meadow.bmp"}) {
        WriteBytes(files.path(name), MakeBmp(BmpShape{64, 48}));
        images.push_back(CString(files.path(name)));
    }
    WriteBytes(files.path("sixteen.act"), MakePalette({{0, 0, 0}, {225, 225, 225}, {210, 45, 30}, {30, 90, 165}}));

    bool ok = true;
    CTavrelDlg dlg;
    // Non-main windows are answered in order: the About box, then Browse, then Select Palette. Any
    // window after these is cancelled.
    std::vector<std::function<void(const CModalWindow&)>> answers = {
        [&](const CModalWindow& about) {
            ok = Save(about.widget, folder + "/about.png") && ok;
            about.End(IDOK);
        },
        [&](const CModalWindow& browse) { browse.ChooseFiles(images); },
        [&](const CModalWindow& palette) { palette.ChooseFiles({CString(files.path("sixteen.act"))}); },
    };
    size_t next = 0;
    AfxSetModalResponder([&](const CModalWindow& window) {
        // Every modal window except the main dialog takes the next answer from the list.
        if (window.dialog != &dlg) {
            if (next < answers.size())
                answers[next++](window);
            else
                window.End(IDCANCEL);
            return;
        }
        // The main dialog has just appeared; it is captured before anything is clicked.
        ok = Save(window.widget, folder + "/dialog.png") && ok;
        // Opens the About box, which the first answer saves and closes.
        dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
        Click(dlg, IDC_BROWSE);
        Click(dlg, IDC_SELECT_PALETTE);
        Click(dlg, IDC_FILTER);
        ok = Save(window.widget, folder + "/after-run.png") && ok;
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    // Exits with 1 if any of the three pictures could not be written.
    return ok ? 0 : 1;
}
