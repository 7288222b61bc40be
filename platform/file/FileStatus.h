#pragma once
// What this layer tells of a file in its own terms: which file it is, and the status a
// rewrite keeps of it, so that no caller needs the system's own records.

#include <compare>
#include <cstdint>

// A file as the system knows it, whatever the names that lead to it: its volume and its
// number on that volume. Two names lead to one file exactly when their identities are equal.
struct CFileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    auto operator<=>(const CFileIdentity&) const = default;
};

// A file's length and change time, to the nanosecond: what another program's write changes.
struct CChangeStamp {
    std::uint64_t length = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const CChangeStamp&) const = default;
};

// The status of an open file that a rewrite must keep or give back.
struct CFileStatus {
    CFileIdentity identity;
    std::uint64_t links = 0;  // How many names the file has.
    unsigned mode = 0;        // Its permission bits, with the system's type and special bits.
    unsigned owner = 0;
    unsigned group = 0;
    CChangeStamp stamp;
};

// The identity of the file a name leads to, links followed; false when it leads to none.
bool AfxGetFileIdentity(const char* path, CFileIdentity& identity);
// Whether a name leads to a regular file, links followed.
bool AfxIsRegularFile(const char* path);
// 0 when a name leads to a folder, links followed; otherwise why not, as the system's error
// number (a name that leads to something else: not a folder).
long AfxCheckFolder(const char* path);
