#pragma once
// The program's arguments as UTF-8 text, whatever characters the names they give hold. One
// implementation per system, in its folder.

#include <string>
#include <vector>

// argc and argv are main's; a system whose main gets them in a narrower character set than
// its own reads them from the system instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);
