#include "CDialog.h"

#include <utility>

#include "AfxInstanceSystem.h"
#include "AfxWin32.h"
#include "CDialogWindow.h"
#include "DialogResource.h"
#include "WindowDispatch.h"

bool CDialog::OpenModal(const AFX_DIALOG_TEMPLATE& dialogTemplate, HWND owner)
{
    m_pWindow = std::make_unique<CDialogWindow>(dialogTemplate);
    const std::vector<std::uint16_t> resource = AfxBuildDialogResource(dialogTemplate);
    // The dialog procedure attaches the window and its controls at WM_INITDIALOG, before
    // OnInitDialog runs.
    HWND hDlg = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(resource.data()), owner,
                                           &CDialogWindow::DialogProc, reinterpret_cast<LPARAM>(this));
    if (!hDlg) {
        m_pWindow.reset();
        return false;
    }
    if (m_bEnded)
        return true;
    // A modal dialog keeps its owner from input until it ends.
    m_pWindow->m_ownerDisabled = owner && ::IsWindowEnabled(owner);
    if (m_pWindow->m_ownerDisabled)
        ::EnableWindow(owner, FALSE);
    ::ShowWindow(hDlg, SW_SHOW);
    ::SetForegroundWindow(hDlg);
    return true;
}

void CDialog::RunModalLoop()
{
    HWND hDlg = m_hWnd;
    m_endModalLoop = [hDlg] { PostMessageW(hDlg, WM_NULL, 0, 0); };
    MSG msg;
    while (!m_bEnded) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The program is asked to end: the dialog ends like Cancel, and the request goes on
            // to the loop around it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            EndDialog(IDCANCEL);
            break;
        }
        if (got < 0)
            break;
        if (!IsDialogMessageW(hDlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Enabled again before the dialog goes, so that the system activates the owner.
void CDialog::ReleaseOwner(HWND owner)
{
    if (m_pWindow && std::exchange(m_pWindow->m_ownerDisabled, false))
        ::EnableWindow(owner, TRUE);
}

void CDialog::MapDialogRect(LPRECT lpRect) const
{
    if (m_hWnd)
        ::MapDialogRect(m_hWnd, lpRect);
}

void CDialog::CreateFromTemplate(const AFX_DIALOG_TEMPLATE& dialogTemplate)
{
    // The dialog manager has made the controls, in template order, the first child first.
    HWND child = GetWindow(m_hWnd, GW_CHILD);
    for (size_t i = 0; i < dialogTemplate.itemCount && child; ++i, child = GetWindow(child, GW_HWNDNEXT)) {
        const AFX_DIALOG_ITEM& item = dialogTemplate.items[i];
        std::unique_ptr<CWnd> control = item.windowClass == AfxControlClass::ListBox ? std::make_unique<CListBox>() : std::make_unique<CWnd>();
        control->AttachWindow(child, item.id, item.windowClass);
        m_controls.push_back(Control{std::move(control), item.style});
    }
}

void CDialog::DestroyWindow()
{
    // WM_DESTROY reaches the dialog while its controls still exist.
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    m_controls.clear();
    DetachWindow();
    m_pWindow.reset();
}

INT_PTR CALLBACK CDialogWindow::DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = nullptr;
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->AttachWindow(hDlg, 0);
        dialog->CreateFromTemplate(dialog->m_pWindow->m_template);
        // A dialog the user may resize is never made smaller than its template.
        if (dialog->m_pWindow->m_template.style & WS_THICKFRAME) {
            RECT frame{};
            GetWindowRect(hDlg, &frame);
            dialog->m_pWindow->m_minimumSize = POINT{frame.right - frame.left, frame.bottom - frame.top};
        }
        wnd = dialog;
    } else {
        wnd = AfxWndFromHandle(hDlg);
    }
    if (!wnd)
        return FALSE;
    if (message == WM_GETMINMAXINFO) {
        const auto* dialog = static_cast<const CDialog*>(wnd);
        if (!dialog->m_pWindow || dialog->m_pWindow->m_minimumSize.x == 0)
            return FALSE;
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = dialog->m_pWindow->m_minimumSize;
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    // Files handed over by another program are taken only from this user's own programs.
    if (message == WM_COPYDATA && !AfxIsTrustedSender(reinterpret_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam)))
        return FALSE;

    LRESULT result = 0;
    if (!AfxDispatchFromSystem(wnd, message, wParam, lParam, result))
        return FALSE;
    switch (message) {
    // These answer through the procedure's own result.
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return static_cast<INT_PTR>(result);
    default:
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, result);
        return TRUE;
    }
}
