#include "CWinApp.h"

#include <errno.h>

#include <QApplication>
#include <QIcon>

#include "CWnd.h"

namespace {

CWinApp* g_pApp = nullptr;
const AFX_VERSION_INFO* g_pVersion = nullptr;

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

int AfxWinMain(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Dialogs run their own loops; the last one closing must not end the others.
    QApplication::setQuitOnLastWindowClosed(false);
    if (const AFX_VERSION_INFO* version = AfxGetVersionInfo()) {
        QApplication::setApplicationName(QString::fromUtf8(version->productName));
        QApplication::setApplicationVersion(QString::fromUtf8(version->fileVersion));
    }
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    if (!app->InitInstance())
        return 0;
    return QApplication::exec();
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
