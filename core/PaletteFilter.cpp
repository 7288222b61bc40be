#include "PaletteFilter.h"

#include <cstring>

#include "WorkingImage.h"

namespace {
FilterSettings g_filterSettings;
}

void SetFilterSettings(const BYTE* palette, BYTE searchCount)
{
    g_filterSettings.palette = palette;
    g_filterSettings.searchCount = searchCount;
}

const FilterSettings& GetFilterSettings()
{
    return g_filterSettings;
}

void FilterPixel(BYTE* pixel)
{
    // The multiplier is 15, not 17: the top level is 225, and only 255 reaches it.
    const BYTE reduced[3] = {
        static_cast<BYTE>(pixel[2] / 17 * 15),
        static_cast<BYTE>(pixel[1] / 17 * 15),
        static_cast<BYTE>(pixel[0] / 17 * 15),
    };
    const BYTE* palette = g_filterSettings.palette;
    const unsigned end = g_filterSettings.searchCount * 3u;
    for (unsigned at = 0; at < end; at += 3) {
        if (std::memcmp(palette + at, reduced, 3) == 0) {
            pixel[0] = reduced[2];
            pixel[1] = reduced[1];
            pixel[2] = reduced[0];
            return;
        }
    }
    pixel[0] = pixel[1] = pixel[2] = 0;
}

void FilterWorkingImage()
{
    WorkingImage& image = MutableWorkingImage();
    // A row of no pixels leaves nothing to visit, however many rows the header claims: a
    // width-0 file with a top-down height would otherwise spin through 4 billion empty rows.
    if (image.width == 0)
        return;
    BYTE* rows = image.pixels.get() + image.rowOffset;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        BYTE* pixel = rows + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.stride);
        for (std::uint32_t column = 0; column < image.width; ++column, pixel += 3)
            FilterPixel(pixel);
    }
}
