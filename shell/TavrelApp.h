#pragma once
// The application: runs the main dialog modally and ends when it closes.

#include "AfxWin.h"

class CTavrelApp : public CWinApp {
public:
    CTavrelApp();
    ~CTavrelApp() override;

    DECLARE_MESSAGE_MAP()

public:
    BOOL InitInstance() override;
};

extern CTavrelApp theApp;
