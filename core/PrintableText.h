#pragma once
// Names made safe to show, the same on the command line and in the dialog.

#include <string>

// text with control characters (C0, DEL and C1), bytes that are not UTF-8 and backslashes
// escaped, so that a file name holding a newline or an escape sequence cannot forge or garble
// a line of output, and two names that differ only in such bytes never look alike.
std::string Printable(const std::string& text);
