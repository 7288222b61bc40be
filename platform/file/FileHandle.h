#pragma once

#include <cstdint>

#include "FileStatus.h"
// How this layer's parts pass an open file or folder to each other: a descriptor on POSIX, a
// HANDLE on Windows. Callers above the layer never look inside one.

#include <vector>

#ifdef _WIN32
using AfxFileHandle = void*;
// INVALID_HANDLE_VALUE, which is what CreateFileW answers on failure.
inline AfxFileHandle const kNoFileHandle = reinterpret_cast<AfxFileHandle>(static_cast<long long>(-1));
#else
using AfxFileHandle = int;
constexpr AfxFileHandle kNoFileHandle = -1;
#endif

// Closes handle when it is open and marks it closed.
void AfxCloseFileHandle(AfxFileHandle& handle);

// Waits until what was written through each handle is on disk, and gives each one's error, 0
// when it is. On POSIX the flushes run side by side, so that the system can serve many with one
// flush of the disk's cache; on Windows they run in turn. A closed handle fails as the system's
// flush of an invalid handle does.
std::vector<long> AfxFlushFileHandles(const std::vector<AfxFileHandle>& handles);

// The error of the system call that last failed on this thread: errno, or GetLastError().
long AfxLastSystemError();

// Ends an open file at length bytes and waits until that is on disk; false when either fails.
bool AfxEndFileDurably(AfxFileHandle handle, std::uint64_t length);
// The length and change time of an open file; false when the system cannot tell them.
bool AfxChangeStampOfHandle(AfxFileHandle handle, CChangeStamp& stamp);
