#pragma once
// A program started on Windows as a shell starts it, its standard output and error captured in
// files, with more environment. The tests' counterpart of fork and exec there.

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "WindowsText.h"

// One argument as CommandLineToArgvW and the C runtime read it back: quoted where it has a
// space, a tab or a quote, with the backslashes before a quote doubled.
inline std::wstring QuotedArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// This process's environment with the given variables set, as CreateProcessW takes it.
inline std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* at = block; *at; at += std::wcslen(at) + 1)
            entries.emplace_back(at);
        ::FreeEnvironmentStringsW(block);
    }
    const auto nameOf = [](const std::wstring& entry) {
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
        return name;
    };
    for (const auto& [name, value] : changes) {
        const std::wstring entry = Wide(name) + L"=" + Wide(value);
        std::erase_if(entries, [&](const std::wstring& old) { return nameOf(old) == nameOf(entry); });
        entries.push_back(entry);
    }
    std::wstring result;
    for (const std::wstring& entry : entries)
        result += entry + L'\0';
    return result + L'\0';
}

class WindowsProcess {
public:
    // Runs program with args in folder cwd (this process's own when empty); standard input is
    // empty, standard output and error go to the files outPath and errPath. A held program is
    // made but runs nothing of its own until Release.
    WindowsProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& outPath, const std::string& errPath,
                   const std::vector<std::pair<std::string, std::string>>& environment = {}, bool held = false)
    {
        std::wstring commandLine = QuotedArgument(Wide(program));
        for (const std::string& arg : args)
            commandLine += L" " + QuotedArgument(Wide(arg));
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const auto create = [&](const std::string& path, DWORD access, DWORD disposition) {
            return ::CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        const HANDLE in = create("NUL", GENERIC_READ, OPEN_EXISTING);
        const HANDLE out = create(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE err = create(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        std::wstring block = EnvironmentBlock(environment);
        const std::wstring folder = Wide(cwd);
        PROCESS_INFORMATION started{};
        if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
            ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | (held ? CREATE_SUSPENDED : 0), block.data(),
                             folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
            if (held)
                m_heldThread = started.hThread;
            else
                ::CloseHandle(started.hThread);
            m_process = started.hProcess;
        }
        for (const HANDLE handle : {in, out, err})
            if (handle != INVALID_HANDLE_VALUE)
                ::CloseHandle(handle);
    }
    WindowsProcess(const WindowsProcess&) = delete;
    WindowsProcess& operator=(const WindowsProcess&) = delete;
    ~WindowsProcess()
    {
        if (m_heldThread)
            ::CloseHandle(m_heldThread);
        if (m_process) {
            ::TerminateProcess(m_process, 1);
            ::WaitForSingleObject(m_process, INFINITE);
            ::CloseHandle(m_process);
        }
    }

    // Lets a held program run; true when it was held and now runs.
    bool Release()
    {
        if (!m_heldThread)
            return false;
        const bool resumed = ::ResumeThread(m_heldThread) == 1;
        ::CloseHandle(m_heldThread);
        m_heldThread = nullptr;
        return resumed;
    }

    // The exit code, or -1 for a program that did not start or was ended after a minute. A held
    // program is released first.
    int Wait()
    {
        Release();
        if (!m_process)
            return -1;
        DWORD code = static_cast<DWORD>(-1);
        if (::WaitForSingleObject(m_process, 60000) != WAIT_OBJECT_0)
            ::TerminateProcess(m_process, static_cast<UINT>(-1));
        else
            ::GetExitCodeProcess(m_process, &code);
        ::WaitForSingleObject(m_process, INFINITE);
        ::CloseHandle(m_process);
        m_process = nullptr;
        return static_cast<int>(code);
    }

private:
    HANDLE m_process = nullptr;
    HANDLE m_heldThread = nullptr;
};
