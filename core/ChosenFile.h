#pragma once
// Whether a name given from outside (a later start, a drop, the program's own command line)
// can be chosen as an image, told in the run's own words.

#include <string>

#include "CString.h"

// Empty when path leads to a regular file that a run would open; otherwise why a run would
// refuse it ("no such file", "not a regular file", "a folder", "name longer than 259 bytes",
// ...). A file that another program holds locked is still a file to choose: it is the run
// that finds it locked, or not, when it comes to it.
std::string ChosenFileReason(const CString& path);
