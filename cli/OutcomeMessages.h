#pragma once
// Plain words for why a file of a batch was not filtered, and names made safe to print.

#include <string>

#include "BatchRun.h"

// The reason for a failed result, or an empty string for Filtered and Duplicate.
std::string OutcomeReason(const FileResult& result);

// text with control characters and backslashes escaped, so that a file name holding a
// newline or an escape sequence cannot forge or garble a line of output.
std::string Printable(const std::string& text);
