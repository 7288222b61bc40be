// Writes the files scripts/compare works on into a folder: the palette as palette.act (and its
// 16 searched colours as palette.ppm, for tools that take the colours as a picture), and each
// named set of pictures in a subfolder of its own name:
//   3m         one 1000 x 1000 picture (3 MB)
//   17m        one 2800 x 2000 picture (17 MB)
//   144m       one 8000 x 6000 picture (144 MB)
//   576m       one 16000 x 12000 picture (576 MB)
//   small2000  2,000 pictures of 128 x 130 (50 KB each), small-0001.bmp to small-2000.bmp
// With no set named it writes them all, about 840 MB; scripts/compare asks for one at a time
// so that only one set takes disk room at once.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

struct BenchSet {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    int count;
    std::uint64_t seed;
};

// The 8000 x 6000 picture keeps seed 1, the one it has always had.
constexpr BenchSet kSets[] = {
    {"3m", 1000, 1000, 1, 2},
    {"17m", 2800, 2000, 1, 3},
    {"144m", 8000, 6000, 1, 1},
    {"576m", 16000, 12000, 1, 4},
    {"small2000", 128, 130, 2000, 1000},
};

bool WriteSet(const std::string& folder, const BenchSet& set, const std::uint8_t* palette)
{
    const std::string path = folder + set.name;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make-bench-files: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (set.count == 1)
        return WriteBmp(path + "/" + set.name + ".bmp", set.width, set.height, palette, set.seed);
    for (int n = 1; n <= set.count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/small-%04d.bmp", n);
        if (!WriteBmp(path + name, set.width, set.height, palette, set.seed + n))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make-bench-files FOLDER [3m|17m|144m|576m|small2000]...\n");
        return 2;
    }
    std::vector<const BenchSet*> chosen;
    for (const BenchSet& set : kSets) {
        bool named = argc == 2;
        for (int i = 2; i < argc && !named; ++i)
            named = std::strcmp(argv[i], set.name) == 0;
        if (named)
            chosen.push_back(&set);
    }
    for (int i = 2; i < argc; ++i) {
        bool known = false;
        for (const BenchSet& set : kSets)
            known = known || std::strcmp(argv[i], set.name) == 0;
        if (!known) {
            std::fprintf(stderr, "make-bench-files: unknown set %s\n", argv[i]);
            return 2;
        }
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::uint8_t palette[kBenchPaletteSize];
    MakeBenchPalette(palette);
    std::string ppm = "P6\n16 1\n255\n";
    ppm.append(reinterpret_cast<const char*>(palette), 48);
    bool ok = WriteFile(folder + "palette.act", palette, sizeof palette) &&
              WriteFile(folder + "palette.ppm", ppm.data(), ppm.size());
    for (std::size_t i = 0; ok && i < chosen.size(); ++i)
        ok = WriteSet(folder, *chosen[i], palette);
    return ok ? 0 : 1;
}
