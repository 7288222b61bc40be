#pragma once
// The steps each system does for the rules written once in this folder: only what the system
// itself is asked, in this layer's terms (handles, identities, stamps), never a decision. Each
// is implemented once in posix/ and once in win32/. For this library's own use.

#include <cstdint>
#include <string>
#include <vector>

#include "FileHandle.h"

// The names in the folder open at folder that may be hidden files: those that start with a dot.
std::vector<std::string> AfxDotNamesIn(AfxFileHandle folder);

// A leftover hidden file, named name in the folder open at folder (whose full path, ending in
// a separator, is folderPath), opened so that it can be held and removed; not open when it
// cannot be opened, or on Windows when someone has it open.
CFileHandle AfxOpenLeftover(AfxFileHandle folder, const std::string& folderPath, const std::string& name);
// Which file an open file is, and its length, when it is a regular file on a disk; false for
// anything else.
bool AfxRegularFileStatus(AfxFileHandle file, CFileIdentity& identity, std::uint64_t& length);
// Holds an open leftover against its writer: false when a writer still holds it.
bool AfxHoldLeftover(AfxFileHandle file);
// Removes the leftover name, held open as file; false when the folder lets nothing be removed.
bool AfxRemoveLeftover(AfxFileHandle folder, const std::string& name, AfxFileHandle file);
// Empties a leftover that could not be removed (identity is the file's), so that it at least
// gives its space back.
void AfxEmptyLeftover(AfxFileHandle folder, const std::string& name, AfxFileHandle file, const CFileIdentity& identity);
