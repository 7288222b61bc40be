/*
 * Keeps the one application object, the version data and the command-line arguments in
 * process-wide state that the Afx functions read. The constructor registers its object, and the
 * destructor clears the registration only while it still names that object.
 */
#include "CWinApp.h"

#include "AppSystem.h"
#include "CWnd.h"

namespace {

CWinApp* g_pApp = nullptr;
const AFX_VERSION_INFO* g_pVersion = nullptr;

}  // namespace

CWinApp::CWinApp(const char* lpszAppName) : m_strAppName(lpszAppName ? CString(lpszAppName) : CString())
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    // A later application object replaces this one in g_pApp, so clearing only when it is still
    // this one keeps the later one's registration.
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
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
    // An empty name, whether given or left out, falls back to the executable's base name.
    if (g_pApp && !g_pApp->GetAppName().IsEmpty())
        return g_pApp->GetAppName();
    return AfxExecutableName();
}

std::vector<CString>& AfxCommandLineArgsToSet()
{
    // A function-local static is built on its first call, so the list is ready whenever it is
    // first asked for, even while other globals are being initialised.
    static std::vector<CString> arguments;
    return arguments;
}

const std::vector<CString>& AfxGetCommandLineArgs()
{
    return AfxCommandLineArgsToSet();
}

void AfxSetVersionInfo(const AFX_VERSION_INFO* version)
{
    g_pVersion = version;
}

const AFX_VERSION_INFO* AfxGetVersionInfo()
{
    return g_pVersion;
}

void AfxEnableControlContainer() {}
