#include "CWinApp.h"

#include <errno.h>

#include <QApplication>
#include <QIcon>

#include <algorithm>

#include "CWnd.h"

namespace {

CWinApp* g_pApp = nullptr;
const AFX_VERSION_INFO* g_pVersion = nullptr;
std::vector<CString> g_arguments;

CString ExecutableName()
{
    return CString(program_invocation_short_name);
}

}  // namespace

CWinApp::CWinApp(const char* lpszAppName) : m_strAppName(lpszAppName ? CString(lpszAppName) : CString())
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

void CWinApp::SetRegistryKey(const char* lpszRegistryKey)
{
    m_strRegistryKey = lpszRegistryKey;
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

CWnd* AfxGetMainWnd()
{
    return g_pApp ? g_pApp->m_pMainWnd : nullptr;
}

CString AfxGetAppName()
{
    if (g_pApp && !g_pApp->GetAppName().IsEmpty())
        return g_pApp->GetAppName();
    return ExecutableName();
}

void AfxPumpMessages(BOOL bUserInput)
{
    QCoreApplication::processEvents(bUserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // Paints that the events above asked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

const std::vector<CString>& AfxGetCommandLineArgs()
{
    return g_arguments;
}

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

int AfxWinMain(int argc, char** argv)
{
    g_arguments.assign(argv + std::min(argc, 1), argv + argc);
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    // Before any window system is needed, so that a program may answer --help anywhere.
    if (!app->InitApplication())
        return app->ExitInstance();
    QApplication application(argc, argv);
    // Dialogs run their own loops; the last one closing must not end the others.
    QApplication::setQuitOnLastWindowClosed(false);
    if (const AFX_VERSION_INFO* version = AfxGetVersionInfo()) {
        QApplication::setApplicationName(QString::fromUtf8(version->productName));
        QApplication::setApplicationVersion(QString::fromUtf8(version->fileVersion));
    }
    if (!app->InitInstance())
        return app->ExitInstance();
    const int status = QApplication::exec();
    return status != 0 ? status : app->ExitInstance();
}

void AfxSetVersionInfo(const AFX_VERSION_INFO* version)
{
    g_pVersion = version;
}

const AFX_VERSION_INFO* AfxGetVersionInfo()
{
    return g_pVersion;
}

void InitCommonControls() {}

void AfxEnableControlContainer() {}
