/*
 * Reports whether a descriptor is a terminal and how wide it is, and writes text to a raw
 * descriptor or a stdio stream.
 */
#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

bool IsTerminal(int stream)
{
    return ::isatty(stream) == 1;
}

std::size_t TerminalColumns(int stream)
{
    winsize size {};
    return ::ioctl(stream, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void WriteToTerminal(int stream, const std::string& text)
{
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t put = ::write(stream, at, left);
        // A write cut short by a signal is retried; any other failure, or a write that takes
        // nothing, ends the loop silently.
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        at += put;
        left -= static_cast<std::size_t>(put);
    }
}

void PrepareStandardStreams()
{
    // With SIGPIPE ignored, a write to a pipe whose reader has gone fails with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

void WriteText(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string LastWriteErrorText()
{
    return std::strerror(errno);
}
