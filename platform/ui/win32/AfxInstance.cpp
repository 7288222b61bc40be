#include "AfxInstance.h"

#include <memory>
#include <string>
#include <utility>

#include "AfxInstanceSystem.h"
#include "AfxWin32.h"
#include "CWnd.h"

namespace {

// A handful of files from Explorer takes a few kilobytes; this is far beyond any real
// selection, and bounds what a stuck or hostile peer can make the window hold.
constexpr DWORD kMostPathBytes = DWORD{64} << 20;
constexpr UINT kAnswerMilliseconds = 5000;

std::wstring PropertyName(const char* name)
{
    return L"Afx.Instance:" + AfxWide(name);
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The user a process runs as, as the bytes of its SID; empty when it cannot be told.
std::string ProcessUser(DWORD processId)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    HANDLE token = nullptr;
    if (!process || !OpenProcessToken(process.get(), TOKEN_QUERY, &token))
        return {};
    UniqueHandle tokenHolder(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

bool IsThisUsersWindow(HWND hWnd)
{
    DWORD processId = 0;
    if (!hWnd || !GetWindowThreadProcessId(hWnd, &processId) || processId == 0)
        return false;
    const std::string theirs = ProcessUser(processId);
    return !theirs.empty() && theirs == ProcessUser(GetCurrentProcessId());
}

struct Search {
    std::wstring property;
    HWND found = nullptr;
};

BOOL CALLBACK FindListener(HWND hWnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<Search*>(lParam);
    if (GetPropW(hWnd, search->property.c_str()) && IsThisUsersWindow(hWnd)) {
        search->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

// The listening window's claim on its name, for this desktop's session.
HANDLE g_listening = nullptr;
HWND g_listener = nullptr;

}  // namespace

bool AfxIsTrustedSender(HWND hSender, const COPYDATASTRUCT* data)
{
    return data && data->cbData <= kMostPathBytes && IsThisUsersWindow(hSender);
}

BOOL AfxHandToRunningInstance(const char* lpszName, const std::vector<CString>& files)
{
    Search search{PropertyName(lpszName)};
    EnumWindows(&FindListener, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return FALSE;
    std::string paths;
    for (const CString& file : files) {
        paths += file.str();
        paths.push_back('\0');
    }
    if (paths.size() > kMostPathBytes)
        return FALSE;
    // The window tells who sent the files by the sender's window, so this start has one.
    HWND sender = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!sender)
        return FALSE;
    DWORD processId = 0;
    GetWindowThreadProcessId(search.found, &processId);
    AllowSetForegroundWindow(processId);
    COPYDATASTRUCT data{kAfxOpenFilesData, static_cast<DWORD>(paths.size()), paths.data()};
    DWORD_PTR taken = 0;
    const LRESULT sent = SendMessageTimeoutW(search.found, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data),
                                             SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerMilliseconds, &taken);
    DestroyWindow(sender);
    return sent != 0 && taken != 0;
}

void AfxListenForInstances(const char* lpszName, CWnd* pWnd)
{
    const std::wstring property = PropertyName(lpszName);
    if (g_listener && IsWindow(g_listener))
        RemovePropW(g_listener, property.c_str());
    g_listener = nullptr;
    if (g_listening)
        CloseHandle(std::exchange(g_listening, nullptr));
    if (!pWnd || !pWnd->GetSafeHwnd())
        return;
    // Only one window listens per name: while another instance's does, this one stays deaf.
    const std::wstring mutexName = L"Local\\Afx.Instance." + AfxWide(lpszName);
    HANDLE claim = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (!claim)
        return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(claim);
        return;
    }
    g_listening = claim;
    g_listener = pWnd->GetSafeHwnd();
    SetPropW(g_listener, property.c_str(), reinterpret_cast<HANDLE>(1));
}
