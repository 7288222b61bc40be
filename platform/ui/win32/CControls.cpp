/*
 * Wraps the system's list box, tooltip and file-drop calls for the framework's UTF-8 text,
 * converting with AfxWide and AfxNarrow and talking to each control through SendMessageW.
 * AddString also widens the list's horizontal extent to fit the widest line added, and
 * ResetContent clears that extent again. The tooltip keeps its parent from Create; AddTool,
 * UpdateTipText and GetText identify a tool by that parent and the tool's window handle, so Create
 * must run first.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "AfxWin32.h"
#include "CWnd.h"

#include <commctrl.h>

int CListBox::AddString(const char* lpszItem)
{
    if (!m_hWnd)
        return -1;
    const std::wstring text = AfxWide(lpszItem);
    const LRESULT index = SendMessageW(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // LB_ERR and LB_ERRSPACE are both negative, so either becomes -1.
    if (index < 0)
        return -1;
    // A long line can be scrolled to, as far as it reaches.
    if (HDC dc = GetDC(m_hWnd)) {
        // The list's own font is selected so that the measured width matches what the list draws.
        HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
        SIZE extent = {};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, previous);
        ReleaseDC(m_hWnd, dc);
        const LRESULT widest = SendMessageW(m_hWnd, LB_GETHORIZONTALEXTENT, 0, 0);
        if (extent.cx + 8 > widest)
            SendMessageW(m_hWnd, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent.cx + 8), 0);
    }
    // The first line is current, so that the arrow keys move from it.
    if (index == 0)
        SendMessageW(m_hWnd, LB_SETCURSEL, 0, 0);
    return static_cast<int>(index);
}

int CListBox::GetCount() const
{
    return m_hWnd ? static_cast<int>(SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)) : 0;
}

void CListBox::GetText(int nIndex, CString& rString) const
{
    rString.Empty();
    // Without a window it behaves as for a bad index, leaving rString empty.
    const LRESULT length = m_hWnd ? SendMessageW(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(nIndex), 0) : LB_ERR;
    if (length == LB_ERR)
        return;
    // One more unit than the reported length, for the terminating null that LB_GETTEXT writes.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(text.data()));
    // A negative result from a failed copy leaves an empty string.
    text.resize(static_cast<size_t>(std::max<LRESULT>(copied, 0)));
    rString = AfxNarrow(text);
}

void CListBox::ResetContent()
{
    if (m_hWnd) {
        SendMessageW(m_hWnd, LB_RESETCONTENT, 0, 0);
        // The extent is reset along with the content, so the scrollable width starts again from
        // the next AddString.
        SendMessageW(m_hWnd, LB_SETHORIZONTALEXTENT, 0, 0);
    }
}

namespace {

TTTOOLINFOW ToolInfo(HWND parent, HWND tool, wchar_t* text)
{
    TTTOOLINFOW info = {};
    info.cbSize = sizeof info;
    // TTF_IDISHWND makes uId the tool's window handle, and TTF_SUBCLASS lets the tooltip watch
    // that window's mouse messages itself.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = parent;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = text;
    return info;
}

}  // namespace

BOOL CToolTipCtrl::Create(CWnd* pParentWnd)
{
    m_pParent = pParentWnd;
    if (!pParentWnd || !pParentWnd->GetSafeHwnd())
        return FALSE;
    // Owned by the dialog, so it goes with it.
    m_hWndTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, pParentWnd->GetSafeHwnd(), nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (m_hWndTip)
        SendMessageW(m_hWndTip, TTM_SETMAXTIPWIDTH, 0, 600);
    return m_hWndTip != nullptr;
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, const char* lpszText)
{
    if (!m_hWndTip || !IsWindow(m_hWndTip) || !pWnd || !pWnd->GetSafeHwnd())
        return FALSE;
    std::wstring text = AfxWide(lpszText);
    TTTOOLINFOW info = ToolInfo(m_pParent->GetSafeHwnd(), pWnd->GetSafeHwnd(), text.data());
    // Deleting first means that adding the same tool again replaces its text instead of
    // registering it twice.
    SendMessageW(m_hWndTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    // An empty text takes the tip away.
    if (text.empty())
        return TRUE;
    return SendMessageW(m_hWndTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != FALSE;
}

void CToolTipCtrl::UpdateTipText(const char* lpszText, CWnd* pWnd)
{
    AddTool(pWnd, lpszText);
}

void CToolTipCtrl::GetText(CString& str, CWnd* pWnd) const
{
    str.Empty();
    if (!m_hWndTip || !IsWindow(m_hWndTip) || !pWnd || !pWnd->GetSafeHwnd())
        return;
    // Room for 4096 characters; TTM_GETTEXTW is told that size, and wcslen stops at the first
    // null.
    std::wstring text(4096, L'\0');
    TTTOOLINFOW info = ToolInfo(m_pParent->GetSafeHwnd(), pWnd->GetSafeHwnd(), text.data());
    if (!SendMessageW(m_hWndTip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)))
        return;
    info.lpszText = text.data();
    SendMessageW(m_hWndTip, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&info));
    str = AfxNarrow(text.c_str(), std::wcslen(text.c_str()));
}

void CWnd::DragAcceptFiles(BOOL bAccept)
{
    if (m_hWnd)
        ::DragAcceptFiles(m_hWnd, bAccept);
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, char* lpszFile, UINT cch)
{
    if (!hDrop)
        return 0;
    // 0xFFFFFFFF asks for the number of dropped files, which is passed straight through.
    if (iFile == 0xFFFFFFFF)
        return DragQueryFileW(hDrop, iFile, nullptr, 0);
    const UINT length = DragQueryFileW(hDrop, iFile, nullptr, 0);
    if (length == 0)
        return 0;
    std::wstring wide(length + 1, L'\0');
    DragQueryFileW(hDrop, iFile, wide.data(), length + 1);
    const std::string path = AfxNarrow(wide.c_str(), length);
    // With no buffer, it returns the length in bytes of the UTF-8 path, not counting the null.
    if (!lpszFile || cch == 0)
        return static_cast<UINT>(path.size());
    // The copy is cut to fit and keeps one byte for the null: with cch 10 and a 15-byte path, 9
    // bytes are copied and 9 is returned.
    const size_t copied = std::min<size_t>(path.size(), cch - 1);
    std::memcpy(lpszFile, path.data(), copied);
    lpszFile[copied] = '\0';
    return static_cast<UINT>(copied);
}
