// The program from its entry point: InitInstance runs the dialog, and when the dialog ends
// the process exits with 0.

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "AfxWin.h"
#include "resource.h"

namespace {

[[noreturn]] void RunProgramEndingWith(Qt::Key key)
{
    AfxSetModalResponder([key](const CModalWindow& window) {
        if (window.kind == CModalWindow::Dialog && window.dialog->GetTemplateID() == IDD_TAVREL_DIALOG) {
            std::fprintf(stderr, "main dialog shown: %s\n", window.widget->windowTitle().toUtf8().constData());
            QTest::keyClick(window.widget, key);
        } else {
            window.End(IDCANCEL);
        }
    });
    static char name[] = "tavrel";
    char* argv[] = {name, nullptr};
    std::exit(AfxWinMain(1, argv));
}

TEST(EntryPoint, ProcessExitsWithZeroWhenTheDialogEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunProgramEndingWith(Qt::Key_Escape), testing::ExitedWithCode(0), "main dialog shown: Tavrel");
    EXPECT_EXIT(RunProgramEndingWith(Qt::Key_Return), testing::ExitedWithCode(0), "main dialog shown: Tavrel");
}

}  // namespace
