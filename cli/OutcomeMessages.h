#pragma once
// Plain words for why a file of a batch was not filtered.

#include "BatchRun.h"

// The reason for a failed outcome, or nullptr for Filtered.
const char* OutcomeReason(FileOutcome outcome);
