#include "ErrorsDlg.h"

CErrorsDlg::CErrorsDlg(const std::vector<CString>& lines, CWnd* pParent) : CDialog(IDD, pParent), m_lines(lines) {}

CErrorsDlg::~CErrorsDlg() = default;

BEGIN_MESSAGE_MAP(CErrorsDlg, CDialog)
END_MESSAGE_MAP()

BOOL CErrorsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    auto* list = static_cast<CListBox*>(GetDlgItem(IDC_ERROR_LIST));
    for (const CString& line : m_lines)
        list->AddString(line);
    // The list is the first tab stop and takes the focus, so the arrow keys go through it.
    return TRUE;
}
