#pragma once
// Palette files. A 768-byte ACT table is read exactly as it is stored. Other palettes are known
// by their content, never by their name: a 772-byte ACT with a colour count, GIMP, JASC-PAL,
// RIFF PAL and HEX (PaletteFormats.h says what each accepts). Every form becomes the same
// 256-entry table, of which the filter searches entries 0 to 15.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AfxTypes.h"

constexpr int kPaletteFileSize = 768;
constexpr int kPaletteEntries = 256;

enum class PaletteFormat { Act, ActWithCount, Gimp, JascPal, RiffPal, Hex };

struct Palette {
    // Entry k is bytes 3k..3k+2 as red, green, blue. Entries at and past count are padding
    // (PaletteFormats.h), which no pixel ever takes.
    BYTE bytes[kPaletteFileSize];
    PaletteFormat format = PaletteFormat::Act;
    std::uint16_t count = kPaletteEntries;    // The real entries, 1 to 256.
    std::optional<std::uint16_t> transparent;  // A 772-byte ACT's transparent entry, below count.
};

// Loaded: palette holds the new table. WrongSize: the file is none of the palette forms.
// Malformed: it is one of them, but broken; facts->problem says where and why.
enum class PaletteLoadResult { Loaded, WrongSize, Malformed };

// What a refused palette was, so that the refusal can say so.
struct PaletteFileFacts {
    std::uint64_t length = 0;
    std::string firstBytes;  // Its first two bytes, or fewer, when it is none of the forms.
    std::string problem;     // For Malformed: "line 7: not three numbers from 0 to 255".
};

// Reads file and, only once the whole table is read and checked, replaces palette with it.
// WrongSize and Malformed leave palette as it was, and fill facts when given. A file that
// cannot be opened or read raises CFileException with its cause, and palette stays as it was
// then too. A file over kPaletteFileLimit (PaletteFormats.h) is never read whole.
PaletteLoadResult LoadPalette(const char* file, std::unique_ptr<Palette>& palette, PaletteFileFacts* facts = nullptr);

// "768-byte ACT", "772-byte ACT", "GIMP", "JASC-PAL", "RIFF PAL" or "HEX".
const char* PaletteFormatName(PaletteFormat format);

// How the palette is told to its user: "16 colours (HEX)", "1 colour (GIMP)", or
// "32 colours (772-byte ACT), transparent index 5".
std::string DescribePalette(const Palette& palette);

// Whether file's start and length say it is one of the palette forms (PaletteFormats.h), for
// files that come with a name that does not say so. False for a file that cannot be read.
bool IsPaletteFile(const char* file);
