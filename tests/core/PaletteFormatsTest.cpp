/*
 * Checks every palette form the loader reads: GIMP, JASC-PAL and HEX text, RIFF PAL, and ACT of
 * 768 and 772 bytes. Each must give the exact 768-byte table, colour count and transparent index,
 * and filtering with it must give the same image and match counts as the bare table. It also
 * checks refusals. A broken file of a known form gives Malformed, with a problem that names the
 * line or byte offset. A file of no form gives WrongSize, with its length and first bytes. Any
 * refusal leaves the palette already loaded in place. ReadableFiles builds the accepted files once
 * for both of the first two tests.
 */
#include <gtest/gtest.h>

#include <optional>

#include "BatchRun.h"
#include "CException.h"
#include "Palette.h"
#include "PaletteFiles.h"
#include "TestFiles.h"

using namespace palettes;

namespace {

// One file the loader must accept, with everything it should report after loading it. transparent
// stays empty where the file names no index below its count.
struct Readable {
    std::string name;
    Bytes file;
    Bytes table;  // The 768 bytes it must give.
    PaletteFormat format;
    unsigned count;
    std::optional<std::uint16_t> transparent;
};

// For each of the five counts, this builds 14 files: three text forms with LF or CR LF ends, each
// with and without a byte order mark, plus RIFF and a 772-byte ACT. Nine special cases follow,
// making 5 * 14 + 9 = 79 in all, the number both tests check.
std::vector<Readable> ReadableFiles()
{
    std::vector<Readable> files;
    for (const unsigned count : {1u, 15u, 16u, 17u, 256u}) {
        const std::vector<Colour> colours = LevelColours(count);
        const std::string n = std::to_string(count);
        for (const auto& [ends, end] : {std::pair{"lf", "\n"}, std::pair{"crlf", "\r\n"}})
            for (const bool mark : {false, true}) {
                const std::string how = n + "-" + ends + (mark ? "-bom" : "");
                files.push_back({"gimp-" + how, Gimp(colours, end, mark), Table(colours), PaletteFormat::Gimp, count, {}});
                files.push_back({"jasc-" + how, Jasc(colours, end, mark), Table(colours), PaletteFormat::JascPal, count, {}});
                files.push_back({"hex-" + how, Hex(colours, end, mark), Table(colours), PaletteFormat::Hex, count, {}});
            }
        files.push_back({"riff-" + n, Riff(colours), Table(colours), PaletteFormat::RiffPal, count, {}});
        files.push_back({"act772-" + n, Act772(colours, static_cast<std::uint16_t>(count)), Table(colours),
                         PaletteFormat::ActWithCount, count, {}});
    }
    const std::vector<Colour> sixteen = LevelColours(16);
    // Index 5 lies below the count of 16 and is reported.
    files.push_back({"act772-transparent", Act772(sixteen, 16, 5), Table(sixteen), PaletteFormat::ActWithCount, 16, 5});
    // Index 16 is not below the count of 16, so no transparent index is reported.
    files.push_back({"act772-transparent-past-count", Act772(sixteen, 16, 16), Table(sixteen), PaletteFormat::ActWithCount, 16, {}});
    // A count outside 1-256 says nothing, so all 256 entries are the file's.
    for (const std::uint16_t count : {std::uint16_t{0}, std::uint16_t{257}, std::uint16_t{0xFFFF}})
        files.push_back({"act772-count-" + std::to_string(count), Act772(sixteen, count), MakePalette(sixteen),
                         PaletteFormat::ActWithCount, 256, {}});
    files.push_back({"act768", MakePalette(sixteen), MakePalette(sixteen), PaletteFormat::Act, 256, {}});
    // 768 bytes that start as a text form but are not one stay the ACT table they always were.
    Bytes lookalike = Text("GIMP Palette\n1 2\n");
    // Padding with the byte 7 brings the file to exactly 768 bytes, while its text breaks off in
    // an incomplete line.
    lookalike.resize(768, 7);
    files.push_back({"act768-gimp-start", lookalike, lookalike, PaletteFormat::Act, 256, {}});
    // 96 HEX lines with CR LF ends are 768 bytes, and read as the HEX they are.
    const std::vector<Colour> ninetySix = LevelColours(96);
    // Each line is six digits plus CR LF, 8 bytes, so 96 lines come to 768 bytes, the size of a
    // bare ACT table. The content, not the size, decides the form.
    files.push_back({"hex-768-bytes", Hex(ninetySix, "\r\n"), Table(ninetySix), PaletteFormat::Hex, 96, {}});
    // Names with digits and spaces, tabs between numbers, no final line end.
    files.push_back({"gimp-odd-lines", Text("GIMP Palette\n\t1\t2\t3 \t \n4 5 6 name 7 8 9\n10 11 12"),
                     Table({{1, 2, 3}, {4, 5, 6}, {10, 11, 12}}), PaletteFormat::Gimp, 3, {}});
    return files;
}

TEST(PaletteFormats, EachFormReadsToItsExactTable)
{
    TempDir dir;
    const std::vector<Readable> files = ReadableFiles();
    // Guards the count, so a change to ReadableFiles cannot quietly shrink what is covered.
    ASSERT_EQ(files.size(), 5u * 14 + 9);
    for (const Readable& c : files) {
        WriteBytes(dir.path(c.name), c.file);
        std::unique_ptr<Palette> palette;
        PaletteFileFacts facts;
        // The loader's problem text is streamed, so a refused file shows why it was refused.
        ASSERT_EQ(LoadPalette(dir.path(c.name).c_str(), palette, &facts), PaletteLoadResult::Loaded) << c.name << ": " << facts.problem;
        ASSERT_TRUE(palette) << c.name;
        EXPECT_EQ(Bytes(palette->bytes, palette->bytes + 768), c.table) << c.name;
        EXPECT_EQ(palette->format, c.format) << c.name;
        EXPECT_EQ(palette->count, c.count) << c.name;
        EXPECT_EQ(palette->transparent, c.transparent) << c.name;
    }
}

// Every pixel of the image is one of the first 17 level colours, black, or a colour of no palette.
Bytes TestImage(const BmpShape& shape)
{
    const std::vector<Colour> colours = LevelColours(17);
    return MakeBmp(shape, [&](std::uint32_t row, std::uint32_t column) -> std::array<std::uint8_t, 3> {
        // k walks the pixels in row order, so the 17 level colours, black and one stray colour
        // appear in turn. k 17 is black and k 18 is the stray colour.
        const unsigned k = (row * shape.width + column) % 19;
        if (k == 17)
            return {0, 0, 0};
        if (k == 18)
            return {200, 100, 50};
        // Stored blue, green, red, a little above what reduces to the level where there is room.
        const auto raw = [](std::uint8_t level) { return std::uint8_t(level / 15 * 17 + (level < 225 ? 2 : 0)); };
        // Colours list red, green, blue, while the BMP pixel is stored blue first, so index 2
        // comes first.
        return {raw(colours[k][2]), raw(colours[k][1]), raw(colours[k][0])};
    });
}

TEST(PaletteFormats, EachFormFiltersAsItsTableWould)
{
    TempDir dir;
    const BmpShape shape{.width = 13, .height = 7};
    const Bytes image = TestImage(shape);
    unsigned filtered = 0;
    for (const Readable& c : ReadableFiles()) {
        WriteBytes(dir.path("p"), c.file);
        // The expected table is also saved as a bare 768-byte file, so the same image runs through
        // the plain ACT path for comparison.
        WriteBytes(dir.path("table.act"), c.table);
        std::unique_ptr<Palette> palette, table;
        ASSERT_EQ(LoadPalette(dir.path("p").c_str(), palette), PaletteLoadResult::Loaded) << c.name;
        ASSERT_EQ(LoadPalette(dir.path("table.act").c_str(), table), PaletteLoadResult::Loaded) << c.name;
        // Both images are rewritten on every pass, since each batch filters its file in place.
        WriteBytes(dir.path("a.bmp"), image);
        WriteBytes(dir.path("b.bmp"), image);
        std::vector<FileResult> byForm, byTable;
        BatchOptions options;
        options.countMatches = true;
        ASSERT_EQ(RunBatch({CString(dir.path("a.bmp").c_str())}, *palette, &byForm, options).filtered, 1) << c.name;
        ASSERT_EQ(RunBatch({CString(dir.path("b.bmp").c_str())}, *table, &byTable, options).filtered, 1) << c.name;
        const Bytes result = ReadBytes(dir.path("a.bmp"));
        EXPECT_EQ(result, ReadBytes(dir.path("b.bmp"))) << c.name;
        // Both results must also equal FilteredBmp computed from the table.
        EXPECT_EQ(result, FilteredBmp(image, shape, c.table)) << c.name;
        ASSERT_TRUE(byForm[0].counts && byTable[0].counts) << c.name;
        // Match counts must agree as well as pixels. Otherwise a form that matched black through a
        // padding entry would pass, since black pixels stay black either way.
        EXPECT_EQ(*byForm[0].counts, *byTable[0].counts) << c.name;
        ++filtered;
    }
    EXPECT_EQ(filtered, 5u * 14 + 9);
}

// A palette of fewer than 16 colours has no black unless it says so: its padding takes no pixel.
TEST(PaletteFormats, AShortPaletteMatchesBlackOnlyWhereItHasBlack)
{
    TempDir dir;
    const BmpShape shape{.width = 4, .height = 2};
    // All 8 pixels of the 4 by 2 image are black, and black filters to black, so the bytes never
    // change. Only the counts tell a match from a miss.
    const Bytes black = MakeBmp(shape, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 3>{0, 0, 0}; });
    // One colour without black matches nothing, so all 8 pixels count as black. Adding black
    // matches all 8. A 772-byte ACT with a count of 1 must act like the one-colour HEX file.
    const std::pair<Bytes, std::uint64_t> cases[] = {
        {Hex({{15, 15, 15}}), 0},
        {Hex({{15, 15, 15}, {0, 0, 0}}), 8},
        {Act772({{15, 15, 15}}, 1), 0},
    };
    for (const auto& [file, matched] : cases) {
        WriteBytes(dir.path("p"), file);
        WriteBytes(dir.path("a.bmp"), black);
        std::unique_ptr<Palette> palette;
        ASSERT_EQ(LoadPalette(dir.path("p").c_str(), palette), PaletteLoadResult::Loaded);
        std::vector<FileResult> outcomes;
        BatchOptions options;
        options.countMatches = true;
        ASSERT_EQ(RunBatch({CString(dir.path("a.bmp").c_str())}, *palette, &outcomes, options).filtered, 1);
        ASSERT_TRUE(outcomes[0].counts);
        EXPECT_EQ(outcomes[0].counts->Matched(), matched) << palette->count;
        EXPECT_EQ(outcomes[0].counts->black, 8 - matched) << palette->count;
        EXPECT_EQ(ReadBytes(dir.path("a.bmp")), black);
    }
}

// The size after "RIFF" is written exactly as given, so a case can make it disagree with the bytes
// that follow. A consistent size is 4 for "PAL " plus the chunk bytes, as in 4 + 20 below.
Bytes RiffOf(std::uint32_t riffSize, const Bytes& chunks)
{
    Bytes riff = {'R', 'I', 'F', 'F'};
    Append32(riff, riffSize);
    riff.insert(riff.end(), {'P', 'A', 'L', ' '});
    riff.insert(riff.end(), chunks.begin(), chunks.end());
    return riff;
}

// Writes "data" and the given size, then version and count low byte first, then entries of four
// bytes, each filled with 9. A consistent size is 4 + 4 * entries: 12 for two entries, making a
// 20-byte chunk.
Bytes DataChunk(std::uint32_t size, std::uint16_t version, std::uint16_t count, size_t entries)
{
    Bytes chunk = {'d', 'a', 't', 'a'};
    Append32(chunk, size);
    chunk.insert(chunk.end(), {std::uint8_t(version), std::uint8_t(version >> 8), std::uint8_t(count), std::uint8_t(count >> 8)});
    chunk.resize(chunk.size() + 4 * entries, 9);
    return chunk;
}

std::string Lines(const std::string& line, unsigned count)
{
    std::string text;
    for (unsigned k = 0; k < count; ++k)
        text += line;
    return text;
}

TEST(PaletteFormats, EachBrokenFormIsRefusedWithWhereAndWhy)
{
    const Bytes twoEntries = DataChunk(12, 0x0300, 2, 2);
    Bytes overLimit = Text("GIMP Palette\n");
    // Padding with line ends up to one byte past 1 MiB keeps the header valid, so only the size
    // limit can refuse the file.
    overLimit.resize((1u << 20) + 1, '\n');
    // Problems give the line counted from 1, or a byte offset. 4 is the RIFF size, 12 the first
    // chunk, 20 the version and 22 the count when the data chunk comes first.
    const std::pair<Bytes, std::string> cases[] = {
        {Text("GIMP Palette\n0 0 0\n1 2\n"), "line 3: not three numbers from 0 to 255"},
        {Text("GIMP Palette\r\n256 0 0\r\n"), "line 2: not three numbers from 0 to 255"},
        {Text("GIMP Palette\n1 2 3x\n"), "line 2: not three numbers from 0 to 255"},
        {Text("GIMP Palette\n1 -2 3\n"), "line 2: not three numbers from 0 to 255"},
        {Text("GIMP Palette\n1 2 3\nName: late\n"), "line 3: not three numbers from 0 to 255"},
        {Text("GIMP Palette\nName: empty\n# nothing\n\n"), "no colours"},
        {Text("GIMP Palette\n" + Lines("1 2 3\n", 257)), "line 258: more than 256 colours"},
        {Text("JASC-PAL\n0200\n1\n0 0 0\n"), "line 2: not the version 0100"},
        {Text("JASC-PAL\n"), "line 2: not the version 0100"},
        {Text("JASC-PAL\n0100\n0\n"), "line 3: not a count from 1 to 256"},
        {Text("JASC-PAL\n0100\n257\n"), "line 3: not a count from 1 to 256"},
        {Text("JASC-PAL\n0100\n99999999999999999999\n"), "line 3: not a count from 1 to 256"},
        {Text("JASC-PAL\n0100\nx\n"), "line 3: not a count from 1 to 256"},
        {Text("JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n1 1 1\r\n"), "line 3: says 3 colours, but the file has 2"},
        {Text("JASC-PAL\n0100\n1\n0 0 0\n1 1 1\n"), "line 3: says 1 colour, but the file has more"},
        {Text("JASC-PAL\n0100\n2\n0 0 0 255\n1 1 1\n"), "line 4: not three numbers from 0 to 255"},
        {Text("JASC-PAL\n0100\n2\n0 0 0\n1 1 1 Name\n"), "line 5: not three numbers from 0 to 255"},
        {Text("000000\n12345G\n"), "line 2: not six hex digits"},
        {Text("000000\r\n#ffffff\r\n"), "line 2: not six hex digits"},
        {Text("ffffff\n\n1234567\n"), "line 3: not six hex digits"},
        {Text(Lines("abcdef\n", 257)), "line 257: more than 256 colours"},
        {RiffOf(200, twoEntries), "offset 4: a RIFF size of 200 bytes runs past the file's end"},
        {RiffOf(4 + 20, DataChunk(13, 0x0300, 2, 2)), "offset 12: a chunk of 13 bytes runs past the file's end"},
        {RiffOf(4 + 8, {'n', 'o', 't', 'e', 0xFF, 0xFF, 0xFF, 0xFF}), "offset 12: a chunk of 4294967295 bytes runs past the file's end"},
        {RiffOf(4, {}), "no \"data\" chunk"},
        {RiffOf(4 + 8 + 2, {'n', 'o', 't', 'e', 1, 0, 0, 0, 'x', 0}), "no \"data\" chunk"},
        {RiffOf(4 + 20, DataChunk(12, 0x0200, 2, 2)), "offset 20: version 0x0200, not 0x0300"},
        {RiffOf(4 + 20, DataChunk(12, 0x0300, 0, 2)), "offset 22: a count of 0, not from 1 to 256"},
        {RiffOf(4 + 8 + 4 + 4 * 257, DataChunk(4 + 4 * 257, 0x0300, 257, 257)), "offset 22: a count of 257, not from 1 to 256"},
        {RiffOf(4 + 20, DataChunk(12, 0x0300, 3, 2)), "offset 22: 3 colours of 4 bytes run past the \"data\" chunk's end"},
        {RiffOf(4 + 10, DataChunk(2, 0x0300, 0, 0)), "offset 20: a \"data\" chunk of 2 bytes, too short for a version and a count"},
        {overLimit, "1048577 bytes, more than the 1 MiB a palette file may have"},
    };
    TempDir dir;
    WriteBytes(dir.path("good.act"), GreyLevelPalette());
    for (const auto& [file, problem] : cases) {
        WriteBytes(dir.path("p"), file);
        std::unique_ptr<Palette> palette;
        // A good palette is loaded first, so each refusal has a current palette whose pointer and
        // bytes it must leave alone.
        ASSERT_EQ(LoadPalette(dir.path("good.act").c_str(), palette), PaletteLoadResult::Loaded);
        const Palette* kept = palette.get();
        PaletteFileFacts facts;
        EXPECT_EQ(LoadPalette(dir.path("p").c_str(), palette, &facts), PaletteLoadResult::Malformed) << problem;
        EXPECT_EQ(facts.problem, problem);
        EXPECT_EQ(palette.get(), kept) << problem;
        EXPECT_EQ(Bytes(palette->bytes, palette->bytes + 768), GreyLevelPalette()) << problem;
    }
}

// Files of no form keep the refusal they always had, with what it needs to say why.
TEST(PaletteFormats, FilesOfNoFormAreRefusedAsBefore)
{
    Bytes bmp = MakeBmp(BmpShape{.width = 2, .height = 2});
    // Twice 1 MiB of zeros, too large and of no form.
    Bytes large(2u << 20, 0);
    // firstBytes holds the file's first two bytes, or nothing for an empty file. 767, 769, 771 and
    // 773 bytes lie on each side of 768 and 772. "GIMP palette" has a lower-case p, "12345" has
    // five digits and the RIFF form type is "PALX", so none of them starts a known form.
    const std::pair<Bytes, std::string> cases[] = {
        {{}, ""}, {Bytes(767, 1), std::string(2, '\1')}, {Bytes(769, 1), std::string(2, '\1')},
        {Bytes(771, 1), std::string(2, '\1')}, {Bytes(773, 1), std::string(2, '\1')}, {bmp, "BM"},
        {large, std::string(2, '\0')}, {Text("GIMP palette\n1 2 3\n"), "GI"}, {Text("12345\n"), "12"},
        {Text("RIFF\4\0\0\0PALX"), "RI"},
    };
    TempDir dir;
    for (const auto& [file, first] : cases) {
        WriteBytes(dir.path("p"), file);
        std::unique_ptr<Palette> palette;
        PaletteFileFacts facts;
        EXPECT_EQ(LoadPalette(dir.path("p").c_str(), palette, &facts), PaletteLoadResult::WrongSize) << file.size();
        // Unlike Malformed, a WrongSize refusal carries no problem text, only the length and first
        // bytes.
        EXPECT_FALSE(palette);
        EXPECT_EQ(facts.length, file.size());
        EXPECT_EQ(facts.firstBytes, first);
        EXPECT_EQ(facts.problem, "");
    }
}

TEST(PaletteFormats, IsPaletteFileGoesByContent)
{
    TempDir dir;
    // Content decides, even under a .txt name. A broken GIMP file still counts as a palette file,
    // while 769 bytes, a BMP, an empty file and a missing file do not.
    const std::pair<Bytes, bool> cases[] = {
        {Gimp(LevelColours(2)), true}, {Jasc(LevelColours(2)), true}, {Hex(LevelColours(2)), true},
        {Riff(LevelColours(2)), true}, {Act772(LevelColours(2), 2), true}, {Bytes(768, 0), true},
        {Text("GIMP Palette\nbroken\n"), true}, {Bytes(769, 0), false}, {MakeBmp(BmpShape{}), false}, {{}, false},
    };
    for (const auto& [file, palette] : cases) {
        WriteBytes(dir.path("p.txt"), file);
        EXPECT_EQ(IsPaletteFile(dir.path("p.txt").c_str()), palette) << file.size();
    }
    EXPECT_FALSE(IsPaletteFile(dir.path("missing").c_str()));
}

TEST(PaletteFormats, DescriptionsNameFormCountAndTransparentEntry)
{
    Palette palette;
    palette.format = PaletteFormat::Hex;
    palette.count = 16;
    EXPECT_EQ(DescribePalette(palette), "16 colours (HEX)");
    palette.format = PaletteFormat::Gimp;
    palette.count = 1;
    // A count of 1 takes the singular "colour".
    EXPECT_EQ(DescribePalette(palette), "1 colour (GIMP)");
    palette.format = PaletteFormat::ActWithCount;
    palette.count = 32;
    palette.transparent = 5;
    // The transparent index is added only when one is set.
    EXPECT_EQ(DescribePalette(palette), "32 colours (772-byte ACT), transparent index 5");
    const std::pair<PaletteFormat, std::string> names[] = {
        {PaletteFormat::Act, "768-byte ACT"}, {PaletteFormat::ActWithCount, "772-byte ACT"}, {PaletteFormat::Gimp, "GIMP"},
        {PaletteFormat::JascPal, "JASC-PAL"}, {PaletteFormat::RiffPal, "RIFF PAL"}, {PaletteFormat::Hex, "HEX"},
    };
    for (const auto& [format, name] : names)
        EXPECT_EQ(PaletteFormatName(format), name);
}

}  // namespace
