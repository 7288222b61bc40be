#include "BenchImage.h"

#include <cstring>

namespace {

// splitmix64: fast, and good enough to keep the filter's branches unpredictable.
std::uint64_t Next(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

void MakeBenchPalette(std::uint8_t* palette)
{
    std::memset(palette, 0, kBenchPaletteSize);
    std::uint64_t state = 1;
    for (int k = 0; k < 16;) {
        const std::uint64_t bits = Next(state);
        const std::uint8_t colour[3] = {static_cast<std::uint8_t>(bits % 16 * 15),
                                        static_cast<std::uint8_t>(bits / 16 % 16 * 15),
                                        static_cast<std::uint8_t>(bits / 256 % 16 * 15)};
        bool seen = colour[0] == 0 && colour[1] == 0 && colour[2] == 0;
        for (int j = 0; j < k && !seen; ++j)
            seen = std::memcmp(palette + 3 * j, colour, 3) == 0;
        if (!seen)
            std::memcpy(palette + 3 * k++, colour, 3);
    }
    // Entries past the 16 searched ones are never consulted; fill them so nothing depends on it.
    for (int at = 48; at < kBenchPaletteSize; ++at)
        palette[at] = static_cast<std::uint8_t>(Next(state));
}

void FillBenchPixels(std::uint8_t* rows, std::uint32_t width, std::uint32_t height, std::size_t stride,
                     const std::uint8_t* palette, std::uint64_t seed)
{
    // Tiles of 64 x 64 pixels. Half of them lie within one palette entry's levels, every pixel
    // a different value of them; the others are a flat colour of any value with slight noise.
    // That keeps the number of distinct colours to what a drawing or a scan has, which the
    // other programs scripts/compare runs need to finish in reasonable time.
    constexpr std::uint32_t kTile = 64;
    std::uint64_t state = seed;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* pixel = rows + row * stride;
        for (std::uint32_t column = 0; column < width; ++column, pixel += 3) {
            std::uint64_t tileState = seed ^ (std::uint64_t{row / kTile} << 32 | column / kTile);
            const std::uint64_t tile = Next(tileState);
            const std::uint64_t bits = Next(state);
            if (tile & 1) {
                // Level 225 is reached only by 255.
                const std::uint8_t* entry = palette + tile / 2 % 16 * 3;
                for (int c = 0; c < 3; ++c) {
                    const unsigned v = entry[2 - c] / 15u * 17u + (bits >> (8 * c)) % 17;
                    pixel[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
                }
            } else {
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<std::uint8_t>((tile >> (8 + 8 * c)) | (bits >> c & 1));
            }
        }
        std::memset(pixel, 0, rows + (row + 1) * stride - pixel);
    }
}
