/*
 * Turns an strace log into a list of TracedCall records and decodes single argument texts for the
 * rest of the harness. ReadStraceLog walks the log line by line. It holds each pid's interrupted
 * call until its resumed line arrives, hands every whole call to ParseCall, which splits arguments
 * with SplitArguments, and feeds hex dump lines into the data of the call last added. Calls are
 * stored in the order their last line appears. TracedFd, TracedString, TracedNumber and
 * TracedField then read the argument strings that ParseCall kept unparsed.
 */
#include "StraceLog.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include "CString.h"

namespace {

// Index just past the quoted string that starts at i.
std::size_t SkipQuoted(const std::string& text, std::size_t i)
{
    for (++i; i < text.size(); ++i) {
        // A backslash skips the character after it, so an escaped quote such as \" does not end
        // the string.
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    // An unterminated string runs to the end of the text.
    return text.size();
}

// The arguments between the call's parentheses, split at commas outside strings, braces,
// brackets, parentheses and the -y paths' angle brackets; end is set past the closing one.
std::vector<std::string> SplitArguments(const std::string& text, std::size_t open, std::size_t& end)
{
    std::vector<std::string> args;
    int depth = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open + 1; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            i = SkipQuoted(text, i);
            continue;
        }
        // Angle brackets count as nesting so that a comma inside a -y path like 5</a,b> does not
        // split the argument; a closer at depth 0 other than ')' is ignored.
        if (c == '(' || c == '{' || c == '[' || c == '<')
            ++depth;
        else if ((c == ')' || c == '}' || c == ']' || c == '>') && depth > 0)
            --depth;
        else if (c == ')' && depth == 0) {
            std::string last = text.substr(start, i - start);
            // A call with no arguments, as in "getpid()", gives an empty list rather than one
            // empty argument.
            if (!last.empty() || !args.empty())
                args.push_back(last);
            end = i + 1;
            return args;
        } else if (c == ',' && depth == 0) {
            args.push_back(text.substr(start, i - start));
            // Skips the single space strace prints after each comma, so "f(1, 2)" gives "1" and
            // "2".
            start = i + 2 <= text.size() && text[i + 1] == ' ' ? i + 2 : i + 1;
        }
        ++i;
    }
    end = text.size();
    return args;
}

// One dump line, " | 00010  42 4d ...  ascii |", appended to data.
void AppendDump(const std::string& line, std::vector<std::uint8_t>& data)
{
    std::size_t i = line.find('|');
    if (i == std::string::npos)
        return;
    // Steps past "| " to the offset, then past the offset's hex digits and the two spaces before
    // the first byte column.
    i += 2;
    while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])))
        ++i;
    i += 2;
    // Sixteen columns of "xx ", with one more space after the eighth.
    for (int column = 0; column < 16; ++column) {
        // A short last line stops at the first column of spaces, so " | 00010  0e 0f 10 11" adds
        // only four bytes.
        if (i + 1 >= line.size() || AfxHexDigitValue(line[i]) < 0 || AfxHexDigitValue(line[i + 1]) < 0)
            return;
        data.push_back(static_cast<std::uint8_t>(AfxHexDigitValue(line[i]) * 16 + AfxHexDigitValue(line[i + 1])));
        i += column == 7 ? 4 : 3;
    }
}

bool ParseCall(int pid, const std::string& text, TracedCall& call)
{
    const std::size_t open = text.find('(');
    // A line starting with '(' or with no '(' at all is not a call.
    if (open == std::string::npos || open == 0)
        return false;
    call.pid = pid;
    call.name = text.substr(0, open);
    for (char c : call.name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    std::size_t end = 0;
    call.args = SplitArguments(text, open, end);
    const std::size_t equals = text.find("= ", end);
    if (equals == std::string::npos)
        return false;
    const std::string result = text.substr(equals + 2);
    call.line = text;
    // A result of "?", as for a call that never returns, keeps the default result of -1.
    if (result.empty() || result[0] == '?')
        return true;
    // Base 0 with no end check reads "3</r/a>" as 3, "0x7f..." as hexadecimal and "-1 ENOENT
    // (...)" as -1.
    call.result = std::strtoll(result.c_str(), nullptr, 0);
    // Only a non-negative result can carry a -y path, so an error's text is never taken as one.
    if (const std::size_t angle = result.find('<'); angle != std::string::npos && call.result >= 0) {
        const std::size_t close = result.rfind('>');
        if (close != std::string::npos && close > angle)
            call.resultPath = result.substr(angle + 1, close - angle - 1);
    }
    return true;
}

}  // namespace

std::vector<TracedCall> ReadStraceLog(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the trace " + path);
    std::vector<TracedCall> calls;
    std::map<int, std::string> unfinished;
    std::string line;
    while (std::getline(in, line)) {
        // Dumps follow the call they belong to; each writev buffer's dump appends to the same
        // call, so its buffers are joined in order.
        if (line.rfind(" |", 0) == 0) {
            if (!calls.empty())
                AppendDump(line, calls.back().data);
            continue;
        }
        std::size_t i = 0;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
            ++i;
        // Lines without a leading pid, such as " * 2 bytes in buffer 0", are dropped here.
        if (i == 0)
            continue;
        const int pid = std::atoi(line.c_str());
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::string text = line.substr(i);
        // Signal ("---") and exit ("+++") lines are not calls.
        if (text.rfind("---", 0) == 0 || text.rfind("+++", 0) == 0)
            continue;
        constexpr const char kUnfinished[] = " <unfinished ...>";
        // The start of an interrupted call is kept per pid until the same pid's "<... name
        // resumed>" line brings its end.
        if (text.size() >= sizeof kUnfinished - 1 &&
            text.compare(text.size() - (sizeof kUnfinished - 1), std::string::npos, kUnfinished) == 0) {
            unfinished[pid] = text.substr(0, text.size() - (sizeof kUnfinished - 1));
            continue;
        }
        if (text.rfind("<... ", 0) == 0) {
            const std::size_t resumed = text.find(" resumed>");
            if (resumed == std::string::npos)
                continue;
            // Nine is the length of " resumed>", so the kept start is joined with the rest, for
            // example ")  = 20".
            text = unfinished[pid] + text.substr(resumed + 9);
            unfinished.erase(pid);
        }
        TracedCall call;
        if (ParseCall(pid, text, call))
            calls.push_back(std::move(call));
    }
    return calls;
}

int TracedFd(const std::string& arg, std::string* path)
{
    const std::size_t angle = arg.find('<');
    if (path) {
        path->clear();
        if (angle != std::string::npos) {
            const std::size_t close = arg.rfind('>');
            if (close != std::string::npos && close > angle)
                *path = arg.substr(angle + 1, close - angle - 1);
        }
    }
    // AT_FDCWD is -100 on Linux; any other argument is read as a leading decimal number, such as 5
    // in "5</tmp/a>".
    if (arg.rfind("AT_FDCWD", 0) == 0)
        return -100;
    return std::atoi(arg.c_str());
}

std::string TracedString(const std::string& arg)
{
    std::string out;
    const std::size_t start = arg.find('"');
    if (start == std::string::npos)
        return out;
    // Stops at the first unescaped quote, so the "..." strace adds after a cut string is never
    // read.
    for (std::size_t i = start + 1; i < arg.size() && arg[i] != '"'; ++i) {
        if (arg[i] != '\\') {
            out += arg[i];
            continue;
        }
        const char c = arg[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'v': out += '\v'; break;
        case 'f': out += '\f'; break;
        case 'x': {
            int value = 0;
            for (int k = 0; k < 2 && i + 1 < arg.size() && AfxHexDigitValue(arg[i + 1]) >= 0; ++k)
                value = value * 16 + AfxHexDigitValue(arg[++i]);
            out += static_cast<char>(value);
            break;
        }
        default:
            // An octal escape takes up to three digits, so "\303" gives byte 0xC3 and "\0" gives a
            // zero byte.
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int k = 0; k < 2 && i + 1 < arg.size() && arg[i + 1] >= '0' && arg[i + 1] <= '7'; ++k)
                    value = value * 8 + (arg[++i] - '0');
                out += static_cast<char>(value);
            } else {
                out += c;
            }
        }
    }
    return out;
}

long long TracedNumber(const std::string& arg)
{
    std::size_t i = 0;
    // Leading '[' and spaces are skipped, so "[0]" reads as 0; base 0 reads "0600" as octal 384.
    while (i < arg.size() && (arg[i] == '[' || arg[i] == ' '))
        ++i;
    return std::strtoll(arg.c_str() + i, nullptr, 0);
}

std::string TracedField(const std::string& structure, const std::string& field)
{
    const std::string key = field + "=";
    for (std::size_t at = structure.find(key); at != std::string::npos; at = structure.find(key, at + 1)) {
        // A match preceded by a letter, digit or underscore belongs to a longer name, as "ino="
        // does inside "st_ino=", and is skipped.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(structure[at - 1])) || structure[at - 1] == '_'))
            continue;
        const std::size_t start = at + key.size();
        std::size_t end = start;
        int depth = 0;
        // Nested parentheses and braces keep a value like "makedev(0xfe, 0)" whole; the value ends
        // at a comma or '}' outside them.
        while (end < structure.size() && (depth > 0 || (structure[end] != ',' && structure[end] != '}'))) {
            if (structure[end] == '{' || structure[end] == '(')
                ++depth;
            else if (structure[end] == '}' || structure[end] == ')')
                --depth;
            ++end;
        }
        return structure.substr(start, end - start);
    }
    return {};
}
