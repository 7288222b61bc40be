#pragma once
// tavrel-filter's words about kept runs: --undo, --list-runs, and what a run says about the
// originals it kept and the older runs it dropped.

#include <string>

#include "CommandLine.h"
#include "KeptRuns.h"
#include "UndoNotes.h"

// "2026-12-17 18:40:02 UTC, palette p.act: 3 file(s), 10800162 bytes kept".
std::string DescribeKeptRun(const CKeptRunSummary& run);
// The line about an older run dropped to stay within the limit.
std::string DroppedRunNote(const CKeptRunSummary& run);

// --undo (with -n, -v and -q as for a run) and --list-runs; their exit statuses.
int UndoCommand(const CommandLine& line);
int ListRunsCommand();
