/*
 * Runs the child with its standard output and error redirected to two files in a TempDir, waits
 * for it, then reads both files back into an Outcome. The folder and its files are removed when
 * the function returns.
 */
#pragma once
// Runs a program found on the PATH in a child process, with more environment, and gives what
// it printed and its exit status.

#ifdef _WIN32
#include "WindowsProcess.h"
#else
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#endif

#include <string>
#include <utility>
#include <vector>

#include "TestFiles.h"
#include "Tools.h"

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::string& path)
{
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

#ifdef _WIN32
inline Outcome RunCommand(const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    TempDir capture;
    Outcome outcome;
    WindowsProcess child(args.at(0), std::vector<std::string>(args.begin() + 1, args.end()), "", capture.path("out"),
                         capture.path("err"), environment);
    outcome.status = child.Wait();
    outcome.out = ReadText(capture.path("out"));
    outcome.err = ReadText(capture.path("err"));
    return outcome;
}
#else
// The status is 128 + the signal for a program a signal ended.
inline Outcome RunCommand(const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    TempDir capture;
    const std::string outPath = capture.path("out"), errPath = capture.path("err");
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Built before fork, so the child after a failed exec only writes bytes already in memory.
    const std::string missing = ToolMissing(args.at(0)) + "\n";
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0)
            ::_exit(125);
        // Set in the child only, so the test process's own environment stays as it was.
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execvp(argv[0], argv.data());
        // execvp returns only on failure; ENOENT means no such program was found on the PATH.
        if (errno == ENOENT)
            [[maybe_unused]] const ssize_t written = ::write(2, missing.data(), missing.size());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    // A failed fork or waitpid returns the Outcome untouched, with status -1 and empty text.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return outcome;
    // A child ended by SIGKILL (9), for example, gives 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadText(outPath);
    outcome.err = ReadText(errPath);
    return outcome;
}
#endif
