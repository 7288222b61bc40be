// Pictures of the real dialog for the README, made on Qt's offscreen platform:
// dialog.png right after start, about.png the About box.

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

#include "AfxWin.h"
#include "TavrelDlg.h"
#include "resource.h"

namespace {

bool Save(QWidget* window, const QString& path)
{
    const bool saved = window->grab().save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", path.toUtf8().constData());
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QString folder = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(folder);

    bool ok = true;
    CTavrelDlg dlg;
    AfxSetModalResponder([&](const CModalWindow& window) {
        if (window.dialog != &dlg) {
            if (window.kind == CModalWindow::Dialog && window.caption == "About Tavrel")
                ok = Save(window.widget, folder + "/about.png") && ok;
            window.End(IDCANCEL);
            return;
        }
        ok = Save(window.widget, folder + "/dialog.png") && ok;
        dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    return ok ? 0 : 1;
}
