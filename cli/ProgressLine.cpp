#include "ProgressLine.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "OutcomeMessages.h"

namespace {

constexpr double kFirstAfter = 1.0;
constexpr double kRedrawEvery = 0.2;
const std::string kErase = "\r\x1B[K";

double Now()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Columns the text takes, counting each UTF-8 character as one.
std::size_t Columns(const std::string& text)
{
    std::size_t columns = 0;
    for (const char c : text)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

// The end of text that fits in columns, marked as cut; whole UTF-8 characters only.
std::string Tail(const std::string& text, std::size_t columns)
{
    if (Columns(text) <= columns)
        return text;
    if (columns < 4)
        return std::string();
    std::size_t at = text.size(), kept = 0;
    while (at > 0 && kept < columns - 3) {
        --at;
        kept += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    }
    return "..." + text.substr(at);
}

void WriteAll(int fd, const std::string& text)
{
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, at, left);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;  // The progress line is a courtesy: a terminal that is gone is not an error of the run.
        at += put;
        left -= static_cast<std::size_t>(put);
    }
}

}  // namespace

void FormatBytes(std::uint64_t bytes, char* text, std::size_t size)
{
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        std::snprintf(text, size, "%llu B", static_cast<unsigned long long>(bytes));
        return;
    }
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(text, size, "%.1f %s", value, kUnits[unit]);
}

ProgressLine::ProgressLine(int fd, bool enabled) : m_fd(fd), m_active(enabled && ::isatty(fd) == 1), m_start(Now()) {}

void ProgressLine::Show(std::size_t filesDone, std::size_t filesTotal, std::uint64_t bytesDone, const char* name)
{
    if (!m_active)
        return;
    const double now = Now();
    if (now - m_start < kFirstAfter || (m_shown && now - m_drawn < kRedrawEvery))
        return;
    char counts[96], bytes[32];
    FormatBytes(bytesDone, bytes, sizeof bytes);
    std::snprintf(counts, sizeof counts, "%zu of %zu files, %s", filesDone, filesTotal, bytes);
    std::string text = counts;
    winsize size {};
    const std::size_t width = ::ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    // One column is left free, so that the line never wraps and \r always reaches its start.
    if (name && Columns(text) + 3 < width - 1)
        text += ": " + Tail(Printable(name), width - 1 - Columns(text) - 2);
    WriteAll(m_fd, "\r" + Tail(text, width - 1) + "\x1B[K");
    m_shown = true;
    m_drawn = now;
}

void ProgressLine::Clear()
{
    if (!m_shown)
        return;
    WriteAll(m_fd, kErase);
    m_shown = false;
}
