// Arbitrary bytes as a palette file, through every reader. A file loads or is refused the same
// whether a palette was in force or not; a refusal keeps the palette in force before (the same
// table, the same bytes, or none); 768 and 772 bytes always load, and 768 bytes of no other
// form load verbatim; a loaded palette has 1 to 256 colours, padding after them and a
// transparent entry below them; and its colours, written again in each form, read back to the
// same table (unless, written as a 772-byte table, they read whole as a text form).

#include <cstdint>
#include <cstring>
#include <string>

#include "CException.h"
#include "FuzzFolder.h"
#include "PaletteFiles.h"
#include "PaletteFormats.h"
#include "Processes.h"
#include "TestFiles.h"
#include "Palette.h"

namespace {

void CheckRewritten(const Palette& palette)
{
    std::vector<palettes::Colour> colours;
    for (unsigned k = 0; k < palette.count; ++k)
        colours.push_back({palette.bytes[3 * k], palette.bytes[3 * k + 1], palette.bytes[3 * k + 2]});
    const Bytes forms[] = {palettes::Gimp(colours, "\r\n", true), palettes::Jasc(colours), palettes::Hex(colours),
                           palettes::Riff(colours), palettes::Act772(colours, palette.count)};
    for (const Bytes& form : forms) {
        Palette again;
        std::string problem;
        if (ReadPaletteFile(form.data(), form.size(), again, problem) != PaletteLoadResult::Loaded)
            fuzz::Fail(("a palette written again was refused: " + problem).c_str());
        // A 772-byte table whose colours spell out another form reads as that form, as it should.
        if (&form == &forms[4] && again.format != PaletteFormat::ActWithCount)
            continue;
        if (std::memcmp(again.bytes, palette.bytes, sizeof again.bytes) != 0 || again.count != palette.count)
            fuzz::Fail("a palette written again reads differently");
    }
}

}  // namespace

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
    PaletteFileFacts facts, factsFromNone;
    try {
        result = LoadPalette(path.c_str(), current, &facts);
        fromNone = LoadPalette(path.c_str(), none, &factsFromNone);
    } catch (const CFileException& e) {
        fuzz::Fail(e.what());
    }
    if (result != fromNone || facts.problem != factsFromNone.problem)
        fuzz::Fail("the result depends on the palette in force");
    if ((size == 768 || size == 772) && result != PaletteLoadResult::Loaded)
        fuzz::Fail("a 768- or 772-byte palette was refused");
    if (result == PaletteLoadResult::Loaded) {
        if (!current || !none || std::memcmp(current->bytes, none->bytes, sizeof none->bytes) != 0 ||
            current->count != none->count || current->format != none->format)
            fuzz::Fail("two loads of one file differ");
        if (current->format == PaletteFormat::Act && (size != 768 || std::memcmp(current->bytes, data, size) != 0))
            fuzz::Fail("a 768-byte ACT palette differs from the file");
        if (current->count < 1 || current->count > 256)
            fuzz::Fail("a palette of no colours or too many");
        for (int k = 3 * current->count; k < kPaletteFileSize; ++k)
            if (current->bytes[k] != kPalettePadding)
                fuzz::Fail("an entry past the count is not padding");
        if (current->transparent && *current->transparent >= current->count)
            fuzz::Fail("a transparent entry past the count");
        CheckRewritten(*current);
    } else {
        if (current.get() != before || std::memcmp(current->bytes, previous.bytes, sizeof previous.bytes) != 0 || none)
            fuzz::Fail("a refused palette changed the one in force");
        if ((result == PaletteLoadResult::Malformed) == facts.problem.empty())
            fuzz::Fail("a refusal without its reason, or a reason without a broken file");
    }
    if (OpenDescriptors() != descriptors)
        fuzz::Fail("a descriptor was left open");
    if (fuzz::EntryCount() != 1)
        fuzz::Fail("the palette folder gained a file");
    return 0;
}
