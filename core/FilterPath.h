#pragma once
// The ways the palette filter can walk the working image. All of them give byte-identical
// results; the vector ones are chosen at run time when the processor has the instructions,
// and tests and benchmarks may force any available one.

#include <cstddef>
#include <cstdint>

#include "AfxTypes.h"

enum class FilterPath { Scalar, Sse41, Avx2 };

// Every path, for those that try each in turn.
inline constexpr FilterPath kFilterPaths[] = {FilterPath::Scalar, FilterPath::Sse41, FilterPath::Avx2};

bool IsFilterPathAvailable(FilterPath path);

// The path FilterWorkingImage uses: at first the fastest available one. Selecting a path the
// processor lacks is refused with false, and the selection stays as it was.
bool SelectFilterPath(FilterPath path);
FilterPath SelectedFilterPath();
FilterPath FastestFilterPath();

const char* FilterPathName(FilterPath path);

// Everything a run of the filter looks up, built once per call from the palette entries.
struct FilterTable {
    // By reduced index (red level << 8 | green level << 4 | blue level): what the pixel
    // becomes, packed as blue | green << 8 | red << 16. Unmatched colours are black.
    std::uint32_t colour[4096];
    // By the same index: which of the searched entries the colour takes, the first of equal
    // ones, or kNoEntry when it turns black. Only counting reads it.
    BYTE entry[4096];
    // For the vector paths, by channel level: which of at most 16 distinct matchable colours
    // have that level in the channel, as two bytes of bits (colours 0-7 and 8-15).
    alignas(16) BYTE blueLow[16];
    alignas(16) BYTE blueHigh[16];
    alignas(16) BYTE greenLow[16];
    alignas(16) BYTE greenHigh[16];
    alignas(16) BYTE redLow[16];
    alignas(16) BYTE redHigh[16];
    bool vectorUsable;  // False when more than 16 distinct colours can match.
};

constexpr BYTE kNoEntry = 16;

void BuildFilterTable(const BYTE* palette, unsigned searchCount, FilterTable& table);

// part of whole in whole percent, rounded, but 0 and 100 only when part is none or all of it,
// so that a share never reads as more certain than it is. 0 when whole is 0.
unsigned SharePercent(std::uint64_t part, std::uint64_t whole);

// How many pixels of a filtered image took each searched entry, and how many turned black.
// A pixel whose reduced colour is black and is searched for took that entry: it kept its colour.
struct FilterCounts {
    std::uint64_t taken[kNoEntry] = {};
    std::uint64_t black = 0;

    std::uint64_t Matched() const;
    std::uint64_t Pixels() const { return Matched() + black; }
    // The matched share of the pixels, as SharePercent gives it.
    unsigned MatchedPercent() const;
    // The share of the pixels that took entry k.
    unsigned TakenPercent(unsigned k) const { return SharePercent(taken[k], Pixels()); }
    FilterCounts& operator+=(const FilterCounts& other);
    bool operator==(const FilterCounts&) const = default;
};

// Asks for the cache line some way ahead of at (plus offset) while the filter works on at: on
// its own the hardware keeps too few reads in flight to reach memory speed. Nothing is read
// or written there; an address past the end of the buffer is harmless.
constexpr std::uintptr_t kPrefetchAhead = 4096;

inline void PrefetchAhead(const BYTE* at, std::uintptr_t offset)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + kPrefetchAhead + offset));
}

// Each filters count contiguous pixels from row and returns how many it did. The vector ones
// do whole blocks only (none when the table is not vectorUsable) and leave the rest to the
// scalar one.
std::size_t FilterRunScalar(BYTE* row, std::size_t count, const FilterTable& table);
// The scalar run that also counts into counts what each pixel took. Only a caller that asks
// for counts pays for them.
std::size_t FilterRunCounted(BYTE* row, std::size_t count, const FilterTable& table, FilterCounts& counts);
std::size_t FilterRunSse41(BYTE* row, std::size_t count, const FilterTable& table);
std::size_t FilterRunAvx2(BYTE* row, std::size_t count, const FilterTable& table);
