#pragma once

// What a dry run adds to each file's line under --keep-none, which these runs are given unless
// they keep originals, and with --output-dir.
constexpr const char* kKeepNoneUndo = "; it cannot be undone: --keep-none keeps no originals";
constexpr const char* kCopiesUndo = "; it cannot be undone: copies made with --output-dir keep no originals";
// Runs the built tavrel-filter in a child process, as a script would, and gives what it saw:
// standard output, standard error and the exit status. The child may run under limits, with
// more environment, and as another user.

#ifdef _WIN32
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RunCommand.h"
#include "TestFiles.h"
#include "WindowsProcess.h"

// The command line may only add environment on Windows: limits, /dev/full, preloading and
// other users are POSIX's.
struct Limits {
    std::vector<std::pair<std::string, std::string>> environment{};
    // Unless set, the run is given --keep-none first, as on POSIX.
    bool keepOriginals = false;
    bool held = false;  // Made suspended: it runs nothing of its own until Release.
};

inline std::vector<std::string> KeepingArguments(const std::vector<std::string>& args, const Limits& limits)
{
    std::vector<std::string> given = args;
    if (!limits.keepOriginals)
        given.insert(given.begin(), "--keep-none");
    return given;
}

// The program beside the test program's build folder, wherever that folder is now.
inline std::string FilterProgram()
{
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return Utf8(folder) + TAVREL_FILTER_RELATIVE_PATH;
}

// A tavrel-filter started in folder cwd and not yet waited for. Output goes to files of its
// own folder, so the folder under test holds only what the program leaves there.
class FilterProcess {
public:
    FilterProcess(const std::vector<std::string>& args, const std::string& cwd, const Limits& limits = {})
        : m_process(std::make_unique<WindowsProcess>(FilterProgram(), KeepingArguments(args, limits), cwd, m_capture.path("out"),
                                                     m_capture.path("err"), limits.environment, limits.held))
    {
    }

    // Lets a held run go; true when it was held and now runs.
    bool Release() { return m_process->Release(); }

    Outcome Wait()
    {
        Outcome outcome;
        outcome.status = m_process->Wait();
        outcome.out = ReadText(m_capture.path("out"));
        outcome.err = ReadText(m_capture.path("err"));
        return outcome;
    }

private:
    TempDir m_capture;
    std::unique_ptr<WindowsProcess> m_process;
};
#else
#include <fcntl.h>
#include <grp.h>

#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "FailingNew.h"
#include "RunCommand.h"
#include "TestFiles.h"
#include "TestUsers.h"

struct Limits {
    rlim_t fileSize = RLIM_INFINITY;
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t openFiles = RLIM_INFINITY;  // The descriptor limit, soft and hard: small groups of files.
    bool stdoutFull = false;  // Standard output is /dev/full.
    int stdoutTo = -1;  // When set, standard output is this descriptor, such as a pipe's end.
    std::size_t failNewFrom = 0;  // When set, every new[] of this many bytes or more fails.
    const TestUser* user = nullptr;  // When set, the child runs as this user.
    std::vector<std::pair<std::string, std::string>> environment{};
    std::vector<std::string> unset{};  // Variables the child does not inherit.
    // Unless set, the run is given --keep-none first: the tests of how a file is rewritten
    // leave their backup folders as they found them, and tests side by side share no kept runs.
    bool keepOriginals = false;
    bool held = false;  // Forked, but not yet the program: it waits before exec until Release.
};


// A test user cannot reach a build folder inside a folder closed to others, such as a clone in
// root's home, so what it runs is a copy of the program in a folder anyone may enter, made once
// for the test program and removed at its end.
inline std::string RunnableByOthers(const std::string& program)
{
    namespace fs = std::filesystem;
    static TempDir folder;
    const std::string copy = folder.path(fs::path(program).filename().string());
    if (!fs::exists(copy)) {
        fs::permissions(folder.str(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(program, copy);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    return copy;
}

inline void LimitChild(int resource, rlim_t value)
{
    if (value == RLIM_INFINITY)
        return;
    const rlimit limit{value, value};
    if (::setrlimit(resource, &limit) != 0)
        ::_exit(125);
}

// A tavrel-filter started in folder cwd and not yet waited for. Output goes to files of its
// own folder, so the folder under test holds only what the program leaves there.
class FilterProcess {
public:
    FilterProcess(const std::vector<std::string>& args, const std::string& cwd, const Limits& limits = {})
        : m_stdoutFull(limits.stdoutFull || limits.stdoutTo >= 0)
    {
        const std::string program = limits.user ? RunnableByOthers(TAVREL_FILTER_PATH) : TAVREL_FILTER_PATH;
        const std::string preload = limits.user && limits.failNewFrom ? RunnableByOthers(TAVREL_FAILING_NEW_PATH) : TAVREL_FAILING_NEW_PATH;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        static char keepNone[] = "--keep-none";
        if (!limits.keepOriginals)
            argv.push_back(keepNone);
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const std::string outPath = m_capture.path("out"), errPath = m_capture.path("err");
        int hold[2] = {-1, -1};
        if (limits.held && ::pipe2(hold, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid != 0) {
            if (limits.held) {
                ::close(hold[0]);
                m_hold = m_pid > 0 ? hold[1] : (::close(hold[1]), -1);
            }
            return;
        }
        if (limits.held) {
            // Released by a byte, not by the pipe's end: runs forked later hold copies of this
            // pipe's writing end until their own release.
            ::close(hold[1]);
            char byte = 0;
            ssize_t got;
            while ((got = ::read(hold[0], &byte, 1)) < 0 && errno == EINTR) {
            }
            if (got != 1)
                ::_exit(123);
        }
        const int out = limits.stdoutTo >= 0 ? limits.stdoutTo
                        : limits.stdoutFull  ? ::open("/dev/full", O_WRONLY)
                                             : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0)
            ::_exit(125);
        // Past the size limit a write then fails with EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        // As a shell starts it: a reader that goes away would end it, unless it sees to that itself.
        ::signal(SIGPIPE, SIG_DFL);
        LimitChild(RLIMIT_FSIZE, limits.fileSize);
        LimitChild(RLIMIT_AS, limits.addressSpace);
        LimitChild(RLIMIT_NOFILE, limits.openFiles);
        for (const std::string& name : limits.unset)
            ::unsetenv(name.c_str());
        for (const auto& [name, value] : limits.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (limits.user && (::setgroups(limits.user->groups.size(), limits.user->groups.data()) != 0 ||
                            ::setgid(limits.user->gid) != 0 || ::setuid(limits.user->uid) != 0))
            ::_exit(124);
        // A run that hangs ends here instead of holding up the suite.
        ::alarm(60);
        if (limits.failNewFrom) {
            ::setenv("LD_PRELOAD", preload.c_str(), 1);
            ::setenv(kFailNewFromVariable, std::to_string(limits.failNewFrom).c_str(), 1);
        }
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    FilterProcess(const FilterProcess&) = delete;
    FilterProcess& operator=(const FilterProcess&) = delete;
    ~FilterProcess()
    {
        // A run never released is ended where it waits.
        if (m_hold >= 0)
            ::close(m_hold);
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }

    // Lets a held run go; true when it was held and now runs.
    bool Release()
    {
        if (m_hold < 0)
            return false;
        const bool released = ::write(m_hold, "go", 1) == 1;
        ::close(m_hold);
        m_hold = -1;
        return released;
    }

    // Waits for the end, releasing a held run first; the status is 128 + the signal for a
    // process a signal ended.
    Outcome Wait()
    {
        Release();
        Outcome outcome;
        int status = 0;
        m_waited = true;
        if (m_pid < 0 || ::waitpid(m_pid, &status, 0) != m_pid)
            return outcome;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = m_stdoutFull ? std::string() : ReadText(m_capture.path("out"));
        outcome.err = ReadText(m_capture.path("err"));
        return outcome;
    }

private:
    TempDir m_capture;
    bool m_stdoutFull;
    pid_t m_pid = -1;
    int m_hold = -1;  // The test's end of a held run's pipe.
    bool m_waited = false;
};

#endif

// Runs tavrel-filter with args in folder cwd to its end.
inline Outcome RunFilter(const std::vector<std::string>& args, const std::string& cwd, const Limits& limits = {})
{
    FilterProcess process(args, cwd, limits);
    return process.Wait();
}
