/*
 * Starts a virtual X display with Xvfb and an openbox window manager for desktop tests, and drives
 * it with xdotool. StartDisplay reads the display number Xvfb writes to a pipe, then waits for
 * openbox to manage the screen. Desktop::Start does this for the one shared desktop and exports
 * its settings so Qt widgets made afterwards open on it; OtherDisplay starts a second one. The
 * helpers run xdotool once per call with a time limit, and windows are closed through the window
 * manager's alt+F4.
 */
#include "Desktop.h"
#include "Tools.h"

#include <poll.h>

#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>

namespace {

// openbox, once it manages the screen, names itself on the root window. On a loaded machine, or
// a fresh one whose font cache is made at the first start, that can take many seconds; an
// openbox that ended before it managed the screen is started again.
bool WaitForWindowManager(const std::string& display, Child& windowManager, std::string& failure)
{
    QElapsedTimer timer;
    timer.start();
    // Counts openbox starts, the first made by StartDisplay; once the third has ended it gives up.
    int starts = 1;
    while (timer.elapsed() < 90000) {
        // grep -q turns the presence of a window id into the shell's exit status, 0 once openbox
        // has set the property.
        Child probe({"sh", "-c", "DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"});
        while (probe.Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (probe.Status() == 0)
            return true;
        if (!windowManager.Running()) {
            if (starts == 3) {
                failure = "openbox ended three times before it managed Xvfb's screen, the last time with status " +
                          std::to_string(windowManager.Status());
                return false;
            }
            windowManager = Child({"env", "DISPLAY=" + display, "openbox", "--sm-disable"});
            ++starts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure = "openbox did not manage Xvfb's screen within 90 s";
    return false;
}

}  // namespace

Desktop& TheDesktop()
{
    // One desktop for the whole test process, made on the first call.
    static Desktop desktop;
    return desktop;
}

bool StartDisplay(Child& server, Child& windowManager, std::string& display, std::string& failure)
{
    failure = FirstMissingTool({"Xvfb", "openbox", "xdotool", "xprop"});
    if (!failure.empty())
        return false;
    // With -displayfd Xvfb picks a free display and writes its number and a newline to this pipe.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        failure = "no pipe for Xvfb's display number";
        return false;
    }
    server = Child({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp"},
                   -1);
    ::close(pipeFds[1]);
    // The write end was closed here so that if Xvfb ends without writing, read sees end of file
    // and the loop stops; each byte may take up to 60 s.
    std::string number;
    pollfd reader{pipeFds[0], POLLIN, 0};
    while (::poll(&reader, 1, 60000) > 0) {
        char c = 0;
        if (::read(pipeFds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(pipeFds[0]);
    if (number.empty()) {
        failure = "Xvfb did not start";
        return false;
    }
    display = ":" + number;
    windowManager = Child({"env", "DISPLAY=" + display, "openbox", "--sm-disable"});
    return WaitForWindowManager(display, windowManager, failure);
}

bool Desktop::Start()
{
    // After a start, DISPLAY, the runtime folder and the xcb platform are exported for Qt and the
    // tools started later; the runtime folder gets mode 0700, which the XDG base directory spec
    // asks of it.
    if (!StartDisplay(m_server, m_windowManager, m_display, m_failure))
        return false;
    ::setenv("DISPLAY", m_display.c_str(), 1);
    ::chmod(m_runtime.str().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", m_runtime.str().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    m_failure.clear();
    return true;
}

OtherDisplay::OtherDisplay()
{
    // A second display with its own server and window manager; m_failure stays set when it could
    // not start.
    if (StartDisplay(m_server, m_windowManager, m_display, m_failure))
        m_failure.clear();
}

bool Xdotool(const std::vector<std::string>& args)
{
    return XdotoolOn("", args);
}

bool XdotoolOn(const std::string& display, const std::vector<std::string>& args)
{
    std::vector<std::string> command{"xdotool"};
    // Runs xdotool through env so it targets the given display; an empty one uses the inherited
    // DISPLAY.
    if (!display.empty())
        command.insert(command.begin(), {"env", "DISPLAY=" + display});
    command.insert(command.end(), args.begin(), args.end());
    QElapsedTimer timer;
    timer.start();
    Child xdotool(command);
    // A command that has not ended within 30 s counts as failed.
    const bool done = xdotool.Wait(30000) && xdotool.Status() == 0;
    if (std::getenv("TAVREL_DESKTOP_VERBOSE")) {
        std::string line;
        for (const std::string& arg : command)
            line += arg + " ";
        std::fprintf(stderr, "%s: %s after %lld ms\n", line.c_str(), done ? "done" : "failed", static_cast<long long>(timer.elapsed()));
    }
    return done;
}

bool CloseThroughTheWindowManager(const std::string& display, Child& process, int milliseconds)
{
    const std::string pid = std::to_string(process.Pid());
    // Picks the first visible window of the process titled exactly Tavrel, activates it and checks
    // it is the active window before sending alt+F4, so the key reaches only that window.
    const std::string close = "w=$(xdotool search --onlyvisible --all --pid " + pid + " --name '^Tavrel$' | head -n 1) && [ -n \"$w\" ] &&"
                              " xdotool windowactivate --sync \"$w\" && [ \"$(xdotool getactivewindow)\" = \"$w\" ] && xdotool key alt+F4";
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        Child attempt({"env", "DISPLAY=" + (display.empty() ? TheDesktop().Display() : display), "sh", "-c", close});
        attempt.Wait(10000);
        // After a sent alt+F4 the process gets 3 s to end, otherwise 200 ms before the next try.
        if (process.Wait(attempt.Status() == 0 ? 3000 : 200))
            return true;
    }
    return !process.Running();
}

QPoint CentreOf(QWidget* widget)
{
    // Screen coordinates, which xdotool mousemove takes.
    return widget->mapToGlobal(widget->rect().center());
}

bool ClickThroughTheServer(QWidget* widget, int count, int delayMilliseconds)
{
    const QPoint at = CentreOf(widget);
    // Not --sync: it waits for a motion that never comes when the pointer is there already.
    return Xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "sleep", "0.1", "click", "--repeat",
                    std::to_string(count), "--delay", std::to_string(delayMilliseconds), "1"});
}
