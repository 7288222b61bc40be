#include "FilterPath.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<BYTE, 256> MakeLevels()
{
    std::array<BYTE, 256> levels{};
    for (int v = 0; v < 256; ++v)
        levels[v] = static_cast<BYTE>(v / 17);
    return levels;
}

// The level index 0-15 of each channel value; the reduced value is that times 15.
constexpr std::array<BYTE, 256> kLevel = MakeLevels();

bool Detect(FilterPath path)
{
    switch (path) {
    case FilterPath::Scalar:
        return true;
#if defined(__x86_64__) || defined(__i386__)
    case FilterPath::Sse41:
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1");
    case FilterPath::Avx2:
        // Its last short block goes the SSE4.1 way.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("sse4.1");
#endif
    default:
        return false;
    }
}

FilterPath Fastest()
{
    if (Detect(FilterPath::Avx2))
        return FilterPath::Avx2;
    if (Detect(FilterPath::Sse41))
        return FilterPath::Sse41;
    return FilterPath::Scalar;
}

FilterPath& Selected()
{
    static FilterPath selected = Fastest();
    return selected;
}

}  // namespace

bool IsFilterPathAvailable(FilterPath path)
{
    return Detect(path);
}

bool SelectFilterPath(FilterPath path)
{
    if (!Detect(path))
        return false;
    Selected() = path;
    return true;
}

FilterPath SelectedFilterPath()
{
    return Selected();
}

FilterPath FastestFilterPath()
{
    return Fastest();
}

const char* FilterPathName(FilterPath path)
{
    switch (path) {
    case FilterPath::Scalar:
        return "scalar";
    case FilterPath::Sse41:
        return "sse4.1";
    case FilterPath::Avx2:
        return "avx2";
    }
    return "unknown";
}

void BuildFilterTable(const BYTE* palette, unsigned searchCount, FilterTable& table)
{
    std::memset(&table, 0, sizeof table);
    std::memset(table.entry, kNoEntry, sizeof table.entry);
    table.vectorUsable = true;
    unsigned distinct = 0;
    for (unsigned at = 0; at < searchCount * 3u; at += 3) {
        const BYTE red = palette[at], green = palette[at + 1], blue = palette[at + 2];
        // Only a colour made of the reduced levels can ever equal a reduced pixel.
        if (red % 15 || green % 15 || blue % 15 || red > 225 || green > 225 || blue > 225)
            continue;
        const unsigned r = red / 15u, g = green / 15u, b = blue / 15u;
        // The search stops at the first equal entry, so a later one takes nothing.
        if (table.entry[r << 8 | g << 4 | b] == kNoEntry && at / 3 < kNoEntry)
            table.entry[r << 8 | g << 4 | b] = static_cast<BYTE>(at / 3);
        std::uint32_t& colour = table.colour[r << 8 | g << 4 | b];
        const std::uint32_t packed = blue | green << 8 | static_cast<std::uint32_t>(red) << 16;
        // A miss writes black too, so black needs no entry and no bit.
        if (packed == 0 || colour == packed)
            continue;
        colour = packed;
        if (distinct == 16) {
            table.vectorUsable = false;
            continue;
        }
        const BYTE bit = static_cast<BYTE>(1u << (distinct % 8));
        BYTE* blueBits = distinct < 8 ? table.blueLow : table.blueHigh;
        BYTE* greenBits = distinct < 8 ? table.greenLow : table.greenHigh;
        BYTE* redBits = distinct < 8 ? table.redLow : table.redHigh;
        blueBits[b] |= bit;
        greenBits[g] |= bit;
        redBits[r] |= bit;
        ++distinct;
    }
}

namespace {

// The one table walk of every scalar run; counting is compiled in only where it is asked for.
template <bool kCounting>
inline std::size_t ScalarRun(BYTE* row, std::size_t count, const FilterTable& table, FilterCounts* counts)
{
    // Tallied here, where no pixel byte written can alias it, and by entry: black is kNoEntry.
    std::uint64_t tally[kNoEntry + 1] = {};
    // In pieces of 64 pixels, three cache lines, each asked for well before it is reached.
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = count - done < 64 ? count - done : 64;
        PrefetchAhead(row, 0);
        PrefetchAhead(row, 64);
        PrefetchAhead(row, 128);
        for (const BYTE* end = row + 3 * piece; row < end; row += 3) {
            const unsigned index = kLevel[row[2]] << 8 | kLevel[row[1]] << 4 | kLevel[row[0]];
            const std::uint32_t colour = table.colour[index];
            if constexpr (kCounting)
                ++tally[table.entry[index]];
            row[0] = static_cast<BYTE>(colour);
            row[1] = static_cast<BYTE>(colour >> 8);
            row[2] = static_cast<BYTE>(colour >> 16);
        }
        done += piece;
    }
    if constexpr (kCounting) {
        for (unsigned k = 0; k < kNoEntry; ++k)
            counts->taken[k] += tally[k];
        counts->black += tally[kNoEntry];
    }
    return count;
}

}  // namespace

std::size_t FilterRunScalar(BYTE* row, std::size_t count, const FilterTable& table)
{
    return ScalarRun<false>(row, count, table, nullptr);
}

std::size_t FilterRunCounted(BYTE* row, std::size_t count, const FilterTable& table, FilterCounts& counts)
{
    return ScalarRun<true>(row, count, table, &counts);
}

std::uint64_t FilterCounts::Matched() const
{
    std::uint64_t matched = 0;
    for (const std::uint64_t count : taken)
        matched += count;
    return matched;
}

unsigned SharePercent(std::uint64_t part, std::uint64_t whole)
{
    if (whole == 0 || part == 0)
        return 0;
    if (part >= whole)
        return 100;
    const std::uint64_t rounded = (part * 100 + whole / 2) / whole;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(rounded, 1, 99));
}

unsigned FilterCounts::MatchedPercent() const
{
    return SharePercent(Matched(), Pixels());
}

FilterCounts& FilterCounts::operator+=(const FilterCounts& other)
{
    for (unsigned k = 0; k < kNoEntry; ++k)
        taken[k] += other.taken[k];
    black += other.black;
    return *this;
}

#if !defined(__x86_64__) && !defined(__i386__)
std::size_t FilterRunSse41(BYTE*, std::size_t, const FilterTable&)
{
    return 0;
}

std::size_t FilterRunAvx2(BYTE*, std::size_t, const FilterTable&)
{
    return 0;
}
#endif
