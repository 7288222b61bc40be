#pragma once
// The small steps every rewrite is made of, on descriptors: nothing here looks a path up
// again once its folder is open. For this library's own use.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FileStatus.h"

// Closes fd when it is open and marks it closed.
void AfxCloseDescriptor(int& fd);

// Calls step for every number below count, on several threads at once where the system gives
// them, and returns when all are done: for calls that mostly wait on the disk, whose waits then
// overlap. step must be safe to call from any thread; the helper threads take no signal.
void AfxSideBySide(std::size_t count, const std::function<void(std::size_t)>& step);

// Writes all count bytes at offset at; false with errno set on failure.
bool AfxWriteAllAt(int fd, const void* buffer, std::size_t count, std::uint64_t at);

// Copies length bytes from offset fromAt of one file to offset toAt of another, in the kernel
// where it can; false with errno set on failure (EIO when the source ends early).
bool AfxCopyRange(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t length);

// Makes a new file in folder under name prefix + six random characters + suffix, created
// exclusively, not through a link, with mode 0600; its descriptor, or -1 with errno set. The
// name made goes into name.
int AfxCreateUnique(int folder, const std::string& prefix, const std::string& suffix, std::string& name);

// Every name in the folder open at folder, read through a descriptor of its own; none when the
// folder cannot be read.
std::vector<std::string> AfxNamesIn(int folder);

// Makes the folder's entries durable; some file systems refuse, harmlessly.
void AfxFlushFolder(int folder);

// Opens the folder of an absolute path, as the kernel resolves it; -1 with errno set.
int AfxOpenFolder(const std::string& path);

// This layer's records of a file, from the system's.
CChangeStamp AfxChangeStampOf(const struct stat& info);
CFileIdentity AfxIdentityOf(const struct stat& info);
CFileStatus AfxStatusOf(const struct stat& info);
