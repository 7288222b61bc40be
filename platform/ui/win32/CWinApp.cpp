/*
 * Starts and runs the Win32 program. AfxWinMain collects the arguments, calls the application's
 * InitApplication and then InitInstance, and runs the message loop until WM_QUIT.
 * AfxExecutableName and AfxPumpMessages serve the rest of the framework.
 */
#include "CWinApp.h"

#include <shellapi.h>

#include "AfxWin32.h"
#include "AppSystem.h"

CString AfxExecutableName()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    // The buffer doubles while the name fills it exactly, since that means it was cut: 260, then
    // 520 characters, and so on.
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // The extension is removed from the last dot, but a name starting with a dot is kept whole:
    // app.exe gives app.
    if (const size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return CString(AfxNarrow(name));
}

void AfxPumpMessages(BOOL bUserInput)
{
    MSG msg;
    // When bUserInput is FALSE, only paint, posted and sent messages are removed, so keyboard and
    // mouse input stays queued.
    const UINT filter = bUserInput ? PM_REMOVE : PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
    while (PeekMessageW(&msg, nullptr, 0, 0, filter)) {
        if (msg.message == WM_QUIT) {
            // WM_QUIT is posted again so that the loop which called this still sees it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int AfxWinMain(int, char**)
{
    // The system's own command line, in UTF-16, so that any name comes through.
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        // Index 0 is the program's own path and is skipped.
        for (int i = 1; i < count; ++i)
            AfxCommandLineArgsToSet().emplace_back(AfxNarrow(arguments[i], wcslen(arguments[i])));
        LocalFree(arguments);
    }
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    if (!app->InitApplication())
        return app->ExitInstance();
    if (!app->InitInstance())
        return app->ExitInstance();
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // GetMessageW returns -1 on error, which ends the program with status 1.
    const int status = got == 0 ? static_cast<int>(msg.wParam) : 1;
    // ExitInstance runs only when the quit code is 0; a nonzero code is returned without calling
    // it.
    return status != 0 ? status : app->ExitInstance();
}
