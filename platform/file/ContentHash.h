#pragma once
// A 64-bit hash of a file's content, fed piece by piece: what an undo compares to prove that a
// file still holds what a run wrote. Not a defence against a forger, only against a change by
// another program; the record's identity, length and change time are checked beside it.

#include <cstddef>
#include <cstdint>

class CContentHash {
public:
    void Add(const void* data, std::size_t count);
    std::uint64_t Value() const;

private:
    std::uint64_t m_lanes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    unsigned char m_tail[32] = {};
    std::size_t m_tailLength = 0;
    std::uint64_t m_total = 0;
};
