// Writes the files bench/compare works on into a folder: the palette as palette.act (and its
// 16 searched colours as palette.ppm, for tools that take the colours as a picture), one
// 8000 x 6000 picture (144 MB) as large.bmp, and 16 pictures of 2000 x 1500 (9 MB) as
// small-01.bmp to small-16.bmp.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BenchImage.h"

namespace {

void PutU32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool WriteFile(const std::string& path, const void* bytes, std::size_t count)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "make-bench-files: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(bytes, 1, count, file) == count;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "make-bench-files: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// A classic 24-bit uncompressed BMP.
bool WriteBmp(const std::string& path, std::uint32_t width, std::uint32_t height, const std::uint8_t* palette,
              std::uint64_t seed)
{
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    const std::size_t pixelBytes = stride * height;
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[54 + pixelBytes]());
    std::uint8_t* header = bytes.get();
    header[0] = 'B';
    header[1] = 'M';
    PutU32(header + 2, static_cast<std::uint32_t>(54 + pixelBytes));
    PutU32(header + 10, 54);
    PutU32(header + 14, 40);
    PutU32(header + 18, width);
    PutU32(header + 22, height);
    header[26] = 1;   // Planes.
    header[28] = 24;  // Bits per pixel.
    PutU32(header + 34, static_cast<std::uint32_t>(pixelBytes));
    PutU32(header + 38, 2835);  // 72 dots per inch.
    PutU32(header + 42, 2835);
    FillBenchPixels(bytes.get() + 54, width, height, stride, palette, seed);
    return WriteFile(path, bytes.get(), 54 + pixelBytes);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-bench-files FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::uint8_t palette[kBenchPaletteSize];
    MakeBenchPalette(palette);
    std::string ppm = "P6\n16 1\n255\n";
    ppm.append(reinterpret_cast<const char*>(palette), 48);
    bool ok = WriteFile(folder + "palette.act", palette, sizeof palette) &&
              WriteFile(folder + "palette.ppm", ppm.data(), ppm.size()) &&
              WriteBmp(folder + "large.bmp", 8000, 6000, palette, 1);
    for (int n = 1; ok && n <= 16; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "small-%02d.bmp", n);
        ok = WriteBmp(folder + name, 2000, 1500, palette, 100 + n);
    }
    return ok ? 0 : 1;
}
