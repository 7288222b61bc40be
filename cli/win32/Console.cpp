#include "Console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

HANDLE StreamHandle(int stream)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(stream));
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

std::wstring Utf16(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

bool WriteConsoleText(HANDLE console, const std::string& text)
{
    const std::wstring wide = Utf16(text);
    const wchar_t* at = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
        DWORD put = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left, 16384));
        if (!::WriteConsoleW(console, at, piece, &put, nullptr) || put == 0)
            return false;
        at += put;
        left -= put;
    }
    return true;
}

// The progress line erases with an escape sequence, which a console takes only with virtual
// terminal processing on; the mode it had is given back at exit.
HANDLE g_terminal = INVALID_HANDLE_VALUE;
DWORD g_terminalMode = 0;

void RestoreTerminalMode()
{
    ::SetConsoleMode(g_terminal, g_terminalMode);
}

void EnableEscapes(HANDLE console)
{
    if (g_terminal != INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &g_terminalMode))
        return;
    g_terminal = console;
    if (!(g_terminalMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        && ::SetConsoleMode(console, g_terminalMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        std::atexit(RestoreTerminalMode);
}

}  // namespace

// Windows has no SIGPIPE: a write to a pipe whose reader has gone just fails. Text mode would
// make each "\n" a "\r\n"; the output is the same bytes as on every other system instead.
void PrepareStandardStreams()
{
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
}

bool IsTerminal(int stream)
{
    return IsConsole(StreamHandle(stream));
}

std::size_t TerminalColumns(int stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!::GetConsoleScreenBufferInfo(StreamHandle(stream), &info))
        return 0;
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void WriteToTerminal(int stream, const std::string& text)
{
    const HANDLE handle = StreamHandle(stream);
    if (IsConsole(handle)) {
        EnableEscapes(handle);
        WriteConsoleText(handle, text);
        return;
    }
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD put = 0;
        if (!::WriteFile(handle, at, static_cast<DWORD>(std::min<std::size_t>(left, 1 << 20)), &put, nullptr) || put == 0)
            return;
        at += put;
        left -= put;
    }
}

// A console takes UTF-16; its code page would make anything but ASCII unreadable. A console
// write that fails goes to the stream after all, so that the failure sets its error flag.
void WriteText(std::FILE* stream, const std::string& text)
{
    const HANDLE handle = StreamHandle(::_fileno(stream));
    if (IsConsole(handle)) {
        std::fflush(stream);
        if (WriteConsoleText(handle, text))
            return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string LastWriteErrorText()
{
    return std::strerror(errno);
}
