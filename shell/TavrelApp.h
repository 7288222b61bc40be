#pragma once
// The application: reads its command line, runs the main dialog modally and ends when it
// closes.

#include <vector>

#include "AfxWin.h"

class CTavrelApp : public CWinApp {
public:
    CTavrelApp();
    ~CTavrelApp() override;

    DECLARE_MESSAGE_MAP()

public:
    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    std::vector<CString> m_files;  // BMP images and an ACT palette to open at start.
    int m_nExitCode = 0;
};

extern CTavrelApp theApp;
