#pragma once
// What each system tells of the user's languages and where the program's catalogues lie.

#include <string>
#include <vector>

// The user's languages as the system names them, most wanted first ("de_DE.UTF-8", "fr").
std::vector<std::string> AfxSystemLanguages();

// The folders that may hold LANG/LC_MESSAGES/tavrel.mo, in the order they are tried.
std::vector<std::string> AfxLocaleFolders();
