#include "Palette.h"

#include "CFile.h"

PaletteLoadResult LoadPalette(const char* file, std::unique_ptr<Palette>& palette, PaletteFileFacts* facts)
{
    CFile act;
    CFileException error;
    if (!act.Open(file, CFile::typeBinary | CFile::modeRead, &error))
        throw error;
    if (const std::uint64_t length = act.GetLength(); length != static_cast<std::uint64_t>(kPaletteFileSize)) {
        if (facts) {
            char first[2] = {};
            facts->length = length;
            facts->firstBytes.assign(first, act.Read(first, sizeof first));
        }
        act.Close();
        return PaletteLoadResult::WrongSize;
    }
    auto loaded = std::make_unique<Palette>();
    act.ReadExactly(loaded->bytes, kPaletteFileSize);
    act.Close();
    palette = std::move(loaded);
    return PaletteLoadResult::Loaded;
}
