#pragma once
// ACT palette files: exactly 768 bytes, 256 entries of red, green and blue, with no header,
// no trailer and no entry count. Any other length is refused.

#include <cstdint>
#include <memory>
#include <string>

#include "AfxTypes.h"

constexpr int kPaletteFileSize = 768;

struct Palette {
    BYTE bytes[kPaletteFileSize];
};

enum class PaletteLoadResult { Loaded, WrongSize };

// What a refused palette was, so that the refusal can say so.
struct PaletteFileFacts {
    std::uint64_t length = 0;
    std::string firstBytes;  // Its first two bytes, or fewer.
};

// Reads file and, only once the whole table is read, replaces palette with it. WrongSize
// leaves palette as it was, and fills facts when given. A file that cannot be opened or read
// raises CFileException with its cause, and palette stays as it was then too.
PaletteLoadResult LoadPalette(const char* file, std::unique_ptr<Palette>& palette, PaletteFileFacts* facts = nullptr);
