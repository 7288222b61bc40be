/*
 * Shows a system message box inside the framework's modal loop. While MessageBoxW runs, a
 * thread-local CBT hook records the first dialog-class window activated on the thread. The loop's
 * shown callback hands that box over once it is visible, and its end callback closes it by posting
 * a click on the button that matches the result. The outer hook and box are saved and restored
 * around each box, so nested boxes each track their own.
 */
#include <string>
#include <utility>

#include "AfxModal.h"
#include "AfxWin32.h"
#include "CWinApp.h"
#include "CWnd.h"

namespace {

// The box the system makes inside MessageBoxW, seen as it is activated.
thread_local HWND t_shownBox = nullptr;
thread_local HHOOK t_hook = nullptr;

LRESULT CALLBACK WatchForBox(int code, WPARAM wParam, LPARAM lParam)
{
    // Only the first activation is recorded; later activations are ignored until the box is reset
    // for the next call.
    if (code == HCBT_ACTIVATE && !t_shownBox) {
        wchar_t name[16] = {};
        GetClassNameW(reinterpret_cast<HWND>(wParam), name, static_cast<int>(std::size(name)));
        // "#32770" is the system's dialog window class, which the message box has.
        if (std::wstring(name) == L"#32770")
            t_shownBox = reinterpret_cast<HWND>(wParam);
    }
    return CallNextHookEx(t_hook, code, wParam, lParam);
}

// The button of the box that gives result: a question's Yes or No, else OK or Cancel.
int AnswerOf(int result)
{
    // Any other result is answered with OK: IDRETRY, for instance, clicks IDOK.
    return result == IDCANCEL || result == IDYES || result == IDNO ? result : IDOK;
}

}  // namespace

int CWnd::MessageBox(const char* text, const char* caption, UINT type)
{
    const CString title = caption ? CString(caption) : AfxGetAppName();
    CModalWindow window;
    window.kind = CModalWindow::MessageBox;
    window.text = text;
    window.caption = title;
    window.type = type;

    HWND box = nullptr;
    AfxModalLoop loop;
    loop.run = [&] {
        const HWND outerBox = std::exchange(t_shownBox, nullptr);
        const HHOOK outerHook = std::exchange(t_hook, SetWindowsHookExW(WH_CBT, &WatchForBox, nullptr, GetCurrentThreadId()));
        // If the hook could not be installed, t_hook is null, no box is ever recorded, and shown
        // keeps answering null.
        const int result = MessageBoxW(m_hWnd, AfxWide(text).c_str(), AfxWide(title.str()).c_str(), type);
        if (t_hook)
            UnhookWindowsHookEx(t_hook);
        t_hook = outerHook;
        t_shownBox = outerBox;
        // Cleared once the box has closed, so end posts nothing to a handle that may since be
        // reused.
        box = nullptr;
        return result;
    };
    loop.shown = [&box] {
        if (!box && t_shownBox && ::IsWindowVisible(t_shownBox))
            box = t_shownBox;
        return box;
    };
    loop.end = [&box](int result) {
        if (box && IsWindow(box))
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(AnswerOf(result)), BN_CLICKED), 0);
    };
    return AfxRunModal(window, m_hWnd, std::move(loop));
}
