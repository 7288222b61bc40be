#pragma once
// The content the benchmarks work on, the same every time: a palette whose first 16 entries
// are distinct colours made of the reduced levels, and pictures of which about half reduce
// to one of those entries and the rest to colours the palette lacks.

#include <cstddef>
#include <cstdint>

constexpr int kBenchPaletteSize = 768;

void MakeBenchPalette(std::uint8_t* palette);

// Fills height rows of width pixels (blue, green, red), stride bytes apart; padding is zeroed.
// The seed picks the picture: the same seed gives the same bytes.
void FillBenchPixels(std::uint8_t* rows, std::uint32_t width, std::uint32_t height, std::size_t stride,
                     const std::uint8_t* palette, std::uint64_t seed);
