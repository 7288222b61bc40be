/*
 * Routes each message a window gets. WM_COMMAND goes through the window's command map, then the
 * application's. Any other message goes to the handler its map binds, and anything unbound goes to
 * DefWindowProc. AfxCallWndProc wraps the dispatch so that an escaping exception becomes a report
 * and a result of 0.
 */
#include "CWnd.h"

#include "AfxReport.h"
#include "CDataExchange.h"
#include "CMenu.h"
#include "CWinApp.h"

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    DetachWindow();
    // Clearing the main-window pointer only when it names this window keeps AfxGetMainWnd from
    // going on answering a destroyed window.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
}

CWnd* CWnd::GetDlgItem(int) const
{
    return nullptr;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // The id is the low word and the notification code the high word; wParam 0x00000001 gives id
    // 1, code 0, the code ON_COMMAND entries list.
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (OnCmdMsg(id, code))
        return TRUE;
    // Commands no window handles go on to the application, as the help command does.
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam) ? 0 : DefWindowProc(message, wParam, lParam);
    if (const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message))
        return entry->pfn(this, wParam, lParam);
    return DefWindowProc(message, wParam, lParam);
}

void CWnd::OnSysCommand(UINT nID, LPARAM lParam)
{
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

void CWnd::OnPaint()
{
    DefWindowProc(WM_PAINT, 0, 0);
}

void CWnd::OnClose()
{
    DefWindowProc(WM_CLOSE, 0, 0);
}

void CWnd::OnContextMenu(CWnd*, CPoint point)
{
    DefWindowProc(WM_CONTEXTMENU, 0, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
}

HCURSOR CWnd::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(DefWindowProc(WM_QUERYDRAGICON, 0, 0));
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    // Answers TRUE whatever DoDataExchange did with dx.
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT AfxCallWndProc(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return pWnd->WindowProc(message, wParam, lParam);
    } catch (...) {
        AfxReportException(pWnd, std::current_exception());
        // After a reported exception the message answers 0, as though it had been handled.
        return 0;
    }
}
