/*
 * Wraps a system window handle in a framework object. AttachWindow stores the handle, id and
 * control kind and ties the object to the window through a window property. AfxWndFromHandle reads
 * that property back, so handles the system returns (the focus, the window SetFocus took it from)
 * become objects again. Most methods forward to the matching system call when a handle is attached
 * and answer FALSE, zero or null when none is. SendMessage goes through the system, so that
 * DefWindowProc's AfxLeaveToSystem can hand a message back to the system's default processing. The
 * system menu object is cached and rebuilt whenever the system's menu handle changes.
 */
#include "CWnd.h"

#include "AfxModal.h"
#include "AfxReport.h"
#include "AfxWin32.h"
#include "CDataExchange.h"
#include "CMenu.h"
#include "CWinApp.h"
#include "MenuSystem.h"
#include "WindowDispatch.h"

namespace {

// The property that ties a window to its framework object.
constexpr wchar_t kWndProperty[] = L"Afx.CWnd";

}  // namespace

CWnd* AfxWndFromHandle(HWND hWnd)
{
    // A window that was never attached, or has been detached, has no such property, so GetPropW
    // yields null and the handle maps to no object.
    return hWnd ? static_cast<CWnd*>(GetPropW(hWnd, kWndProperty)) : nullptr;
}

void CWnd::AttachWindow(HWND hWnd, int nID, std::optional<AfxControlClass> kind)
{
    m_hWnd = hWnd;
    m_nID = nID;
    m_kind = kind;
    // The property holds this object's address; until DetachWindow removes it, AfxWndFromHandle
    // answers this object for the handle.
    SetPropW(hWnd, kWndProperty, this);
}

void CWnd::DetachWindow()
{
    // RemovePropW is skipped for a handle the system has already destroyed; the fields below are
    // reset either way.
    if (m_hWnd && IsWindow(m_hWnd))
        RemovePropW(m_hWnd, kWndProperty);
    m_hWnd = nullptr;
    m_kind.reset();
    // The cached menu wraps the old window's system menu, so it is dropped with the handle.
    m_pSystemMenu.reset();
    m_hBigIcon = nullptr;
    m_hSmallIcon = nullptr;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    return m_hWnd ? ::EnableWindow(m_hWnd, bEnable) : FALSE;
}

BOOL CWnd::IsWindowEnabled() const
{
    return m_hWnd && ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    return m_hWnd && ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::IsWindowVisible() const
{
    return m_hWnd && ::IsWindowVisible(m_hWnd);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    if (m_hWnd)
        ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::Invalidate(BOOL bErase)
{
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, bErase);
}

void CWnd::SetWindowText(const char* text)
{
    if (m_hWnd)
        SetWindowTextW(m_hWnd, AfxWide(text).c_str());
}

void CWnd::GetWindowText(CString& text) const
{
    // AfxWindowText answers an empty string for a null handle, so no check is needed here.
    text = AfxWindowText(m_hWnd);
}

CWnd* CWnd::SetFocus()
{
    // ::SetFocus returns the window that had the focus before; one with no framework object maps
    // to null.
    return m_hWnd ? AfxWndFromHandle(::SetFocus(m_hWnd)) : nullptr;
}

void CWnd::SetForegroundWindow()
{
    if (m_hWnd)
        ::SetForegroundWindow(m_hWnd);
}

CWnd* CWnd::GetFocus()
{
    return AfxWndFromHandle(::GetFocus());
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Through the system, so that what the handlers leave to it gets its default processing.
    if (m_hWnd)
        return SendMessageW(m_hWnd, message, wParam, lParam);
    // With no handle, the message reaches WindowProc directly and gets no default processing from
    // the system.
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_hWnd && PostMessageW(m_hWnd, message, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    return m_hWnd ? ::SetTimer(m_hWnd, nIDEvent, nElapse, nullptr) : 0;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    return m_hWnd && ::KillTimer(m_hWnd, nIDEvent);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM)
{
    // The system's dialog manager does what Windows does by default: the system menu's
    // commands, painting, the drag icon.
    AfxLeaveToSystem(message);
    // The 0 is only a placeholder; once the message is marked as left to the system, the result
    // comes from the system's own processing.
    return 0;
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert)
{
    if (!m_hWnd)
        return nullptr;
    HMENU menu = ::GetSystemMenu(m_hWnd, bRevert);
    // Reverting restores the system's default menu, so the cached object would wrap a stale
    // handle; it is dropped and null is returned.
    if (bRevert) {
        m_pSystemMenu.reset();
        return nullptr;
    }
    // The wrapper is rebuilt only when the system hands out a different menu handle, so repeated
    // calls return the same object.
    if (!m_pSystemMenu || m_pSystemMenu->GetSafeHmenu() != menu)
        m_pSystemMenu = AfxMenuFromSystem(menu);
    return m_pSystemMenu.get();
}

void CWnd::TrackSystemMenu(int x, int y)
{
    // The popup made from the system menu's items is not the system menu, so Windows would not
    // tell the window that the system menu is about to show; the window sets its entries now.
    SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(::GetSystemMenu(m_hWnd, FALSE)), MAKELPARAM(0, TRUE));
    CMenu* menu = GetSystemMenu(FALSE);
    // A command of 0 means the popup was dismissed without a choice, so WM_SYSCOMMAND is sent only
    // for a chosen command.
    if (const UINT command = menu ? menu->TrackPopupMenu(x, y, this) : 0)
        SendMessage(WM_SYSCOMMAND, command, 0);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    HICON& slot = bBigIcon ? m_hBigIcon : m_hSmallIcon;
    HICON previous = slot;
    slot = hIcon;
    // The icon is kept even without a handle, because GetIcon answers from these fields and not
    // from the window.
    if (m_hWnd)
        ::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon));
    return previous;
}

HICON CWnd::GetIcon(BOOL bBigIcon) const
{
    return bBigIcon ? m_hBigIcon : m_hSmallIcon;
}

BOOL CWnd::IsIconic() const
{
    return m_hWnd && ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    *lpRect = RECT{0, 0, 0, 0};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, lpRect);
}

UINT RegisterWindowMessage(const char* lpString)
{
    return RegisterWindowMessageW(AfxWide(lpString).c_str());
}

CString AfxWindowText(HWND hWnd)
{
    const int length = hWnd ? GetWindowTextLengthW(hWnd) : 0;
    if (length <= 0)
        return CString();
    // The length excludes the terminating NUL that GetWindowTextW writes, hence the +1: a text
    // "OK" has length 2 and needs a 3-character buffer.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hWnd, text.data(), length + 1);
    // Only the characters actually copied are converted, since the text may have shortened between
    // the two calls; a failed copy gives an empty string.
    return CString(AfxNarrow(text.data(), static_cast<size_t>(copied > 0 ? copied : 0)));
}
