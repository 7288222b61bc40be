// Reads a control of another program's dialog, as a test on the real desktop needs to:
//   tavrel_window_probe TITLE ID text   the control's text, in UTF-8
//   tavrel_window_probe TITLE ID place  its centre on the screen: "x y"
// Exits 1 when there is no such window or control.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "WindowsText.h"

int main()
{
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count != 4)
        return 2;
    HWND dialog = FindWindowW(L"#32770", args[1]);
    HWND control = dialog ? GetDlgItem(dialog, std::wcstol(args[2], nullptr, 10)) : nullptr;
    if (!control)
        return 1;
    if (std::wstring(args[3]) == L"place") {
        RECT rect = {};
        GetWindowRect(control, &rect);
        std::printf("%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        return 0;
    }
    // Another program's edit answers WM_GETTEXT itself; GetWindowText would not ask it.
    wchar_t text[1024] = {};
    SendMessageTimeoutW(control, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    std::printf("%s\n", Utf8(text).c_str());
    return 0;
}
