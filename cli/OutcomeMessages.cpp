#include "OutcomeMessages.h"

#include <cstdio>

std::string FileLine(const std::vector<std::string>& images, const std::vector<FileResult>& outcomes, std::size_t k,
                     bool dryRun)
{
    const FileResult& result = outcomes[k];
    const std::string name = Printable(images[k]);
    if (result.outcome == FileOutcome::Filtered) {
        const char* how = result.inPlace ? "in place" : "replaced";
        return (dryRun ? "would filter " : "filtered ") + name + " (" + how + ")";
    }
    if (result.outcome != FileOutcome::Duplicate)
        return std::string();
    const std::string first = Printable(images[result.sameAs]);
    if (!dryRun && outcomes[result.sameAs].outcome == FileOutcome::Filtered)
        return "skipped " + name + ": already filtered as " + first;
    return (dryRun ? "would skip " : "skipped ") + name + ": the same file as " + first;
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}
