#pragma once
// The palette files Tavrel reads, known by their content. Every input check is here.
//
// Any form: at most kPaletteFileLimit (1 MiB) bytes, and 1 to 256 colours. Entries past a
// palette's colour count are padding: 255, 255, 255, which is not one of the filter's reduced
// levels (0, 15, ..., 225), so no pixel takes it and a black pixel matches only where the
// palette has black.
//
// Which form a file is:
// - "RIFF" at offset 0 and "PAL " at offset 8: RIFF PAL.
// - A first line of "GIMP Palette": GIMP. Of "JASC-PAL": JASC-PAL. Of six hex digits: HEX.
// - Otherwise, 768 bytes: ACT; 772 bytes: ACT with a count. Anything else is no palette.
// A file of 768 or 772 bytes is an ACT table unless it reads as one of the other forms, so
// that every 768-byte file loads as it always has.
//
// ACT, 768 bytes: 256 entries of red, green and blue, taken as they are.
// ACT, 772 bytes: the same table, then two big-endian 16-bit numbers: the count of colours in
//   use and the transparent entry (0xFFFF: none). A count from 1 to 256 says how many entries
//   are real; any other count means all 256 are. A transparent entry at or past the count
//   means none. The filter ignores the transparent entry.
// Text forms (GIMP, JASC-PAL, HEX): a UTF-8 byte order mark at the start is skipped, lines
//   end in LF or CR LF, and spaces and tabs at a line's end are ignored. A number is decimal
//   digits from 0 to 255; numbers are separated by spaces or tabs.
// GIMP: "GIMP Palette", then lines of three numbers (red, green, blue) with an optional name
//   after them; before the first colour, "Name:" and "Columns:" lines; anywhere, blank lines
//   and comments (a first character of '#' after spaces).
// JASC-PAL: "JASC-PAL", "0100", the count (1 to 256), then exactly that many lines of three
//   numbers; after them only blank lines.
// HEX: lines of six hex digits, RRGGBB, in either case; blank lines are skipped.
// RIFF PAL: little-endian. "RIFF", the size of what follows (which must fit in the file),
//   "PAL ", then chunks of a four-byte name, a size and that many bytes (padded to even). The
//   first "data" chunk holds the version 0x0300, the count (1 to 256) and count entries of
//   red, green, blue and a flags byte, which is ignored; other chunks are skipped.
//
// A broken file of a known form is refused with where ("line 7", "offset 20") and why.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Palette.h"

constexpr std::uint64_t kPaletteFileLimit = 1 << 20;
constexpr BYTE kPalettePadding = 255;

// The form file content says it is, from its first bytes and its length alone, or none.
std::optional<PaletteFormat> PaletteFormatOf(const BYTE* head, std::size_t headLength, std::uint64_t length);

// Reads the whole file, data of length bytes (at most kPaletteFileLimit), into palette.
// On Malformed, problem says where and why and palette is unspecified; on WrongSize the file
// is no palette. The caller keeps its own palette until this returns Loaded.
PaletteLoadResult ReadPaletteFile(const BYTE* data, std::size_t length, Palette& palette, std::string& problem);
