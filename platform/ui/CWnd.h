#pragma once
// A window: a top-level dialog or one of its controls. Messages reach it
// through WindowProc, which runs the handler its message map binds, or the default
// processing of DefWindowProc.

#include <memory>
#include <optional>

#include "CString.h"
#include "MessageMap.h"

class CMenu;
class CWndReceiver;
class CDataExchange;

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window's handle, or null while the window does not exist.
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The control's kind, or nothing for a window that is not a control.
    std::optional<AfxControlClass> GetControlClass() const { return m_kind; }
    int GetDlgCtrlID() const { return m_nID; }

    // The control with this id, or null.
    virtual CWnd* GetDlgItem(int nID) const;

    BOOL EnableWindow(BOOL bEnable = TRUE);  // Answers whether it was disabled before.
    BOOL IsWindowEnabled() const;
    // SW_SHOW or SW_HIDE; answers whether it was visible before.
    BOOL ShowWindow(int nCmdShow);
    // Whether the window and the windows it lies in are shown.
    BOOL IsWindowVisible() const;
    // Places a control in its dialog's client area, in pixels.
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE)
    {
        MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
    }
    // Asks for the whole client area to be painted again, with a WM_PAINT once the window's
    // thread is free.
    void Invalidate(BOOL bErase = TRUE);
    void SetWindowText(const char* text);
    void GetWindowText(CString& text) const;
    CWnd* SetFocus();
    // Raises the window and asks for the keyboard, as far as the desktop lets a program.
    void SetForegroundWindow();
    static CWnd* GetFocus();

    // Sends the message straight to WindowProc and answers its result.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queues the message for the window's thread, which handles it in turn with the rest of
    // its input. Safe from any thread while the window exists; FALSE when it does not. What is
    // still queued when the window goes is dropped.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Sends WM_TIMER with nIDEvent every nElapse milliseconds until KillTimer; setting a timer
    // again restarts it. Answers nIDEvent, or 0 when the window does not exist.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT_PTR nIDEvent);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // The window's own system menu: "&Close", then what AppendMenu added. bRevert restores
    // that default and answers null.
    CMenu* GetSystemMenu(BOOL bRevert);

    // The icon for the window frame; answers the previous one.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;

    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;

    // A message box owned by this window; with no caption, the application's name. Answers
    // IDOK, or for an MB_YESNO question IDYES or IDNO.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

    // Whether files dropped on the window reach it, as WM_DROPFILES.
    void DragAcceptFiles(BOOL bAccept = TRUE);

protected:
    // Default processing of the messages the framework knows.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    void OnClose();
    HCURSOR OnQueryDragIcon();
    void OnDestroy() {}
    void OnSize(UINT, int, int) {}
    void OnTimer(UINT_PTR) {}
    BOOL OnCopyData(CWnd*, COPYDATASTRUCT*) { return FALSE; }
    // Opens the system menu where the user asked for it.
    void OnContextMenu(CWnd* pWnd, CPoint point);

    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    void AttachWindow(HWND hWnd, int nID, std::optional<AfxControlClass> kind = std::nullopt);
    void DetachWindow();

    // Opens the system menu at a global position and sends the chosen command.
    void TrackSystemMenu(int x, int y);

    friend class CDialog;
    friend class CDialogWindow;
    friend LRESULT AfxCallWndProc(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    CWndReceiver* m_pReceiver = nullptr;  // Posted messages and timers; owned by the window.
    int m_nID = 0;
    std::optional<AfxControlClass> m_kind;
    std::unique_ptr<CMenu> m_pSystemMenu;
    HICON m_hBigIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
};

// Where the system's events enter the framework: runs the message and reports an exception that
// leaves its handler, so the window stays usable and the rest of the command does not run.
LRESULT AfxCallWndProc(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam);

#ifdef _WIN32
// The framework's own UTF-8 functions, not Windows' narrow or wide ones of the same name.
#undef RegisterWindowMessage
#undef DragQueryFile
#endif

// A message number of its own for each name, the same for the same name throughout the
// process, from kAfxFirstRegisteredMessage up.
UINT RegisterWindowMessage(const char* lpString);

#ifndef _WIN32
// The longest time between the clicks of a double click, in milliseconds. Windows has its own.
UINT GetDoubleClickTime();
#endif

// A list of strings, one per line, that the user can scroll and move through.
class CListBox : public CWnd {
public:
    // Adds a line at the end and answers its index.
    int AddString(const char* lpszItem);
    int GetCount() const;
    void GetText(int nIndex, CString& rString) const;
    void ResetContent();
};

// Tips shown when the pointer rests on a window.
class CToolTipCtrl {
public:
    BOOL Create(CWnd* pParentWnd);
    BOOL AddTool(CWnd* pWnd, const char* lpszText = nullptr);
    // An empty text takes the tip away.
    void UpdateTipText(const char* lpszText, CWnd* pWnd);
    void GetText(CString& str, CWnd* pWnd) const;

private:
    CWnd* m_pParent = nullptr;
    HWND m_hWndTip = nullptr;  // The system's tip window, where the system has one.
};

// The number of files of a drop (iFile of 0xFFFFFFFF), the length of one's path (no
// buffer), or that path copied into the buffer, NUL-terminated and cut to cch - 1 bytes.
UINT DragQueryFile(HDROP hDrop, UINT iFile, char* lpszFile, UINT cch);
#ifndef _WIN32
// Ends the handling of a drop; the framework keeps nothing after it. Windows has its own.
void DragFinish(HDROP hDrop);
#endif
