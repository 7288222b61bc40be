#include "TavrelApp.h"

#include "TavrelDlg.h"

BEGIN_MESSAGE_MAP(CTavrelApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CTavrelApp theApp;

CTavrelApp::CTavrelApp() = default;

CTavrelApp::~CTavrelApp() = default;

BOOL CTavrelApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey("Local AppWizard-Generated Applications");

    CTavrelDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The dialog was the whole program: end instead of running a message loop.
    return FALSE;
}
