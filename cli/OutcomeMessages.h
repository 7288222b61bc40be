#pragma once
// Names made safe to print, and the words for why a file was not filtered.

#include <string>

#include "OutcomeReasons.h"

// text with control characters and backslashes escaped, so that a file name holding a
// newline or an escape sequence cannot forge or garble a line of output.
std::string Printable(const std::string& text);
