#pragma once
// Plain words for why a file of a batch was not filtered, as the command line and the dialog
// both tell it.

#include <string>

#include "ImageRewrite.h"

// The reason for a failed result, or an empty string for Filtered and Duplicate.
std::string OutcomeReason(const FileResult& result);
