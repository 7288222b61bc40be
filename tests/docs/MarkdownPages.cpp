/*
 * Reads Markdown pages as plain lines: ExamplesOf finds indented command blocks and the example
 * markers above them, LinksOf finds inline links and pictures, and AnchorsOf lists the anchors a
 * link may name. All three split the page with Lines; examples and links carry line numbers
 * counted from 1. Links and anchors skip fenced blocks found by InFence, and links also skip
 * indented code blocks.
 */
#include "MarkdownPages.h"

#include <cctype>
#include <map>
#include <regex>
#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& page)
{
    std::vector<std::string> lines;
    std::istringstream in(page);
    // getline drops each newline, so a page ending in one yields no empty last line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Indented(const std::string& line)
{
    // Four leading spaces put a line in an indented code block; a tab is not counted.
    return line.rfind("    ", 0) == 0;
}

// Fenced blocks hold no links and no headings.
std::vector<bool> InFence(const std::vector<std::string>& lines)
{
    std::vector<bool> fenced(lines.size(), false);
    bool in = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const bool fence = lines[k].rfind("```", 0) == 0;
        // Fence lines are marked too, so the opening and closing ``` lines are skipped along with
        // what lies between them.
        fenced[k] = in || fence;
        if (fence)
            in = !in;
    }
    return fenced;
}

}  // namespace

std::vector<Example> ExamplesOf(const std::string& page)
{
    const std::vector<std::string> lines = Lines(page);
    const std::regex marker(R"(^<!-- example(: status( [0-9]+)+)? -->$)");
    std::vector<Example> examples;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // A block starts at a "$ " line whose previous line is not indented; a "$ " line further
        // inside the block is the next command of the same example, not a new one.
        if (lines[k].rfind("    $ ", 0) != 0 || (k > 0 && Indented(lines[k - 1])))
            continue;
        Example example;
        example.line = static_cast<int>(k + 1);
        std::size_t before = k;
        // Blank lines between marker and block are passed over, so the marker may stand a
        // paragraph above its block.
        while (before > 0 && lines[before - 1].empty())
            --before;
        std::vector<int> statuses;
        if (before > 0 && lines[before - 1].rfind("<!-- example", 0) == 0) {
            example.marked = true;
            std::smatch found;
            // Anything starting with "<!-- example" counts as marked even when malformed, so the
            // page fails with this error rather than with being unmarked.
            if (!std::regex_match(lines[before - 1], found, marker)) {
                example.error = "a marker that is neither <!-- example --> nor <!-- example: status N... -->";
            } else if (found[1].matched) {
                // found[1] holds ": status 0 1"; cutting off ": status" leaves " 0 1", read as 0
                // and then 1.
                std::istringstream numbers(found[1].str().substr(std::string(": status").size()));
                for (int status; numbers >> status;)
                    statuses.push_back(status);
            }
        }
        // The block runs on through indented and blank lines, and k ends on the first line past
        // it.
        for (; k < lines.size() && (Indented(lines[k]) || lines[k].empty()); ++k) {
            if (lines[k].empty()) {
                // A blank line inside a block is part of what a command printed.
                if (k + 1 < lines.size() && Indented(lines[k + 1]) && !example.commands.empty())
                    example.commands.back().output += "\n";
                continue;
            }
            const std::string text = lines[k].substr(4);
            if (text.rfind("$ ", 0) == 0)
                example.commands.push_back({text.substr(2), "", 0});
            else
                example.commands.back().output += text + "\n";
        }
        if (!statuses.empty()) {
            // On a mismatch the error is set, yet statuses still go to as many commands as both
            // lists cover.
            if (statuses.size() != example.commands.size())
                example.error = "the marker gives " + std::to_string(statuses.size()) + " statuses for " +
                                std::to_string(example.commands.size()) + " commands";
            for (std::size_t c = 0; c < statuses.size() && c < example.commands.size(); ++c)
                example.commands[c].status = statuses[c];
        }
        examples.push_back(example);
    }
    return examples;
}

std::vector<Link> LinksOf(const std::string& page)
{
    const std::vector<std::string> lines = Lines(page);
    const std::vector<bool> fenced = InFence(lines);
    // Group 1 is the ! of a picture and group 2 the target, which holds no space and no ')', so
    // "[x](a b)" is no link.
    const std::regex link(R"((!?)\[[^\]]*\]\(([^)\s]+)\))");
    std::vector<Link> links;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (fenced[k] || Indented(lines[k]))
            continue;
        // Code spans may hold brackets that are not links.
        const std::string text = std::regex_replace(lines[k], std::regex("`[^`]*`"), "");
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it)
            links.push_back({static_cast<int>(k + 1), (*it)[1].length() > 0, (*it)[2]});
    }
    return links;
}

std::vector<std::string> AnchorsOf(const std::string& page)
{
    const std::vector<std::string> lines = Lines(page);
    const std::vector<bool> fenced = InFence(lines);
    std::vector<std::string> anchors;
    std::map<std::string, int> seen;
    const std::regex id(R"(<a id="([^"]+)\">)");
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (fenced[k])
            continue;
        for (std::sregex_iterator it(lines[k].begin(), lines[k].end(), id), end; it != end; ++it)
            anchors.push_back((*it)[1]);
        if (lines[k].empty() || lines[k][0] != '#')
            continue;
        const std::size_t start = lines[k].find_first_not_of('#');
        // A line such as "#tag", with no space after the hashes, is no heading.
        if (start == std::string::npos || lines[k][start] != ' ')
            continue;
        std::string slug;
        for (unsigned char c : lines[k].substr(start + 1)) {
            // Letters and digits are lowered, '-', '_' and bytes from 0x80 are kept, spaces become
            // '-', and all else is dropped: "A heading, again" gives "a-heading-again".
            if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
                slug += static_cast<char>(std::tolower(c));
            else if (c == ' ')
                slug += '-';
        }
        // The first use keeps the slug and the n-th repeat gets "-n", so the second
        // "a-heading-again" becomes "a-heading-again-1".
        const int repeat = seen[slug]++;
        anchors.push_back(repeat == 0 ? slug : slug + "-" + std::to_string(repeat));
    }
    return anchors;
}
