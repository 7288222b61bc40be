#pragma once
// The dialogs whose modal loops are running, innermost last. For the framework's own use.

#include <vector>

class CDialog;

std::vector<CDialog*>& AfxRunningDialogs();
