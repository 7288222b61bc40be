#include "CommandLine.h"

#include <string_view>

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone "-" is a file name like any other: no stream stands in for a file here.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (argument == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else {
            line.action = CommandLine::Action::UsageError;
            line.error = "unknown option '" + std::string(argument) + "'";
            return line;
        }
    }
    if (operands.empty()) {
        line.action = CommandLine::Action::UsageError;
        line.error = "no palette given";
        return line;
    }
    if (operands.size() == 1) {
        line.action = CommandLine::Action::UsageError;
        line.error = "no images given";
        return line;
    }
    line.palette = operands.front();
    line.images.assign(operands.begin() + 1, operands.end());
    return line;
}

const char* UsageText()
{
    return "Usage: tavrel-filter [--] PALETTE.act IMAGE.bmp...\n"
           "Recolours each 24-bit BMP image in place against the first 16 colours of the\n"
           "768-byte ACT palette, then prints how many files were filtered.\n"
           "\n"
           "  --help      show this text and exit\n"
           "  --version   show the version and exit\n"
           "  --          end of options: the names that follow may start with '-'\n"
           "\n"
           "Exit status: 0 when every image was filtered, 1 when any failed,\n"
           "2 when the command line or the palette is unusable.\n";
}
