#pragma once
// What the application object takes from the windowing system. For the framework's own use.

#include <vector>

#include "CString.h"

// The executable's base name, without the extension Windows gives it.
CString AfxExecutableName();

// The arguments, its own name left out, as the entry point found them.
std::vector<CString>& AfxCommandLineArgsToSet();
