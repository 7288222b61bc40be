// Arbitrary bytes as a BMP file on disk, through the header check, then both ways a file is
// filtered: loaded whole, filtered and saved, and streamed by the batch's rewrite in pieces
// of a size the input picks. Both load and rewrite exactly what the file format's rule, modelled
// here from the header's fields on its own, accepts, with the rows where the pixel-data offset
// puts them; the header check must agree with that model. The result keeps the length, the header and every byte outside the pixels, and
// has each pixel as the per-pixel reference filter makes it, whichever filter path runs. A
// refused file fails for the check's reason, and nothing on disk changes. No temporary file
// and no open descriptor is ever left behind.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "CException.h"
#include "FilterPath.h"
#include "FuzzFolder.h"
#include "ImageRewrite.h"
#include "Processes.h"
#include "TestFiles.h"
#include "PaletteFilter.h"
#include "WorkingImage.h"

namespace {

// Sixteen entries that reduced colours can reach: greys and a few hues, so the filter both
// keeps and blackens pixels. The first eight are the reduced colours of the file's last 24
// bytes, so the fuzzer also steers which of its own pixels match.
const BYTE* FuzzPalette(const std::uint8_t* data, size_t size)
{
    static BYTE palette[768] = {};
    for (int k = 0; k < 16; ++k) {
        const int level = (k < 8 ? k * 2 : (k * 7) % 16) * 15;
        palette[3 * k] = static_cast<BYTE>(level);
        palette[3 * k + 1] = static_cast<BYTE>(k < 8 ? level : 225 - level);
        palette[3 * k + 2] = static_cast<BYTE>(k < 8 ? level : (k % 3) * 105);
    }
    for (size_t k = 0; k < 8 && size >= 54 + 24; ++k) {
        const std::uint8_t* bgr = data + size - 3 * (k + 1);
        palette[3 * k] = static_cast<BYTE>(bgr[2] / 17 * 15);
        palette[3 * k + 1] = static_cast<BYTE>(bgr[1] / 17 * 15);
        palette[3 * k + 2] = static_cast<BYTE>(bgr[0] / 17 * 15);
    }
    return palette;
}

// The format's rule read straight from the bytes, written apart from CheckImageHeader so that
// a fault in its geometry (a pixel offset taken from the header's size, a stride off by a
// byte) shows as a difference.
struct Layout {
    ImageLoadError verdict = ImageLoadError::TooSmall;
    std::uint64_t firstRow = 0;  // The pixel-data offset, from the start of the file.
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t stride = 0;
};

Layout ModelLayout(const std::uint8_t* data, size_t size)
{
    Layout layout;
    if (size < 54)
        return layout;
    const auto u32 = [&](size_t at) {
        return std::uint64_t{data[at]} | std::uint64_t{data[at + 1]} << 8 | std::uint64_t{data[at + 2]} << 16 |
               std::uint64_t{data[at + 3]} << 24;
    };
    const std::uint64_t offset = u32(10), infoSize = u32(14), compression = u32(30);
    const unsigned bitCount = data[28] | data[29] << 8;
    if (data[0] != 'B' || data[1] != 'M' || infoSize < 40 || bitCount != 24 || compression != 0 || offset < 14 + infoSize ||
        offset > size || size - 54 > 0xFFFFFFFFu) {
        layout.verdict = ImageLoadError::Unsupported;
        return layout;
    }
    layout.width = u32(18);
    layout.height = u32(22);
    layout.stride = (layout.width * 3 + 3) & ~std::uint64_t{3};
    // Every row but the last needs its padding; the last only its pixels.
    const unsigned __int128 needed =
        layout.width && layout.height ? static_cast<unsigned __int128>(layout.height - 1) * layout.stride + layout.width * 3 : 0;
    if (needed > size - offset)
        return layout;
    if (layout.stride > 0x7FFFFFFFu) {
        layout.verdict = ImageLoadError::Unsupported;
        return layout;
    }
    layout.verdict = ImageLoadError::None;
    layout.firstRow = offset;
    return layout;
}

FileOutcome Rewrite(const std::string& path, const BYTE* palette, std::size_t piece)
{
    Palette table {};
    std::memcpy(table.bytes, palette, sizeof table.bytes);
    try {
        ImageRewriter rewriter(table, piece);
        const FileOutcome outcome = rewriter.Rewrite(path.c_str()).outcome;
        rewriter.Commit();
        return outcome;
    } catch (const CFileException& e) {
        fuzz::Fail(e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string path = fuzz::Folder() + "/image.bmp";
    fuzz::WriteFile(path, data, size);
    const size_t descriptors = OpenDescriptors();
    const Bytes original(data, data + size);

    const Layout layout = ModelLayout(data, size);
    const ImageLoadError expected = layout.verdict;
    ImageGeometry geometry;
    if (CheckImageHeader(data, size, geometry) != expected)
        fuzz::Fail("the header check differs from the format's rule");
    ImageLoadError error = ImageLoadError::None;
    try {
        error = LoadWorkingImage(path.c_str());
    } catch (const CFileException& e) {
        fuzz::Fail(e.what());
    }
    if (error != expected)
        fuzz::Fail("the load result differs from the header's");

    if (error == ImageLoadError::None) {
        const WorkingImage& image = GetWorkingImage();
        if (image.pixelSize != size - 54 || image.width != layout.width || image.height != layout.height ||
            static_cast<std::uint64_t>(image.stride) != layout.stride || image.rowOffset != layout.firstRow - 54 ||
            std::memcmp(image.header.get(), data, 54) != 0 || std::memcmp(image.pixels.get(), data + 54, size - 54) != 0)
            fuzz::Fail("the working image does not describe the file");

        const BYTE* palette = FuzzPalette(data, size);
        SetFilterSettings(palette, kPaletteSearchCount);
        Bytes expectedFile = original;
        for (std::uint64_t row = 0; row < layout.height && layout.width; ++row)
            for (std::uint64_t column = 0; column < layout.width; ++column)
                FilterPixel(expectedFile.data() + layout.firstRow + row * layout.stride + column * 3);

        // Every filter path this processor has, each from the loaded bytes; the fastest goes
        // last, so its result is the one saved.
        for (const FilterPath filterPath : kFilterPaths) {
            if (!SelectFilterPath(filterPath))
                continue;
            std::memcpy(MutableWorkingImage().pixels.get(), data + 54, size - 54);
            FilterWorkingImage();
            if (std::memcmp(image.pixels.get(), expectedFile.data() + 54, size - 54) != 0) {
                std::fprintf(stderr, "filter path %s:\n", FilterPathName(filterPath));
                fuzz::Fail("a filter path differs from the per-pixel reference");
            }
        }
        SelectFilterPath(FastestFilterPath());

        try {
            if (!SaveWorkingImage(path.c_str()))
                fuzz::Fail("a loaded file could not be saved");
        } catch (const CFileException& e) {
            fuzz::Fail(e.what());
        }
        const Bytes saved = ReadBytes(path);
        if (saved.size() != original.size())
            fuzz::Fail("the saved file's length changed");
        if (!std::equal(saved.begin(), saved.begin() + 54, original.begin()))
            fuzz::Fail("the saved file's header changed");
        if (saved != expectedFile)
            fuzz::Fail("the saved file differs from the reference filter's result");

        // The streamed rewrite, from the original again, in pieces cut anywhere.
        fuzz::WriteFile(path, data, size);
        const std::size_t piece = 3 + (size > 54 ? data[54] % 61 : 0);
        if (Rewrite(path, palette, piece) != FileOutcome::Filtered)
            fuzz::Fail("the rewrite refused a file the header check accepts");
        if (ReadBytes(path) != expectedFile)
            fuzz::Fail("the streamed rewrite differs from the reference filter's result");
    } else {
        if (ReadBytes(path) != original)
            fuzz::Fail("a file that failed to load changed on disk");
        if (Rewrite(path, FuzzPalette(data, size), kPieceSize) == FileOutcome::Filtered)
            fuzz::Fail("the rewrite filtered a file the header check refuses");
        if (ReadBytes(path) != original)
            fuzz::Fail("a file the rewrite refused changed on disk");
    }
    if (OpenDescriptors() != descriptors)
        fuzz::Fail("a descriptor was left open");
    if (fuzz::EntryCount() != 1)
        fuzz::Fail("a temporary file was left behind");
    return 0;
}
