/*
 * Keeps one terminal line that redraws itself in place: Show stays silent for the first second
 * after construction, then redraws at most every 0.2 seconds by the given clock, fitting files,
 * bytes and the current name's tail one column short of the terminal width. Clear erases the line,
 * so the next ordinary output starts at its beginning.
 */
#include "ProgressLine.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "ColumnWidth.h"
#include "Console.h"
#include "OutcomeMessages.h"
#include "Translation.h"

namespace {

constexpr double kFirstAfter = 1.0;
constexpr double kRedrawEvery = 0.2;
const std::string kErase = "\r\x1B[K";

}  // namespace

double ProgressLine::SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void FormatBytes(std::uint64_t bytes, char* text, std::size_t size)
{
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        std::snprintf(text, size, "%llu B", static_cast<unsigned long long>(bytes));
        return;
    }
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Each pass divides by 1024 and moves one unit up, stopping at TiB; 5,000,000 bytes gives
    // 4882.8, then 4.77, printed as "4.8 MiB".
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(text, size, "%.1f %s", value, kUnits[unit]);
}

ProgressLine::ProgressLine(int fd, bool enabled, Clock clock)
    : m_fd(fd), m_active(enabled && IsTerminal(fd)), m_clock(clock), m_start(clock())
{
}

void ProgressLine::Show(std::size_t filesDone, std::size_t filesTotal, std::uint64_t bytesDone, const char* name)
{
    if (!m_active)
        return;
    const double now = m_clock();
    if (now - m_start < kFirstAfter || (m_shown && now - m_drawn < kRedrawEvery))
        return;
    char counts[96], bytes[32];
    FormatBytes(bytesDone, bytes, sizeof bytes);
    std::snprintf(counts, sizeof counts, AfxTr("%zu of %zu files, %s"), filesDone, filesTotal, bytes);
    std::string text = counts;
    const std::size_t columns = TerminalColumns(m_fd);
    const std::size_t width = columns > 0 ? columns : 80;
    // One column is left free, so that the line never wraps and \r always reaches its start.
    if (name && TextColumns(text) + 3 < width - 1)
        text += ": " + TextTail(Printable(name), width - 1 - TextColumns(text) - 2);
    // The carriage return goes back to the line's start, and ESC [K erases whatever an earlier,
    // longer line left to the right of the new text.
    WriteToTerminal(m_fd, "\r" + TextTail(text, width - 1) + "\x1B[K");
    m_shown = true;
    m_drawn = now;
}

void ProgressLine::Clear()
{
    if (!m_shown)
        return;
    WriteToTerminal(m_fd, kErase);
    m_shown = false;
}
