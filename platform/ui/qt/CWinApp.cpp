#include "CWinApp.h"

#include <errno.h>

#include <QApplication>

#include <algorithm>

#include "AfxQt.h"
#include "AppSystem.h"

CString AfxExecutableName()
{
    return CString(program_invocation_short_name);
}

void AfxPumpMessages(BOOL bUserInput)
{
    QCoreApplication::processEvents(bUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // Paints that the events above asked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

int AfxWinMain(int argc, char** argv)
{
    AfxCommandLineArgsToSet().assign(argv + std::min(argc, 1), argv + argc);
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    // Before any window system is needed, so that a program may answer --help anywhere.
    if (!app->InitApplication())
        return app->ExitInstance();
    QApplication application(argc, argv);
    // Dialogs run their own loops; the last one closing must not end the others.
    QApplication::setQuitOnLastWindowClosed(false);
    AfxLoadToolkitTranslations();
    if (const AFX_VERSION_INFO* version = AfxGetVersionInfo()) {
        QApplication::setApplicationName(QString::fromUtf8(version->productName));
        QApplication::setApplicationVersion(QString::fromUtf8(version->fileVersion));
    }
    if (!app->InitInstance())
        return app->ExitInstance();
    const int status = QApplication::exec();
    return status != 0 ? status : app->ExitInstance();
}

void InitCommonControls() {}
