#pragma once
// A real desktop for the tests that depend on what an X server and a window manager do:
// Xvfb on a display of its own, openbox on it, and input sent through the server with
// xdotool, as a user's mouse and keyboard send it. Offscreen events go through Qt and cannot
// show input that waits in the X connection while the program is busy.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPoint>
#include <QWidget>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FilterDriver.h"
#include "TestFiles.h"

// A program started in the background, ended (SIGTERM, then SIGKILL) with the object.
class Child {
public:
    Child() = default;
    explicit Child(const std::vector<std::string>& args, int stdoutFd = -1)
    {
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
            if (!std::getenv("TAVREL_DESKTOP_VERBOSE"))
                ::dup2(null, 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    Child(Child&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)), m_status(other.m_status) {}
    Child& operator=(Child&& other) noexcept
    {
        End();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = other.m_status;
        return *this;
    }
    ~Child() { End(); }

    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return false;
    }
    pid_t Pid() const { return m_pid; }
    // Its exit status once it has ended: 128 + the signal for one a signal ended.
    int Status() const { return m_status; }

    // Lets this process's own windows work while the child runs; false if it outlives the time.
    bool Wait(int milliseconds = 60000)
    {
        return RunLoopUntil([this] { return !Running(); }, milliseconds);
    }

private:
    void End()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100 && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_status = -1;
};

// The one desktop of the test program: started before the QApplication, which then talks to
// it, and ended after the tests.
class Desktop {
public:
    // Starts Xvfb and openbox; on failure, why, for the tests to report as their skip.
    bool Start();
    void Stop()
    {
        m_windowManager = Child();
        m_server = Child();
    }
    const std::string& Display() const { return m_display; }
    const std::string& Failure() const { return m_failure; }
    bool Running() const { return m_failure.empty(); }

private:
    Child m_server;
    Child m_windowManager;
    std::string m_display;
    std::string m_failure = "the desktop was not started";
    TempDir m_runtime;  // The user's private runtime folder for the session.
};

Desktop& TheDesktop();

// Xvfb (Xvfb, openbox, xdotool, xprop) started on a display of its own with a window manager,
// true when both run; on failure, why.
bool StartDisplay(Child& server, Child& windowManager, std::string& display, std::string& failure);

// A second display beside the session's, with its own window manager, for as long as the object
// lives. The test program's environment still names the session's display.
class OtherDisplay {
public:
    OtherDisplay();
    const std::string& Display() const { return m_display; }
    const std::string& Failure() const { return m_failure; }
    bool Running() const { return m_failure.empty(); }

private:
    Child m_server;
    Child m_windowManager;
    std::string m_display;
    std::string m_failure = "the display was not started";
};

// Runs xdotool with these arguments, while this process's windows keep working; true when it
// succeeded.
bool Xdotool(const std::vector<std::string>& args);
// The same on another display (the session's when empty).
bool XdotoolOn(const std::string& display, const std::vector<std::string>& args);

// Closes the process's window "Tavrel" as a user does, with alt+F4 to the window manager, and
// waits for the process to end; true when it did. The key goes only once that window is the
// active one, and again if a window that took the focus back took the key instead.
bool CloseThroughTheWindowManager(const std::string& display, Child& process, int milliseconds = 20000);

// The centre of a widget, in the screen's coordinates.
QPoint CentreOf(QWidget* widget);

// Moves the pointer to the widget's centre and clicks it count times, delay ms apart.
bool ClickThroughTheServer(QWidget* widget, int count = 1, int delayMilliseconds = 100);
