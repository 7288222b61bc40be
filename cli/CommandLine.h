#pragma once
// What the command line asks for, read in the usual GNU way: short and long options, long
// ones by any unambiguous abbreviation, anywhere before "--"; everything after "--" is a
// path, so a file whose name starts with '-' can still be named.

#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };

    Action action = Action::Run;
    bool dryRun = false;   // -n: check and report each file, write nothing.
    bool verbose = false;  // -v: a line for each file.
    bool quiet = false;    // -q: no summary and no progress line.
    std::string outputFolder;  // -o: where the filtered copies go; empty to filter in place.
    bool keepNone = false;  // --keep-none: keep no originals for an undo.
    bool undo = false;      // --undo: restore the files of the newest kept run; no palette, no images.
    bool listRuns = false;  // --list-runs: show the kept runs.
    std::string palette;
    std::vector<std::string> images;
    std::string error;  // Why the line is unusable, for UsageError.
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The --help text.
const char* UsageText();
