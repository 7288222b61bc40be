#pragma once
// What the command line asks for. Options may come anywhere before "--"; everything after
// "--" is a path, so a file whose name starts with '-' can still be named.

#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };

    Action action = Action::Run;
    std::string palette;
    std::vector<std::string> images;
    std::string error;  // Why the line is unusable, for UsageError.
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The --help text.
const char* UsageText();
