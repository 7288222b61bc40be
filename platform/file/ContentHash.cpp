/*
 * A streaming 64-bit hash. Add feeds whole 32-byte blocks into four lanes, one 8-byte word each.
 * Bytes short of a block wait in m_tail until the next Add completes it, so the result depends
 * only on the byte sequence and not on how it was split. Value finalises without changing any
 * state, folding in the lanes, the total length and the pending tail bytes.
 */
#include "ContentHash.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t Rotate(std::uint64_t value, int bits)
{
    // Callers pass only 1 to 63, because a bits of 0 would shift by 64.
    return (value << bits) | (value >> (64 - bits));
}

std::uint64_t Mix(std::uint64_t lane, std::uint64_t word)
{
    return Rotate(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t Word(const unsigned char* at)
{
    std::uint64_t word;
    // memcpy reads unaligned bytes without trouble; the word takes the host's byte order.
    std::memcpy(&word, at, sizeof word);
    return word;
}

}  // namespace

void CContentHash::Add(const void* data, std::size_t count)
{
    auto at = static_cast<const unsigned char*>(data);
    m_total += count;
    // Four lanes of 8 bytes side by side, so that the hash keeps pace with the disk.
    if (m_tailLength > 0) {
        // Example: with 20 bytes waiting and 50 arriving, 12 complete the block, one more block of
        // 32 follows, and 6 wait.
        const std::size_t take = std::min(count, sizeof m_tail - m_tailLength);
        std::memcpy(m_tail + m_tailLength, at, take);
        m_tailLength += take;
        at += take;
        count -= take;
        if (m_tailLength < sizeof m_tail)
            return;
        for (int lane = 0; lane < 4; ++lane)
            m_lanes[lane] = Mix(m_lanes[lane], Word(m_tail + 8 * lane));
        m_tailLength = 0;
    }
    for (; count >= 32; at += 32, count -= 32)
        for (int lane = 0; lane < 4; ++lane)
            m_lanes[lane] = Mix(m_lanes[lane], Word(at + 8 * lane));
    std::memcpy(m_tail, at, count);
    m_tailLength = count;
}

std::uint64_t CContentHash::Value() const
{
    std::uint64_t hash = Rotate(m_lanes[0], 1) + Rotate(m_lanes[1], 7) + Rotate(m_lanes[2], 12) + Rotate(m_lanes[3], 18);
    for (int lane = 0; lane < 4; ++lane)
        hash = (hash ^ Mix(0, m_lanes[lane])) * kPrime1 + kPrime2;
    // The total length separates inputs whose lanes and tail could otherwise agree.
    hash ^= m_total;
    for (std::size_t i = 0; i < m_tailLength; ++i)
        hash = Rotate(hash ^ (m_tail[i] * kPrime1), 11) * kPrime2;
    // These final shifts and the multiply spread every input bit across the result.
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    return hash;
}
