// How much the dialog's resident memory grows while it filters: the real main dialog on Qt's
// offscreen platform chooses the given files and palette through its own buttons (answered
// through the framework's seam for modal windows), then runs Filter! once. It prints the
// resident memory before the run and the peak during it. With --preview it opens the Preview
// window instead, and tells the same of the making of the first file's preview, and how long
// it took.
//
// Usage: QT_QPA_PLATFORM=offscreen dialog-memory [--preview] PALETTE.act IMAGE.bmp...

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AfxWin.h"
#include "FilterDriver.h"
#include "PreviewDlg.h"
#include "TavrelDlg.h"
#include "resource.h"

namespace {

// A field of /proc/self/status, in KiB.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == field) {
            status >> value;
            break;
        }
        status.ignore(4096, '\n');
    }
    return value;
}

void Click(CWnd& dialog, int id)
{
    if (CWnd* control = dialog.GetDlgItem(id))
        QTest::mouseClick(qobject_cast<QPushButton*>(AfxWidgetOf(control->GetSafeHwnd())), Qt::LeftButton);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool preview = argc > 1 && std::strcmp(argv[1], "--preview") == 0;
    if (argc < 3 + preview) {
        std::fprintf(stderr, "usage: dialog-memory [--preview] PALETTE.act IMAGE.bmp...\n");
        return 2;
    }
    QApplication application(argc, argv);
    const std::vector<CString> images(argv + 2 + preview, argv + argc);
    const std::vector<CString> palette{CString(argv[1 + preview])};
    double milliseconds = 0;
    std::vector<const std::vector<CString>*> choices{&images, &palette};

    CTavrelDlg dialog;
    long before = -1, peak = -1;
    CString status;
    AfxSetModalResponder([&](const CModalWindow& window) {
        if (window.dialog == &dialog) {
            Click(dialog, IDC_BROWSE);
            Click(dialog, IDC_SELECT_PALETTE);
            before = StatusKiB("VmRSS:");
            // Starts the peak afresh, so that it is the run's own.
            std::ofstream("/proc/self/clear_refs") << "5";
            if (preview) {
                Click(dialog, IDC_PREVIEW);
            } else {
                ClickFilter(dialog);
                RunLoopUntil([&] { return !IsRunning(dialog); }, 24 * 3600 * 1000);
                peak = StatusKiB("VmHWM:");
                dialog.GetDlgItem(IDC_STATUS)->GetWindowText(status);
            }
            dialog.EndDialog(IDCANCEL);
        } else if (auto* previewWindow = dynamic_cast<CPreviewDlg*>(window.dialog)) {
            const auto start = std::chrono::steady_clock::now();
            RunLoopUntil([&] { return !previewWindow->IsMakingPreview(); }, 24 * 3600 * 1000);
            milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            peak = StatusKiB("VmHWM:");
            previewWindow->GetDlgItem(IDC_PREVIEW_SUMMARY)->GetWindowText(status);
            window.End(IDCANCEL);
        } else if (window.kind == CModalWindow::FileDialog && !choices.empty()) {
            window.ChooseFiles(*choices.front());
            choices.erase(choices.begin());
        } else {
            std::fprintf(stderr, "dialog-memory: unexpected window: %s\n", static_cast<const char*>(window.text));
            window.End(IDCANCEL);
        }
    });
    dialog.DoModal();
    AfxSetModalResponder(nullptr);
    if (preview)
        std::printf("preview made in: %.0f ms\n", milliseconds);
    std::printf("status: %s\nresident before the run: %ld KiB\npeak during the run: %ld KiB\ngrowth: %ld KiB\n",
                static_cast<const char*>(status), before, peak, peak - before);
    return before > 0 && peak > 0 ? 0 : 1;
}
