#pragma once
// The errors of the last run: each file that was not filtered, and why, one per line. Opened
// from the main dialog's system menu.

#include <vector>

#include "AfxWin.h"
#include "resource.h"

class CErrorsDlg : public CDialog {
public:
    enum { IDD = IDD_ERRORS };

    CErrorsDlg(const std::vector<CString>& lines, CWnd* pParent = nullptr);
    ~CErrorsDlg() override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;

    std::vector<CString> m_lines;
};
