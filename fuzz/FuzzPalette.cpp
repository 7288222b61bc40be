// Arbitrary bytes as an ACT palette file. Exactly 768 bytes load, and the palette then holds
// them; any other length is refused, and the palette in force before stays: the same table,
// the same bytes, or none when there was none.

#include <cstdint>
#include <cstring>

#include "CException.h"
#include "FuzzFolder.h"
#include "Processes.h"
#include "TestFiles.h"
#include "Palette.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string path = fuzz::Folder() + "/palette.act";
    fuzz::WriteFile(path, data, size);
    const size_t descriptors = OpenDescriptors();

    Palette previous;
    for (int i = 0; i < kPaletteFileSize; ++i)
        previous.bytes[i] = static_cast<BYTE>(i * 7 + 3);
    auto current = std::make_unique<Palette>(previous);
    const Palette* before = current.get();
    std::unique_ptr<Palette> none;

    PaletteLoadResult result = PaletteLoadResult::WrongSize, fromNone = PaletteLoadResult::WrongSize;
    try {
        result = LoadPalette(path.c_str(), current);
        fromNone = LoadPalette(path.c_str(), none);
    } catch (const CFileException& e) {
        fuzz::Fail(e.what());
    }
    if (result != fromNone)
        fuzz::Fail("the result depends on the palette in force");
    if (size == static_cast<size_t>(kPaletteFileSize)) {
        if (result != PaletteLoadResult::Loaded)
            fuzz::Fail("a 768-byte palette was refused");
        if (!current || !none || std::memcmp(current->bytes, data, size) != 0 || std::memcmp(none->bytes, data, size) != 0)
            fuzz::Fail("the loaded palette differs from the file");
    } else {
        if (result != PaletteLoadResult::WrongSize)
            fuzz::Fail("a palette of the wrong size was loaded");
        if (current.get() != before || std::memcmp(current->bytes, previous.bytes, sizeof previous.bytes) != 0 || none)
            fuzz::Fail("a refused palette changed the one in force");
    }
    if (OpenDescriptors() != descriptors)
        fuzz::Fail("a descriptor was left open");
    if (fuzz::EntryCount() != 1)
        fuzz::Fail("the palette folder gained a file");
    return 0;
}
