#include "CommandLine.h"
#include "Translation.h"

#include <getopt.h>

#include <algorithm>
#include <string_view>

namespace {

const option kOptions[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"output-dir", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"keep-none", no_argument, nullptr, 'K'},
    {"undo", no_argument, nullptr, 'U'},
    {"list-runs", no_argument, nullptr, 'L'},
    {nullptr, 0, nullptr, 0},
};

// getopt_long's own words for a refused option, which it would print itself with the
// program's path in front; here they become the usage error.
std::string Refusal(std::string_view argument, int shortOption)
{
    if (argument.substr(0, 2) != "--")
        return AfxFormat(AfxTr("invalid option -- '%1'"), {std::string(1, static_cast<char>(shortOption))});
    const std::string_view name = argument.substr(2, argument.find('=') - 2);
    std::string matches;
    for (const option* known = kOptions; known->name; ++known) {
        if (shortOption != 0 && known->val == shortOption)
            return AfxFormat(AfxTr("option '--%1' doesn't allow an argument"), {known->name});
        if (std::string_view(known->name).substr(0, name.size()) == name)
            matches += " '--" + std::string(known->name) + "'";
    }
    if (std::count(matches.begin(), matches.end(), ' ') > 1)
        return AfxFormat(AfxTr("option '%1' is ambiguous; possibilities:%2"), {std::string(argument.substr(0, argument.find('='))), matches});
    return AfxFormat(AfxTr("unrecognized option '%1'"), {std::string(argument)});
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    // getopt_long moves the operands behind the options, so it works on a copy.
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(const_cast<char*>(argv[i]));
    arguments.push_back(nullptr);
    opterr = 0;
    optind = 0;  // Starts afresh, whatever an earlier parse left.
    for (;;) {
        const int previous = optind;
        // The leading ':' makes a missing argument a case of its own.
        const int choice = ::getopt_long(argc, arguments.data(), ":nvqhVo:", kOptions, nullptr);
        if (choice == -1)
            break;
        switch (choice) {
        case 'n':
            line.dryRun = true;
            break;
        case 'v':
            line.verbose = true;
            break;
        case 'q':
            line.quiet = true;
            break;
        case 'o':
            line.outputFolder = optarg;
            if (line.outputFolder.empty()) {
                line.action = CommandLine::Action::UsageError;
                line.error = AfxTr("an empty name for the output folder");
                return line;
            }
            break;
        case 'K':
            line.keepNone = true;
            break;
        case 'U':
            line.undo = true;
            break;
        case 'L':
            line.listRuns = true;
            break;
        case 'h':
            line.action = CommandLine::Action::Help;
            return line;
        case 'V':
            line.action = CommandLine::Action::Version;
            return line;
        case ':': {
            // Only the last element can lack the argument that follows it. The BSD getopt of
            // Windows' runtime answers so for a value given to an option that takes none, too.
            const std::string_view given = arguments[optind - 1] ? arguments[optind - 1] : "";
            if (given.substr(0, 2) != "--" || given.find('=') == std::string_view::npos) {
                line.action = CommandLine::Action::UsageError;
                line.error = given.substr(0, 2) == "--" ? std::string(AfxTr("option '--output-dir' requires an argument"))
                                                         : AfxFormat(AfxTr("option requires an argument -- '%1'"), {std::string(1, static_cast<char>(optopt))});
                return line;
            }
            [[fallthrough]];
        }
        default: {
            // A refused long option is always the element just passed; a short one is inside
            // the element getopt is still on, or the one it just left.
            const int at = optind > previous && arguments[optind - 1] ? optind - 1 : optind;
            line.action = CommandLine::Action::UsageError;
            line.error = Refusal(arguments[at] ? arguments[at] : "", optopt);
            return line;
        }
        }
    }
    std::vector<std::string> operands(arguments.begin() + optind, arguments.end() - 1);
    // Taking a run back, or listing the kept ones, is about runs, not about files given now.
    if (line.undo || line.listRuns) {
        const char* const refusal = line.undo && line.listRuns     ? AfxTr("--undo and --list-runs do not go together")
                                    : !operands.empty()            ? (line.undo ? AfxTr("--undo takes no palette and no images")
                                                                                : AfxTr("--list-runs takes no palette and no images"))
                                    : !line.outputFolder.empty()   ? AfxTr("--output-dir does not go with --undo or --list-runs")
                                    : line.keepNone                ? AfxTr("--keep-none does not go with --undo or --list-runs")
                                    : line.listRuns && line.dryRun ? AfxTr("--dry-run does not go with --list-runs")
                                                                   : nullptr;
        if (refusal) {
            line.action = CommandLine::Action::UsageError;
            line.error = refusal;
        }
        return line;
    }
    if (operands.empty()) {
        line.action = CommandLine::Action::UsageError;
        line.error = AfxTr("no palette given");
        return line;
    }
    if (operands.size() == 1) {
        line.action = CommandLine::Action::UsageError;
        line.error = AfxTr("no images given");
        return line;
    }
    line.palette = operands.front();
    line.images.assign(operands.begin() + 1, operands.end());
    return line;
}
