// tavrel-filter with a palette of each form: the same filtering, the form and count told
// once under -v, and a broken palette refused with where and why before any image is read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PaletteFiles.h"
#include "RunFilter.h"
#include "TestFiles.h"

using namespace palettes;

namespace {

const BmpShape kShape{.width = 5, .height = 4};

// Every pixel reduces to one of the first 16 level colours.
Bytes Image()
{
    const std::vector<Colour> colours = LevelColours(16);
    return MakeBmp(kShape, [&](std::uint32_t row, std::uint32_t column) -> std::array<std::uint8_t, 3> {
        const Colour& c = colours[(row * kShape.width + column) % 16];
        const auto raw = [](std::uint8_t level) { return std::uint8_t(level / 15 * 17 + (level < 225 ? 5 : 0)); };
        return {raw(c[2]), raw(c[1]), raw(c[0])};
    });
}

// tavrel-filter -v with the palette file name and Image() as a.bmp, in a folder of their own;
// what a.bmp holds afterwards goes to after.
Outcome RunWithPalette(const char* name, const Bytes& file, Bytes& after)
{
    TempDir dir;
    WriteBytes(dir.path(name), file);
    WriteBytes(dir.path("a.bmp"), Image());
    const Outcome outcome = RunFilter({"-v", name, "a.bmp"}, dir.str());
    after = ReadBytes(dir.path("a.bmp"));
    return outcome;
}

TEST(PaletteForms, EachFormFiltersAndVerboseTellsItsFormAndCount)
{
    const std::vector<Colour> colours = LevelColours(16);
    const struct {
        const char* name;
        Bytes file;
        std::string told;
    } cases[] = {
        {"p.act", Table(colours), "256 colours (768-byte ACT)"},
        {"photoshop.act", Act772(colours, 16, 3), "16 colours (772-byte ACT), transparent index 3"},
        {"p.gpl", Gimp(colours, "\r\n", true), "16 colours (GIMP)"},
        {"jasc.pal", Jasc(colours), "16 colours (JASC-PAL)"},
        {"riff.pal", Riff(colours), "16 colours (RIFF PAL)"},
        {"pico-8.hex", Hex(colours, "\n", true), "16 colours (HEX)"},
        {"no-extension", Hex(colours), "16 colours (HEX)"},
    };
    const Bytes filtered = FilteredBmp(Image(), kShape, Table(colours));
    ASSERT_NE(filtered, Image()) << "the image would not show the filter";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes after;
        const Outcome outcome = RunWithPalette(c.name, c.file, after);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, "palette " + std::string(c.name) + ": " + c.told + "\n"
                               "filtered a.bmp (replaced): 100% of its pixels matched the palette\n"
                               "1 file(s) successfully filtered, 0 error(s).\n");
        EXPECT_EQ(after, filtered);
    }
}

TEST(PaletteForms, ABrokenPaletteIsRefusedWithWhereAndWhy)
{
    Bytes riff = Riff(LevelColours(2));
    riff[4] = 0xF0;  // A RIFF size past the file's end.
    const struct {
        const char* name;
        Bytes file;
        std::string why;
    } cases[] = {
        {"p.gpl", Text("GIMP Palette\nName: p\nColumns: 2\n# two\n0 0 0 Black\n15 15 15\n1 2\n"), "line 7: not three numbers from 0 to 255"},
        {"p.pal", Text("JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n"), "line 3: says 3 colours, but the file has 1"},
        {"r.pal", riff, "offset 4: a RIFF size of 240 bytes runs past the file's end"},
        {"p.hex", Text("000000\nfffffg\n"), "line 2: not six hex digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes after;
        const Outcome outcome = RunWithPalette(c.name, c.file, after);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "tavrel-filter: " + std::string(c.name) + ": " + c.why + "\n");
        EXPECT_EQ(after, Image());
    }
}

}  // namespace
