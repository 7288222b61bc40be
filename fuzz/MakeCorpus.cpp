// Writes the seed corpus for the fuzz targets: valid BMP files of several sizes and header
// shapes, the broken shapes a loader must refuse, palettes of the right and wrong sizes, and one
// palette file of each form the readers know.
// Usage: tavrel_fuzz_corpus FOLDER (it fills FOLDER/bmp and FOLDER/palette).

#include <cstdio>
#include <filesystem>

#include "PaletteFiles.h"
#include "TestFiles.h"

namespace {

// Counts every file Seed writes, for the closing report.
int g_written = 0;

void Seed(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes)
{
    WriteBytes((folder / name).string(), bytes);
    ++g_written;
}

// The defaults give a plain 40-byte info header with nothing after the pixel rows.
Bytes Valid(std::uint32_t width, std::uint32_t height, std::uint32_t infoSize = 40, size_t trailing = 0)
{
    BmpShape shape;
    shape.width = width;
    shape.height = height;
    shape.infoSize = infoSize;
    shape.trailing = trailing;
    return MakeBmp(shape);
}

void BmpSeeds(const std::filesystem::path& folder)
{
    // Nine widths by five heights make 45 seeds. They include zero widths and heights, and widths
    // whose rows need padding, such as width 1: 3 bytes of pixels, stride 4.
    for (std::uint32_t width : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 16u, 31u})
        for (std::uint32_t height : {0u, 1u, 2u, 3u, 9u})
            Seed(folder, "valid-" + std::to_string(width) + "x" + std::to_string(height), Valid(width, height));
    // 40 is the smallest info size FuzzBmp's model accepts; the rest are larger.
    for (std::uint32_t infoSize : {40u, 52u, 56u, 108u, 124u})
        Seed(folder, "info-" + std::to_string(infoSize), Valid(3, 2, infoSize));
    // Thirteen bytes after a 2x2 image's rows, which a load must keep.
    Seed(folder, "trailing", Valid(2, 2, 40, 13));

    // Pixel rows after a colour table: the data offset lies past the headers.
    BmpShape afterGap{.width = 3, .height = 3, .gap = 64};
    Seed(folder, "data-after-gap", MakeBmp(afterGap));
    afterGap.infoSize = 108;
    afterGap.gap = 12;
    Seed(folder, "data-after-masks", MakeBmp(afterGap));

    // Broken shapes.
    Seed(folder, "empty", Bytes());
    Bytes short53 = Valid(1, 1);
    short53.resize(53);
    Seed(folder, "53-bytes", short53);
    // For 7x5 the stride is 24, so FuzzBmp's model needs 4x24+21 = 117 bytes after the offset;
    // dropping 5 bytes falls short of them.
    Bytes truncated = Valid(7, 5);
    truncated.resize(truncated.size() - 5);
    Seed(folder, "truncated-rows", truncated);
    Bytes signature = Valid(2, 2);
    signature[1] = 'A';
    Seed(folder, "signature", signature);
    // The model accepts only 24 bits per pixel.
    for (std::uint16_t bits : {1, 8, 16, 32}) {
        Bytes other = Valid(4, 4);
        PutU16(other, 28, bits);
        Seed(folder, "bits-" + std::to_string(bits), other);
    }
    // Any compression other than 0 is refused.
    for (std::uint32_t compression : {1u, 3u}) {
        Bytes other = Valid(4, 4);
        PutU32(other, 30, compression);
        Seed(folder, "compression-" + std::to_string(compression), other);
    }
    Bytes core = Valid(2, 2);
    // An info size of 12 is below the 40 the model requires.
    PutU32(core, 14, 12);
    Seed(folder, "os2-core-header", core);
    // 0 and 53 lie below 14 + 40 = 54, the end of the headers; 0xFFFFFFFF lies past the file.
    for (std::uint32_t offset : {0u, 53u, 0xFFFFFFFFu}) {
        Bytes other = Valid(2, 2);
        PutU32(other, 10, offset);
        Seed(folder, "offset-" + std::to_string(offset), other);
    }
    Bytes topDown = Valid(2, 2);
    // The model reads the height unsigned, so -2 becomes 0xFFFFFFFE rows.
    PutU32(topDown, 22, static_cast<std::uint32_t>(-2));
    Seed(folder, "top-down", topDown);
    Bytes topDownZero = Valid(0, 2);
    // With width 0 no row bytes are needed, so the model accepts any height.
    PutU32(topDownZero, 22, static_cast<std::uint32_t>(-2));
    Seed(folder, "top-down-width-0", topDownZero);
    Bytes wide = Valid(0, 0);
    // Height 0 needs no bytes, but the stride, 0x300000000, exceeds 0x7FFFFFFF.
    PutU32(wide, 18, 0xFFFFFFFFu);
    Seed(folder, "huge-width-height-0", wide);
    Bytes tall = Valid(0, 0);
    // Width 0 gives stride 0, so even this height needs nothing.
    PutU32(tall, 22, 0xFFFFFFFFu);
    Seed(folder, "width-0-huge-height", tall);
    Bytes wrap = Valid(1, 1);
    PutU32(wrap, 18, 0x55555556u);  // Width x 3 wraps a 32-bit product to 2.
    // With one row only width x 3 bytes are needed, which is 0x100000002 when reckoned in 64 bits.
    PutU32(wrap, 22, 1);
    Seed(folder, "wrapping-width", wrap);
}

void PaletteSeeds(const std::filesystem::path& folder)
{
    Seed(folder, "zeros-768", Bytes(768, 0));
    Seed(folder, "levels-768", MakePalette({{0, 0, 0}, {225, 225, 225}, {15, 30, 45}, {225, 0, 0}}));
    // Sizes around and far from 768 and 772, the two that FuzzPalette requires to load.
    for (size_t size : {0, 1, 48, 767, 769, 772, 1536})
        Seed(folder, "size-" + std::to_string(size), MakePalette({{225, 225, 225}}, size));
    const std::vector<palettes::Colour> colours = palettes::LevelColours(17);
    Seed(folder, "act-772", palettes::Act772(colours, 17, 3));
    Seed(folder, "gimp", palettes::Gimp(colours, "\r\n", true));
    Seed(folder, "jasc-pal", palettes::Jasc(colours));
    Seed(folder, "riff-pal", palettes::Riff(colours));
    Seed(folder, "hex", palettes::Hex(colours));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // Both subfolders exist before any seed is written.
    for (const char* name : {"bmp", "palette"})
        std::filesystem::create_directories(root / name);
    BmpSeeds(root / "bmp");
    PaletteSeeds(root / "palette");
    std::printf("%d seed files in %s\n", g_written, argv[1]);
    return 0;
}
