#pragma once

#include <string>
#include <vector>

// What the tests need of a Markdown page: its shell examples, its links and the places links
// may point to.

// One command of an example: the line after "$ ", what it prints (standard output and
// standard error as one stream) and the status it ends with.
struct ExampleCommand {
    std::string command;
    std::string output;
    int status = 0;
};

// An indented block whose first line starts with "$ ". It is run only when an HTML comment
// "<!-- example -->" stands right before it; "<!-- example: status 0 1 -->" gives each
// command's status in turn, where one is not 0.
struct Example {
    int line = 0;  // Of the block's first command, counted from 1.
    bool marked = false;
    std::string error;  // What is wrong with the marker, if anything.
    std::vector<ExampleCommand> commands;
};

struct Link {
    int line = 0;
    bool picture = false;
    std::string target;  // As written, "#anchor" included.
};

std::vector<Example> ExamplesOf(const std::string& page);
std::vector<Link> LinksOf(const std::string& page);

// The anchors a link may name: each heading's, made as GitHub makes them (lower case,
// punctuation dropped, spaces to hyphens, a repeat numbered), and each <a id="...">.
std::vector<std::string> AnchorsOf(const std::string& page);
