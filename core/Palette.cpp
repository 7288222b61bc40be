/*
 * Loads a palette file, tells a palette's format and size in words, and tests whether a file looks
 * like a palette. LoadPalette judges a file over kPaletteFileLimit by its first kHeadSize bytes
 * alone. A smaller file is read whole and parsed by ReadPaletteFile into a new Palette, which
 * takes the caller's place only once it has loaded. Each refusal goes through Refused to fill the
 * caller's facts. IsPaletteFile makes the same test on the file's start, but answers false instead
 * of raising.
 */
#include "Palette.h"

#include <algorithm>
#include <vector>

#include "CFile.h"
#include "PaletteFormats.h"
#include "Translation.h"

namespace {

// Enough of a file's start for PaletteFormatOf to know any form by it.
constexpr UINT kHeadSize = 64;

// facts is filled only when given. firstBytes takes at most two bytes, and fewer from a shorter
// file: a 1-byte file gives one.
PaletteLoadResult Refused(PaletteLoadResult result, std::uint64_t length, const BYTE* head, std::size_t headLength,
                          std::string problem, PaletteFileFacts* facts)
{
    if (facts) {
        facts->length = length;
        facts->firstBytes.assign(reinterpret_cast<const char*>(head), std::min<std::size_t>(headLength, 2));
        facts->problem = std::move(problem);
    }
    return result;
}

}  // namespace

PaletteLoadResult LoadPalette(const char* file, std::unique_ptr<Palette>& palette, PaletteFileFacts* facts)
{
    CFile source;
    CFileException error;
    // An open failure leaves as a CFileException before palette is touched.
    if (!source.Open(file, CFile::typeBinary | CFile::modeRead, &error))
        throw error;
    const std::uint64_t length = source.GetLength();
    // A file too large to be a palette is judged by its start alone.
    if (length > kPaletteFileLimit) {
        BYTE head[kHeadSize];
        const UINT read = source.Read(head, sizeof head);
        source.Close();
        // An oversized file whose start matches no form is WrongSize. One that looks like a form
        // is Malformed, with its size as the problem.
        if (!PaletteFormatOf(head, read, length))
            return Refused(PaletteLoadResult::WrongSize, length, head, read, {}, facts);
        return Refused(PaletteLoadResult::Malformed, length, head, read,
                       AfxFormat(AfxTr("%1 bytes, more than the 1 MiB a palette file may have"), {std::to_string(length)}), facts);
    }
    // A zero-length file gives an empty buffer and no read, and ReadPaletteFile then judges zero
    // bytes.
    std::vector<BYTE> content(static_cast<std::size_t>(length));
    if (length != 0)
        source.ReadExactly(content.data(), static_cast<UINT>(length));
    source.Close();
    // The table is parsed into a new object, so a refused file leaves the caller's palette as it
    // was.
    auto loaded = std::make_unique<Palette>();
    std::string problem;
    const PaletteLoadResult result = ReadPaletteFile(content.data(), content.size(), *loaded, problem);
    if (result != PaletteLoadResult::Loaded)
        return Refused(result, length, content.data(), content.size(), std::move(problem), facts);
    palette = std::move(loaded);
    return PaletteLoadResult::Loaded;
}

const char* PaletteFormatName(PaletteFormat format)
{
    switch (format) {
    case PaletteFormat::Act:
        return AfxTr("768-byte ACT");
    case PaletteFormat::ActWithCount:
        return AfxTr("772-byte ACT");
    case PaletteFormat::Gimp:
        return "GIMP";
    case PaletteFormat::JascPal:
        return "JASC-PAL";
    case PaletteFormat::RiffPal:
        return "RIFF PAL";
    case PaletteFormat::Hex:
        return "HEX";
    }
    // Reached only for a value outside the enum.
    return "";
}

std::string DescribePalette(const Palette& palette)
{
    // A palette of exactly one colour gets the singular wording.
    std::string text = AfxFormat(palette.count == 1 ? AfxTr("%1 colour (%2)") : AfxTr("%1 colours (%2)"),
                                 {std::to_string(palette.count), PaletteFormatName(palette.format)});
    if (palette.transparent)
        text += AfxFormat(AfxTr(", transparent index %1"), {std::to_string(*palette.transparent)});
    return text;
}

bool IsPaletteFile(const char* file)
{
    CFile source;
    if (!source.Open(file, CFile::typeBinary | CFile::modeRead))
        return false;
    // Read or GetLength may raise CFileException. Catching it makes an unreadable file answer
    // false, like one that cannot be opened.
    try {
        BYTE head[kHeadSize];
        const std::uint64_t length = source.GetLength();
        const UINT read = source.Read(head, sizeof head);
        return PaletteFormatOf(head, read, length).has_value();
    } catch (const CFileException&) {
        return false;
    }
}
