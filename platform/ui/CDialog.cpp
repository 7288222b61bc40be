/*
 * Runs a template dialog through the shared modal protocol. DoModal opens the window and hands it
 * to AfxRunModal with a loop that keeps the dialog on a stack of running dialogs, then destroys
 * the window. OwnerWindow reads that stack when no parent was given.
 */
#include "CDialog.h"

#include "AfxModal.h"
// Each system's own window behind a dialog.
#include "CDialogWindow.h"
#include "CWinApp.h"
#include "DialogStack.h"

std::vector<CDialog*>& AfxRunningDialogs()
{
    // The innermost dialog is last; each loop pushes before it runs and pops after, so nested
    // dialogs leave in reverse order.
    static std::vector<CDialog*> running;
    return running;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog()
{
    DestroyWindow();
}

INT_PTR CDialog::DoModal()
{
    const AFX_DIALOG_TEMPLATE* dialogTemplate = AfxFindDialogTemplate(m_nIDTemplate);
    // -1 also while the dialog already has its window, so a dialog that is already open cannot be
    // run again from inside itself.
    if (!dialogTemplate || m_pWindow)
        return -1;
    m_nModalResult = -1;
    m_bEnded = false;
    const HWND owner = OwnerWindow();
    if (!OpenModal(*dialogTemplate, owner))
        return -1;
    // An EndDialog from OnInitDialog sets m_bEnded during OpenModal; the loop is then skipped and
    // the window destroyed at once, keeping that result.
    if (!m_bEnded) {
        CModalWindow modal;
        modal.kind = CModalWindow::Dialog;
        modal.hWnd = m_hWnd;
        modal.dialog = this;
        modal.caption = dialogTemplate->caption;
        AfxModalLoop loop;
        loop.run = [this] {
            AfxRunningDialogs().push_back(this);
            RunModalLoop();
            AfxRunningDialogs().pop_back();
            // Cleared so an EndDialog after the loop has ended only stores the result.
            m_endModalLoop = nullptr;
            return static_cast<int>(m_nModalResult);
        };
        // Ends this showing of the dialog only, never a later one.
        loop.end = [this, run = ++m_nModalRuns](int result) {
            if (m_nModalRuns == run && m_hWnd)
                EndDialog(result);
        };
        // Gives the owner its input back when the block ends, even if AfxRunModal throws, and
        // always before DestroyWindow below.
        const struct OwnerBack {
            CDialog* dialog;
            HWND owner;
            ~OwnerBack() { dialog->ReleaseOwner(owner); }
        } ownerBack{this, owner};
        AfxRunModal(modal, owner, std::move(loop));
    }
    DestroyWindow();
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEnded = true;
    if (m_endModalLoop)
        m_endModalLoop();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A FALSE from UpdateData keeps the dialog open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A dialog's window closes like Cancel.
    if (message == WM_CLOSE)
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return CWnd::DefWindowProc(message, wParam, lParam);
}

CWnd* CDialog::GetDlgItem(int nID) const
{
    // A linear search by control id in template order; when ids repeat, the first one wins.
    for (const Control& control : m_controls)
        if (control.wnd->GetDlgCtrlID() == nID)
            return control.wnd.get();
    return nullptr;
}

HWND CDialog::OwnerWindow() const
{
    if (m_pParentWnd)
        return m_pParentWnd->GetSafeHwnd();
    // With no parent given, the owner is the main window, or else the innermost running
    // dialog, so a box opened from a dialog stays above it.
    CWnd* main = AfxGetMainWnd();
    if (main && main != this && main->GetSafeHwnd())
        return main->GetSafeHwnd();
    for (auto running = AfxRunningDialogs().rbegin(); running != AfxRunningDialogs().rend(); ++running)
        if (*running != this && (*running)->GetSafeHwnd())
            return (*running)->GetSafeHwnd();
    return nullptr;
}

CWnd* CDialog::FirstTabStop() const
{
    // The first enabled control with WS_TABSTOP, in template order; null when there is none.
    for (const Control& control : m_controls)
        if ((control.style & WS_TABSTOP) && control.wnd->IsWindowEnabled())
            return control.wnd.get();
    return nullptr;
}
