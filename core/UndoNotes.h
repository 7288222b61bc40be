#pragma once
// What a run says, in the user's language, about the files whose originals it could not keep:
// the command line's last line and a line of the dialog's Errors of the Last Run.

#include <string>

#include "KeptRuns.h"

// "2 file(s) cannot be undone: REASON", with each reason's count when there are several;
// empty when every file can be undone.
std::string NotUndoableNote(const CNotUndoable& files);
