#pragma once
// How this layer's parts pass an open file or folder to each other: a descriptor on POSIX, a
// HANDLE on Windows. Callers above the layer never look inside one.

#include <cstdint>
#include <vector>

#include "FileStatus.h"

#ifdef _WIN32
using AfxFileHandle = void*;
// INVALID_HANDLE_VALUE, which is what CreateFileW answers on failure.
inline AfxFileHandle const kNoFileHandle = reinterpret_cast<AfxFileHandle>(static_cast<long long>(-1));
#else
using AfxFileHandle = int;
constexpr AfxFileHandle kNoFileHandle = -1;
#endif

// Closes handle when it is open and marks it closed. Only CFileHandle and the system's own
// steps call it.
void AfxCloseFileHandle(AfxFileHandle& handle);
// The same, giving the system's error when the close fails, 0 otherwise.
long AfxCloseFileHandleReporting(AfxFileHandle& handle);

// An open file or folder that is closed when its owner lets go of it: moved, never copied.
class CFileHandle {
public:
    CFileHandle() = default;
    explicit CFileHandle(AfxFileHandle handle) : m_handle(handle) {}
    CFileHandle(CFileHandle&& other) noexcept : m_handle(other.Release()) {}
    CFileHandle& operator=(CFileHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    ~CFileHandle() { Reset(); }

    AfxFileHandle Get() const { return m_handle; }
    bool IsOpen() const { return m_handle != kNoFileHandle; }
    // Gives the handle to the caller, who closes it from now on.
    AfxFileHandle Release()
    {
        const AfxFileHandle handle = m_handle;
        m_handle = kNoFileHandle;
        return handle;
    }
    // Closes what is held and gives the system's error when that fails, 0 otherwise: for a
    // file that was written, whose last errors may only show here.
    long Close() { return AfxCloseFileHandleReporting(m_handle); }
    // Closes what is held, and holds handle instead.
    void Reset(AfxFileHandle handle = kNoFileHandle)
    {
        AfxCloseFileHandle(m_handle);
        m_handle = handle;
    }

private:
    AfxFileHandle m_handle = kNoFileHandle;
};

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
// Which file or folder a handle has open; false when the system cannot tell.
bool AfxIdentityOfHandle(AfxFileHandle handle, CFileIdentity& identity);
