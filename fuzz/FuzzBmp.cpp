// Arbitrary bytes as a BMP file on disk, through load, filter and save. A file that loads is
// saved with its length, its header and every byte outside the pixels unchanged, and each
// pixel as the per-pixel reference filter makes it, whichever filter path runs. A file that
// does not load fails for the reason its header gives, and nothing on disk changes. No
// temporary file and no open descriptor is ever left behind.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "CException.h"
#include "FilterPath.h"
#include "FuzzFolder.h"
#include "Processes.h"
#include "TestFiles.h"
#include "PaletteFilter.h"
#include "WorkingImage.h"

namespace {


std::uint32_t U32(const std::uint8_t* at)
{
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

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

struct Geometry {
    std::uint64_t offset = 0, width = 0, height = 0, stride = 0;
};

// The load rule, written out again independently of the loader.
ImageLoadError ExpectedLoad(const Bytes& file, Geometry& geometry)
{
    const std::uint64_t length = file.size();
    if (length < 54)
        return ImageLoadError::TooSmall;
    const std::uint8_t* h = file.data();
    const std::uint64_t offset = U32(h + 10), infoSize = U32(h + 14);
    const unsigned bitCount = h[28] | h[29] << 8;
    if (h[0] != 'B' || h[1] != 'M' || infoSize < 40 || bitCount != 24 || U32(h + 30) != 0 || offset < 14 + infoSize ||
        offset > length || length - 54 > UINT32_MAX)
        return ImageLoadError::Unsupported;
    geometry.offset = offset;
    geometry.width = U32(h + 18);
    geometry.height = U32(h + 22);
    const std::uint64_t rowBytes = geometry.width * 3;
    geometry.stride = (rowBytes + 3) / 4 * 4;
    const std::uint64_t area = length - offset;
    if (geometry.width && geometry.height) {
        // Both tests, written so that no product overflows 64 bits.
        if (geometry.height > area / rowBytes)
            return ImageLoadError::TooSmall;
        if (geometry.height - 1 > (area - rowBytes) / geometry.stride)
            return ImageLoadError::TooSmall;
    }
    if (geometry.stride > INT32_MAX)
        return ImageLoadError::Unsupported;
    return ImageLoadError::None;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string path = fuzz::Folder() + "/image.bmp";
    fuzz::WriteFile(path, data, size);
    const size_t descriptors = OpenDescriptors();
    const Bytes original(data, data + size);

    Geometry geometry;
    const ImageLoadError expected = ExpectedLoad(original, geometry);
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
        if (image.pixelSize != size - 54 || image.width != geometry.width || image.height != geometry.height ||
            static_cast<std::uint64_t>(image.stride) != geometry.stride || image.rowOffset != geometry.offset - 54 ||
            std::memcmp(image.header.get(), data, 54) != 0 || std::memcmp(image.pixels.get(), data + 54, size - 54) != 0)
            fuzz::Fail("the working image does not describe the file");

        SetFilterSettings(FuzzPalette(data, size), kPaletteSearchCount);
        Bytes expectedFile = original;
        for (std::uint64_t row = 0; row < geometry.height && geometry.width; ++row)
            for (std::uint64_t column = 0; column < geometry.width; ++column)
                FilterPixel(expectedFile.data() + geometry.offset + row * geometry.stride + column * 3);

        // Every filter path this processor has, each from the loaded bytes; the fastest goes
        // last, so its result is the one saved.
        for (const FilterPath filterPath : {FilterPath::Scalar, FilterPath::Sse41, FilterPath::Avx2}) {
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
    } else if (ReadBytes(path) != original) {
        fuzz::Fail("a file that failed to load changed on disk");
    }
    if (OpenDescriptors() != descriptors)
        fuzz::Fail("a descriptor was left open");
    if (fuzz::EntryCount() != 1)
        fuzz::Fail("a temporary file was left behind");
    return 0;
}
