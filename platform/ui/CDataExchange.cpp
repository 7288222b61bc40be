/*
 * Copies one control's text to or from the string; an id with no control leaves both untouched.
 */
#include "CDataExchange.h"

#include "CWnd.h"

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        control->GetWindowText(value);
    else
        control->SetWindowText(value);
}
