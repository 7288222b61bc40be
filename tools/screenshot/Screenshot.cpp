// Pictures of the real dialog for the README, made on Qt's offscreen platform:
// dialog.png right after start, about.png the About box, after-run.png once three files
// have been filtered with a palette, preview.png the Preview window of the first of them before
// that run, during-run.png while three large files are filtered, and
// errors.png the Errors of the Last Run list after a run in which two files failed, then
// undo.png Undo Last Run's question about that run and after-undo.png the dialog once it is
// undone. The run's
// picture is taken part way into a large file, with Stop in Filter!'s place. With
// "--files FOLDER" it only writes the files it shows into FOLDER, for the pictures of Tavrel.exe
// under Wine.

#include <sys/stat.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AfxQt.h"
#include "AfxWin.h"
#include "TavrelDlg.h"
#include "FilterDriver.h"
#include "PreviewDlg.h"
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

// A harbour at sunset: a sky of colours the palette lacks, a sun and a sea it holds, and
// white waves.
std::array<std::uint8_t, 3> Sunset(std::uint32_t row, std::uint32_t column)
{
    constexpr int kHeight = 140;
    const int y = kHeight - 1 - static_cast<int>(row), x = static_cast<int>(column);
    const auto bgr = [](int r, int g, int b) {
        return std::array<std::uint8_t, 3>{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)};
    };
    if (y < 84) {
        if ((x - 140) * (x - 140) + (y - 48) * (y - 48) < 22 * 22)
            return bgr(240, 60, 40);
        return bgr(255 - y * 150 / 84, 140 - y * 80 / 84, 60 + y * 100 / 84);
    }
    if ((y - 84) % 9 == 4 && (x + y * 3) % 40 < 22)
        return bgr(255, 255, 255);
    return bgr(40, 110, 195);
}

// The desktop's look the pictures are taken in: as it is, "dark" (a dark theme), or "200" (200%
// scaling); the pictures' names end in "-dark" or "-200" for those.
QString Look(int argc, char** argv)
{
    return argc > 2 ? QString::fromUtf8(argv[2]) : QString();
}

void DarkTheme()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Button, QColor(0x3C, 0x3C, 0x3C));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0x7A, 0xD6));
    QApplication::setPalette(dark);
}

// What the pictures' names end in.
QString g_suffix;

// The pictures the dialog is shown with, and the palette, in folder; the Windows pictures are
// taken of Tavrel.exe with the same files.
std::vector<CString> WriteSampleFiles(const TempDir& files)
{
    std::vector<CString> images;
    WriteBytes(files.path("sunset.bmp"), MakeBmp(BmpShape{200, 140}, Sunset));
    images.push_back(CString(files.path("sunset.bmp")));
    for (const char* name : {"harbour.bmp", "meadow.bmp"}) {
        WriteBytes(files.path(name), MakeBmp(BmpShape{64, 48}));
        images.push_back(CString(files.path(name)));
    }
    std::vector<std::array<std::uint8_t, 3>> entries{{0, 0, 0}, {225, 225, 225}, {210, 45, 30}, {30, 90, 165}, {0, 90, 45},
                                                     {165, 135, 60}, {90, 45, 105}};
    entries.resize(16, {0, 0, 0});
    WriteBytes(files.path("sixteen.act"), MakePalette(entries));
    return images;
}

}  // namespace

int main(int argc, char** argv)
{
    // "--files FOLDER" writes the sample files into FOLDER, which must exist, and shows nothing.
    if (argc == 3 && std::string(argv[1]) == "--files") {
        TempDir files;
        WriteSampleFiles(files);
        for (const char* name : {"sunset.bmp", "harbour.bmp", "meadow.bmp", "sixteen.act"})
            std::filesystem::copy_file(files.path(name), std::filesystem::path(argv[2]) / name,
                                       std::filesystem::copy_options::overwrite_existing);
        return 0;
    }
    const QString look = Look(argc, argv);
    if (look == QStringLiteral("200"))
        qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (look == QStringLiteral("dark"))
        DarkTheme();
    g_suffix = look.isEmpty() ? QString() : QStringLiteral("-") + look;
    // Absolute, since choosing files makes their folder the current one.
    const QString folder = QDir(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("docs")).absolutePath();
    QDir().mkpath(folder);

    TempDir files;
    // The runs shown keep their originals, which belong with the sample files, not in the
    // user's own backup folder.
    ::setenv("XDG_CACHE_HOME", files.path("cache").c_str(), 1);
    const std::vector<CString> images = WriteSampleFiles(files);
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
            ok = Save(AfxWidgetOf(about.hWnd), folder + "/about" + g_suffix + ".png") && ok;
            about.End(IDOK);
        },
        [&](const CModalWindow& browse) { browse.ChooseFiles(images); },
        [&](const CModalWindow& palette) { palette.ChooseFiles({CString(files.path("sixteen.act"))}); },
        [&](const CModalWindow& preview) {
            auto* window = dynamic_cast<CPreviewDlg*>(preview.dialog);
            ok = window && RunLoopUntil([&] { return !window->IsMakingPreview(); }) && ok;
            ok = Save(AfxWidgetOf(preview.hWnd), folder + "/preview" + g_suffix + ".png") && ok;
            preview.End(IDCANCEL);
        },
        [&](const CModalWindow& browse) { browse.ChooseFiles(large); },
        [&](const CModalWindow& browse) { browse.ChooseFiles(failing); },
        [&](const CModalWindow& errors) {
            ok = Save(AfxWidgetOf(errors.hWnd), folder + "/errors" + g_suffix + ".png") && ok;
            errors.End(IDOK);
        },
        [&](const CModalWindow& question) {
            ok = Save(AfxWidgetOf(question.hWnd), folder + "/undo" + g_suffix + ".png") && ok;
            question.End(IDYES);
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
        ok = Save(AfxWidgetOf(window.hWnd), folder + "/dialog" + g_suffix + ".png") && ok;
        dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
        Click(dlg, IDC_BROWSE);
        Click(dlg, IDC_SELECT_PALETTE);
        Click(dlg, IDC_PREVIEW);
        ok = FilterAndWait(dlg) && ok;
        ok = Save(AfxWidgetOf(window.hWnd), folder + "/after-run" + g_suffix + ".png") && ok;

        // Part way into a large file, with Stop in Filter!'s place.
        Click(dlg, IDC_BROWSE);
        ClickFilter(dlg);
        const bool during = RunLoopUntil([&] {
            CString status;
            dlg.GetDlgItem(IDC_STATUS)->GetWindowText(status);
            return status.str().find("%)") != std::string::npos;
        });
        ok = during && Save(AfxWidgetOf(window.hWnd), folder + "/during-run" + g_suffix + ".png") && ok;
        ok = RunLoopUntil([&] { return !IsRunning(dlg); }) && ok;

        Click(dlg, IDC_BROWSE);
        std::filesystem::remove(files.path("missing.bmp"));
        ::chmod(files.path("locked.bmp").c_str(), 0444);
        ok = FilterAndWait(dlg) && ok;
        dlg.SendMessage(WM_SYSCOMMAND, IDM_ERRORS);

        dlg.SendMessage(WM_SYSCOMMAND, IDM_UNDO);
        ok = RunLoopUntil([&] { return !IsRunning(dlg); }) && ok;
        ok = Save(AfxWidgetOf(window.hWnd), folder + "/after-undo" + g_suffix + ".png") && ok;
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    return ok ? 0 : 1;
}
