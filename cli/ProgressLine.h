#pragma once
// The one self-overwriting line that shows how far a long run has got: files done of all,
// bytes done and the name being worked on. It appears only on a terminal, and only once the
// run has taken about a second, so short runs, logs and pipes never see it.

#include <cstddef>
#include <cstdint>

class ProgressLine {
public:
    // Seconds from any fixed point; only differences between two readings count.
    using Clock = double (*)();

    // The steady clock the line is timed by unless told another.
    static double SteadySeconds();

    // Shows nothing unless enabled and fd is a terminal. The run's time is taken from clock,
    // starting now.
    ProgressLine(int fd, bool enabled, Clock clock = SteadySeconds);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Redraws the line, a few times a second at most.
    void Show(std::size_t filesDone, std::size_t filesTotal, std::uint64_t bytesDone, const char* name);
    // Erases the line, so that other output starts at the beginning of the line.
    void Clear();

private:
    int m_fd;
    bool m_active;
    Clock m_clock;
    bool m_shown = false;
    double m_start = 0;
    double m_drawn = 0;
};

// A byte count as people read it: "512 B", "3.4 KiB", "1.2 GiB".
void FormatBytes(std::uint64_t bytes, char* text, std::size_t size);
