#include "PaletteFilter.h"

#include <cstring>

#include "FilterPath.h"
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

namespace {

std::size_t FilterRun(FilterPath path, BYTE* row, std::size_t count, const FilterTable& table)
{
    std::size_t done = 0;
    if (path == FilterPath::Avx2)
        done = FilterRunAvx2(row, count, table);
    else if (path == FilterPath::Sse41)
        done = FilterRunSse41(row, count, table);
    return done + FilterRunScalar(row + 3 * done, count - done, table);
}

}  // namespace

void FilterWorkingImage()
{
    WorkingImage& image = MutableWorkingImage();
    // A row of no pixels leaves nothing to visit, however many rows the header claims: a
    // width-0 file with a top-down height would otherwise spin through 4 billion empty rows.
    if (image.width == 0 || image.height == 0)
        return;
    FilterTable table;
    BuildFilterTable(g_filterSettings.palette, g_filterSettings.searchCount, table);
    const FilterPath path = SelectedFilterPath();

    BYTE* rows = image.pixels.get() + image.rowOffset;
    const std::size_t stride = static_cast<std::size_t>(image.stride);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    // Rows without padding are one run, so the vector loop meets a tail only once.
    if (stride == rowBytes) {
        FilterRun(path, rows, static_cast<std::size_t>(image.width) * image.height, table);
        return;
    }
    for (std::uint32_t row = 0; row < image.height; ++row)
        FilterRun(path, rows + row * stride, image.width, table);
}
