/*
 * Reads the command line before any window exists, then runs the main dialog once and ends.
 * InitApplication sorts each argument into a file to open or an option; help and version print and
 * return FALSE, and an unknown option also sets exit code 2. InitInstance passes the files to a
 * running window if one takes them, otherwise to a modal CTavrelDlg, and ExitInstance answers the
 * kept code, or 1 when standard output cannot be flushed.
 */
#include "TavrelApp.h"

#include <cstdio>

#include "FullPath.h"
#include "TavrelDlg.h"
#include "Translation.h"

namespace {

// Only marked for translation here; AfxTr looks it up where it is printed.
constexpr const char* kUsage = AfxTrNoop(
    "Usage: tavrel [--] [FILE...]\n"
    "Opens the Tavrel dialog, which recolours 24-bit BMP images in place against the first\n"
    "16 colours of a palette (ACT, GIMP, JASC-PAL, RIFF PAL or HEX). BMP files given here are\n"
    "chosen as if with Browse; a palette is loaded as if with Select Palette.\n"
    "\n"
    "  -h, --help      show this text and exit\n"
    "  -V, --version   show the version and exit\n"
    "  --              end of options: the names that follow may start with '-'\n"
    "\n"
    "tavrel-filter does the same from the command line, without a window.\n");

}  // namespace

BEGIN_MESSAGE_MAP(CTavrelApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CTavrelApp theApp;

CTavrelApp::CTavrelApp() = default;

CTavrelApp::~CTavrelApp() = default;

BOOL CTavrelApp::InitApplication()
{
    bool optionsEnded = false;
    // The first help, version or unknown option returns at once, so no argument after it is looked
    // at.
    for (const CString& argument : AfxGetCommandLineArgs()) {
        const std::string& text = argument.str();
        // Once options have ended, and for a lone "-" or any name not starting with '-', the
        // argument is a file.
        if (optionsEnded || text.size() < 2 || text[0] != '-') {
            m_files.push_back(AfxFullPath(argument));
        } else if (text == "--") {
            optionsEnded = true;
        } else if (text == "--help" || text == "-h") {
            std::fputs(AfxTr(kUsage), stdout);
            return FALSE;
        } else if (text == "--version" || text == "-V") {
            const AFX_VERSION_INFO* version = AfxGetVersionInfo();
            // Without version information the line is just "tavrel ".
            std::printf("tavrel %s\n", version ? version->fileVersion : "");
            return FALSE;
        } else {
            std::fprintf(stderr, AfxTr("tavrel: unknown option '%s'\nTry 'tavrel --help' for more information.\n"), text.c_str());
            m_nExitCode = 2;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CTavrelApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey("Local AppWizard-Generated Applications");

    // Files opened while a window is already open on this desktop go to that window.
    if (!m_files.empty() && AfxHandToRunningInstance(kInstanceName, m_files))
        return FALSE;

    CTavrelDlg dlg;
    // Given before DoModal, since the dialog's OnInitDialog opens them.
    dlg.SetStartupFiles(m_files);
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The dialog was the whole program: end instead of running a message loop.
    return FALSE;
}

int CTavrelApp::ExitInstance()
{
    // Standard output may be a pipe that is gone or a full disk: --help must not pass then.
    if (std::fflush(stdout) != 0 && m_nExitCode == 0)
        return 1;
    return m_nExitCode;
}
