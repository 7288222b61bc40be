// The vector paths of the palette filter, for processors with SSE4.1 or AVX2. A block of 16
// pixels (48 bytes) stays in the pixels' own interleaved order: every byte is reduced to its
// level, the levels are gathered by channel to look up which matchable palette colours share
// them, and a pixel that shares all three with none is cleared. Every other pixel is written
// back as its reduced colour, which is exactly the palette entry it matched.

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <array>

#include "FilterPath.h"

namespace {

using Mask = std::array<BYTE, 16>;

// Gathers channel's byte of pixels 0-15 from the part-th 16 bytes of a block; the other
// places come out zero.
constexpr Mask Gather(int channel, int part)
{
    Mask mask{};
    for (int pixel = 0; pixel < 16; ++pixel) {
        const int at = 3 * pixel + channel - 16 * part;
        mask[pixel] = static_cast<BYTE>(at >= 0 && at < 16 ? at : 0x80);
    }
    return mask;
}

// Spreads one byte per pixel over that pixel's bytes in the part-th 16 bytes of a block.
constexpr Mask Spread(int part)
{
    Mask mask{};
    for (int at = 0; at < 16; ++at)
        mask[at] = static_cast<BYTE>((16 * part + at) / 3);
    return mask;
}

alignas(16) constexpr Mask kGather[3][3] = {
    {Gather(0, 0), Gather(0, 1), Gather(0, 2)},
    {Gather(1, 0), Gather(1, 1), Gather(1, 2)},
    {Gather(2, 0), Gather(2, 1), Gather(2, 2)},
};
alignas(16) constexpr Mask kSpread[3] = {Spread(0), Spread(1), Spread(2)};

// v / 17 equals (v x 3856) >> 16 for every byte value v. The even bytes of each 16-bit lane
// are divided in place; the odd ones are divided shifted up by 8, and the quotient's high
// byte is theirs.
__attribute__((target("sse4.1"))) inline __m128i Levels(__m128i x)
{
    const __m128i even = _mm_set1_epi16(0x00FF);
    const __m128i odd = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i k = _mm_set1_epi16(3856);
    return _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(x, even), k),
                        _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(x, odd), k), odd));
}

__attribute__((target("avx2"))) inline __m256i Levels(__m256i x)
{
    const __m256i even = _mm256_set1_epi16(0x00FF);
    const __m256i odd = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i k = _mm256_set1_epi16(3856);
    return _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(x, even), k),
                           _mm256_and_si256(_mm256_mulhi_epu16(_mm256_and_si256(x, odd), k), odd));
}

// A level times 15; levels are below 16, so no byte spills into its neighbour.
__attribute__((target("sse4.1"))) inline __m128i Times15(__m128i q)
{
    return _mm_sub_epi8(_mm_slli_epi16(q, 4), q);
}

__attribute__((target("avx2"))) inline __m256i Times15(__m256i q)
{
    return _mm256_sub_epi8(_mm256_slli_epi16(q, 4), q);
}

__attribute__((target("sse4.1"))) inline __m128i Load(const Mask& mask)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask.data()));
}

__attribute__((target("sse4.1"))) inline __m128i Load(const BYTE* bits)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bits));
}

__attribute__((target("avx2"))) inline __m256i Broadcast(const BYTE* bytes)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// Two blocks, 48 bytes apart, one in each 128-bit lane.
__attribute__((target("avx2"))) inline __m256i LoadLanes(const BYTE* at)
{
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

__attribute__((target("avx2"))) inline void StoreLanes(BYTE* at, __m256i x)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 48), _mm256_extracti128_si256(x, 1));
}

}  // namespace

__attribute__((target("sse4.1"))) std::size_t FilterRunSse41(BYTE* row, std::size_t count, const FilterTable& table)
{
    if (!table.vectorUsable)
        return 0;
    const __m128i blueLow = Load(table.blueLow), blueHigh = Load(table.blueHigh);
    const __m128i greenLow = Load(table.greenLow), greenHigh = Load(table.greenHigh);
    const __m128i redLow = Load(table.redLow), redHigh = Load(table.redHigh);
    const __m128i b0 = Load(kGather[0][0]), b1 = Load(kGather[0][1]), b2 = Load(kGather[0][2]);
    const __m128i g0 = Load(kGather[1][0]), g1 = Load(kGather[1][1]), g2 = Load(kGather[1][2]);
    const __m128i r0 = Load(kGather[2][0]), r1 = Load(kGather[2][1]), r2 = Load(kGather[2][2]);
    const __m128i s0 = Load(kSpread[0]), s1 = Load(kSpread[1]), s2 = Load(kSpread[2]);
    const __m128i zero = _mm_setzero_si128();

    const std::size_t blocks = count / 16;
    for (std::size_t block = 0; block < blocks; ++block, row += 48) {
        auto* at = reinterpret_cast<__m128i*>(row);
        PrefetchAhead(row, 0);
        const __m128i q0 = Levels(_mm_loadu_si128(at));
        const __m128i q1 = Levels(_mm_loadu_si128(at + 1));
        const __m128i q2 = Levels(_mm_loadu_si128(at + 2));
        const __m128i blue = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(q0, b0), _mm_shuffle_epi8(q1, b1)),
                                          _mm_shuffle_epi8(q2, b2));
        const __m128i green = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(q0, g0), _mm_shuffle_epi8(q1, g1)),
                                           _mm_shuffle_epi8(q2, g2));
        const __m128i red = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(q0, r0), _mm_shuffle_epi8(q1, r1)),
                                         _mm_shuffle_epi8(q2, r2));
        const __m128i low = _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(blueLow, blue), _mm_shuffle_epi8(greenLow, green)),
                                          _mm_shuffle_epi8(redLow, red));
        const __m128i high = _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(blueHigh, blue), _mm_shuffle_epi8(greenHigh, green)),
                                           _mm_shuffle_epi8(redHigh, red));
        const __m128i miss = _mm_cmpeq_epi8(_mm_or_si128(low, high), zero);
        _mm_storeu_si128(at, _mm_andnot_si128(_mm_shuffle_epi8(miss, s0), Times15(q0)));
        _mm_storeu_si128(at + 1, _mm_andnot_si128(_mm_shuffle_epi8(miss, s1), Times15(q1)));
        _mm_storeu_si128(at + 2, _mm_andnot_si128(_mm_shuffle_epi8(miss, s2), Times15(q2)));
    }
    return blocks * 16;
}

__attribute__((target("avx2"))) std::size_t FilterRunAvx2(BYTE* row, std::size_t count, const FilterTable& table)
{
    if (!table.vectorUsable)
        return 0;
    const __m256i blueLow = Broadcast(table.blueLow), blueHigh = Broadcast(table.blueHigh);
    const __m256i greenLow = Broadcast(table.greenLow), greenHigh = Broadcast(table.greenHigh);
    const __m256i redLow = Broadcast(table.redLow), redHigh = Broadcast(table.redHigh);
    const __m256i b0 = Broadcast(kGather[0][0].data()), b1 = Broadcast(kGather[0][1].data()),
                  b2 = Broadcast(kGather[0][2].data());
    const __m256i g0 = Broadcast(kGather[1][0].data()), g1 = Broadcast(kGather[1][1].data()),
                  g2 = Broadcast(kGather[1][2].data());
    const __m256i r0 = Broadcast(kGather[2][0].data()), r1 = Broadcast(kGather[2][1].data()),
                  r2 = Broadcast(kGather[2][2].data());
    const __m256i s0 = Broadcast(kSpread[0].data()), s1 = Broadcast(kSpread[1].data()),
                  s2 = Broadcast(kSpread[2].data());
    const __m256i zero = _mm256_setzero_si256();

    const std::size_t pairs = count / 32;
    for (std::size_t pair = 0; pair < pairs; ++pair, row += 96) {
        PrefetchAhead(row, 0);
        PrefetchAhead(row, 64);
        const __m256i q0 = Levels(LoadLanes(row));
        const __m256i q1 = Levels(LoadLanes(row + 16));
        const __m256i q2 = Levels(LoadLanes(row + 32));
        const __m256i blue = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(q0, b0), _mm256_shuffle_epi8(q1, b1)),
                                             _mm256_shuffle_epi8(q2, b2));
        const __m256i green = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(q0, g0), _mm256_shuffle_epi8(q1, g1)),
                                              _mm256_shuffle_epi8(q2, g2));
        const __m256i red = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(q0, r0), _mm256_shuffle_epi8(q1, r1)),
                                            _mm256_shuffle_epi8(q2, r2));
        const __m256i low = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(blueLow, blue), _mm256_shuffle_epi8(greenLow, green)),
            _mm256_shuffle_epi8(redLow, red));
        const __m256i high = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(blueHigh, blue), _mm256_shuffle_epi8(greenHigh, green)),
            _mm256_shuffle_epi8(redHigh, red));
        const __m256i miss = _mm256_cmpeq_epi8(_mm256_or_si256(low, high), zero);
        StoreLanes(row, _mm256_andnot_si256(_mm256_shuffle_epi8(miss, s0), Times15(q0)));
        StoreLanes(row + 16, _mm256_andnot_si256(_mm256_shuffle_epi8(miss, s1), Times15(q1)));
        StoreLanes(row + 32, _mm256_andnot_si256(_mm256_shuffle_epi8(miss, s2), Times15(q2)));
    }
    // A last single block of 16 goes the 128-bit way.
    return pairs * 32 + FilterRunSse41(row, count - pairs * 32, table);
}

#endif
