#pragma once
// The application object. A program defines exactly one, as a global; the framework's entry
// point sets up the windowing system, calls its InitInstance, and ends the process with 0 when
// InitInstance answers FALSE (a program that answers TRUE runs the message loop).

#include <vector>

#include "AfxIcons.h"
#include "CString.h"
#include "MessageMap.h"

class CWnd;

class CWinApp : public CCmdTarget {
public:
    // With no name the application is known by its executable's base name.
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    // Runs first, before the windowing system is set up; FALSE ends the process with ExitInstance's
    // status without opening any window.
    virtual BOOL InitApplication();
    virtual BOOL InitInstance();
    // The process's exit status.
    virtual int ExitInstance();

    // Records the key the program would keep its settings under; nothing is ever stored.
    void SetRegistryKey(const char* lpszRegistryKey);
    const CString& GetRegistryKey() const { return m_strRegistryKey; }

    HICON LoadIcon(UINT nIDResource) const { return AfxLoadIcon(nIDResource); }

    // The help command. This platform has no help viewer, and the program ships no help
    // file, so there is nothing to open.
    void OnHelp();

    const CString& GetAppName() const { return m_strAppName; }

    CWnd* m_pMainWnd = nullptr;

private:
    CString m_strAppName;
    CString m_strRegistryKey;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The application's name, used as the caption of message boxes that give none: the
// executable's base name unless the application object was given a name.
CString AfxGetAppName();

// The program's version data, which the entry point gives the windowing system.
struct AFX_VERSION_INFO {
    const char* productName;
    const char* fileVersion;     // "1.0.0.1"
    const char* productVersion;
    const char* originalFilename;
};
void AfxSetVersionInfo(const AFX_VERSION_INFO* version);
const AFX_VERSION_INFO* AfxGetVersionInfo();

// Runs the waiting messages while a long command is under way, so that windows repaint, can be
// moved and hear a close request. Without bUserInput, clicks and keys wait; with it they are
// delivered too, so that a command that has disabled its controls lets them fall on
// disabled ones instead of replaying them once it is over.
void AfxPumpMessages(BOOL bUserInput);

// The arguments the program was started with, its own name left out.
const std::vector<CString>& AfxGetCommandLineArgs();

// The entry point's work: sets up the windowing system and runs the application object.
int AfxWinMain(int argc, char** argv);

#ifdef _WIN32
#include <commctrl.h>
#else
// Kept as a call; without Windows' common controls it has nothing to do.
void InitCommonControls();
#endif
// Kept as a call; the framework hosts no controls of other components.
void AfxEnableControlContainer();
