#pragma once
// The calls of a run as `strace -f -y -v -e write=all` wrote them, each whole: a call that a
// thread's other call interrupted in the log is joined again, in the order the calls ended, and
// the bytes of each write come from its hex dump rather than from its shortened string.

#include <cstdint>
#include <string>
#include <vector>

struct TracedCall {
    int pid = 0;
    std::string name;
    std::vector<std::string> args;  // As strace printed them, split at the top level.
    long long result = -1;
    std::string resultPath;         // The -y path of a descriptor returned.
    std::string line;               // The whole call, for messages.
    std::vector<std::uint8_t> data; // What a write wrote, from its dump.
};

std::vector<TracedCall> ReadStraceLog(const std::string& path);

// The descriptor of an argument such as `5</tmp/a>` or `AT_FDCWD</tmp>` (-100), and its path.
int TracedFd(const std::string& arg, std::string* path = nullptr);
// A quoted string argument with C escapes decoded; the trailing "..." of a cut string is dropped.
std::string TracedString(const std::string& arg);
// A number argument, decimal, octal (0644) or hexadecimal; a bracketed one ([0]) too.
long long TracedNumber(const std::string& arg);
// The value of `field=` inside a structure argument such as a stat's, or empty.
std::string TracedField(const std::string& structure, const std::string& field);
