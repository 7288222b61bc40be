#pragma once
// Runs the real dialogs on Win32 (under Wine on an X server of their own, or on Windows). A
// dialog runs modally as the program runs it; a script runs inside its loop once it shows, and
// every modal window opened from there (About box, menus, message boxes, file dialogs) is
// answered, in order, by the queued answers, through the framework's one seam.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "AfxWin.h"
#include "WindowsText.h"

// What a test saw of one modal window.
struct ModalRecord {
    CModalWindow::Kind kind;
    std::string caption;
    std::string text;
    UINT type = 0;
    std::wstring shownCaption;  // The real window's title, as the system shows it.
    HWND owner = nullptr;       // The real window's owner.
};

inline std::wstring WindowTitle(HWND hWnd)
{
    wchar_t text[512] = {};
    GetWindowTextW(hWnd, text, static_cast<int>(std::size(text)));
    return text;
}

// Runs the thread's messages until done() or the time is up; answers done().
inline bool RunLoopUntil(const std::function<bool()>& done, int milliseconds = 120000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done() && std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Keys reach a dialog as its own loop gives them, through the dialog manager.
            HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            wchar_t name[16] = {};
            if (root)
                GetClassNameW(root, name, static_cast<int>(std::size(name)));
            if (root && std::wstring(name) == L"#32770" && IsDialogMessageW(root, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return done();
}

inline void Wait(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    RunLoopUntil([until] { return std::chrono::steady_clock::now() >= until; }, milliseconds + 1000);
}

class ModalScript {
public:
    using Answer = std::function<void(const CModalWindow&)>;

    ~ModalScript() { AfxSetModalResponder(nullptr); }

    // Queues the answer for the next modal window that opens.
    void Then(Answer answer) { m_answers.push_back(std::move(answer)); }
    void ThenOk() { Then([](const CModalWindow& window) { window.End(IDOK); }); }

    // Runs dialog modally; script runs once it shows, and must end it.
    INT_PTR Run(CDialog& dialog, std::function<void(CDialog&)> script)
    {
        bool started = false;
        AfxSetModalResponder([&, this](const CModalWindow& window) {
            if (!started && window.dialog == &dialog) {
                started = true;
                script(dialog);
                return;
            }
            m_seen.push_back(ModalRecord{window.kind, window.caption.str(), window.text.str(), window.type, WindowTitle(window.hWnd),
                                         GetWindow(window.hWnd, GW_OWNER)});
            if (m_answers.empty()) {
                ADD_FAILURE() << "unexpected modal window: " << window.caption.str() << " " << window.text.str();
                window.End(window.kind == CModalWindow::Menu ? 0 : IDCANCEL);
                return;
            }
            Answer answer = std::move(m_answers.front());
            m_answers.pop_front();
            answer(window);
        });
        const INT_PTR result = dialog.DoModal();
        AfxSetModalResponder(nullptr);
        EXPECT_TRUE(started) << "the dialog never showed";
        EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " modal window(s) expected but never opened";
        return result;
    }

    const std::vector<ModalRecord>& Seen() const { return m_seen; }

private:
    std::deque<Answer> m_answers;
    std::vector<ModalRecord> m_seen;
};

inline HWND Control(CWnd& dialog, int id)
{
    return GetDlgItem(dialog.GetSafeHwnd(), id);
}

inline std::string ControlText(CWnd& dialog, int id)
{
    return Utf8(WindowTitle(Control(dialog, id)));
}

// What a window's client area shows now, read back from the screen once.
class ClientPixels {
public:
    explicit ClientPixels(HWND hWnd)
    {
        RECT client{};
        GetClientRect(hWnd, &client);
        m_width = client.right;
        m_height = client.bottom;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = m_width;
        info.bmiHeader.biHeight = -m_height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC window = GetDC(hWnd);
        HDC memory = CreateCompatibleDC(window);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, m_width, m_height, window, 0, 0, SRCCOPY);
        GdiFlush();
        const auto* pixels = static_cast<const DWORD*>(bits);
        m_pixels.assign(pixels, pixels + static_cast<size_t>(m_width) * m_height);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(hWnd, window);
    }

    // The colour at x, y of the client area, as RGB() makes it; CLR_INVALID outside it.
    COLORREF At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return CLR_INVALID;
        const DWORD pixel = m_pixels[static_cast<size_t>(y) * m_width + x];
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<DWORD> m_pixels;
};

// A click as the button takes it from the mouse.
inline void Click(CWnd& dialog, int id)
{
    HWND button = Control(dialog, id);
    ASSERT_NE(button, nullptr) << "no control " << id;
    SendMessageW(button, BM_CLICK, 0, 0);
}
