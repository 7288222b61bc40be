/*
 * Applies the palette filter to pixels, either one pixel at a time through FilterPixel or over a
 * byte range of the image file through FilterImagePiece. Both read the one shared FilterSettings
 * that SetFilterSettings stores. The whole-image calls build a FilterTable from those settings
 * once. They then clip the range to the pixel rows and hand each run to the counting path when
 * counts are wanted, or else to the selected vector path with a scalar finish.
 */
#include "PaletteFilter.h"

#include <algorithm>
#include <cstring>

#include "FilterPath.h"
#include "WorkingImage.h"

namespace {
FilterSettings g_filterSettings;
}

void SetFilterSettings(const BYTE* palette, BYTE searchCount)
{
    // Only the pointer is stored, so the palette bytes must stay alive while any filtering uses
    // these settings.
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
    // Entries are compared in order and the first match wins. For example, a pixel stored as 200,
    // 100, 30 (blue, green, red) reduces to red 15, green 75 and blue 165.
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
    // No searched entry matched, so the pixel turns black.
    pixel[0] = pixel[1] = pixel[2] = 0;
}

namespace {

std::size_t FilterRun(FilterPath path, BYTE* row, std::size_t count, const FilterTable& table, FilterCounts* counts)
{
    // Asking for counts always takes the counted path, whatever path is selected.
    if (counts)
        return FilterRunCounted(row, count, table, *counts);
    std::size_t done = 0;
    if (path == FilterPath::Avx2)
        done = FilterRunAvx2(row, count, table);
    else if (path == FilterPath::Sse41)
        done = FilterRunSse41(row, count, table);
    // The vector path reports how many whole pixels it filtered, so the scalar path resumes 3 *
    // done bytes in with the remaining pixels.
    return done + FilterRunScalar(row + 3 * done, count - done, table);
}

}  // namespace

void FilterImagePiece(BYTE* piece, std::uint64_t at, std::size_t count, const ImageGeometry& geometry,
                      const FilterTable& table, FilterCounts* counts)
{
    // A row of no pixels leaves nothing to visit, however many rows the header claims: a
    // width-0 file with a top-down height would otherwise spin through 4 billion empty rows.
    if (!geometry.HasPixels() || count == 0)
        return;
    const FilterPath path = SelectedFilterPath();
    const std::uint64_t first = geometry.FirstRow();
    const std::uint64_t stride = geometry.stride;
    const std::uint64_t rowBytes = geometry.RowBytes();
    const std::uint64_t begin = std::max(at, first);
    // This is the end of the last row's pixel bytes, so the last row's padding is excluded.
    const std::uint64_t end = std::min(at + count, first + (geometry.height - 1) * stride + rowBytes);
    if (begin >= end)
        return;
    // Rows without padding are one run, so the vector loop meets a tail only once.
    if (stride == rowBytes) {
        // Rounds up to a pixel boundary counted from the first row: with first 54 and begin 58, (4
        // + 2) / 3 * 3 = 6 gives 60.
        const std::uint64_t from = (begin - first + 2) / 3 * 3 + first;
        // Integer division drops a trailing partial pixel.
        const std::uint64_t pixels = end > from ? (end - from) / 3 : 0;
        FilterRun(path, piece + (from - at), pixels, table, counts);
        return;
    }
    // Starts at the row that holds begin.
    for (std::uint64_t row = (begin - first) / stride; row < geometry.height; ++row) {
        const std::uint64_t rowStart = first + row * stride;
        if (rowStart >= end)
            break;
        // Only the first row visited can start before begin; each later row starts at rowStart.
        const std::uint64_t from = rowStart + (std::max(begin, rowStart) - rowStart + 2) / 3 * 3;
        // Stops at the row's pixel bytes, so padding is never passed to FilterRun.
        const std::uint64_t to = std::min(end, rowStart + rowBytes);
        if (to > from)
            FilterRun(path, piece + (from - at), (to - from) / 3, table, counts);
    }
}

void FilterWorkingImage()
{
    WorkingImage& image = MutableWorkingImage();
    FilterTable table;
    BuildFilterTable(g_filterSettings.palette, g_filterSettings.searchCount, table);
    // The pixel buffer is treated as the file's bytes from offset kHeaderSize.
    FilterImagePiece(image.pixels.get(), kHeaderSize, image.pixelSize, image.Geometry(), table);
}

FilterCounts FilterWorkingImageCounted()
{
    WorkingImage& image = MutableWorkingImage();
    FilterTable table;
    BuildFilterTable(g_filterSettings.palette, g_filterSettings.searchCount, table);
    FilterCounts counts;
    FilterImagePiece(image.pixels.get(), kHeaderSize, image.pixelSize, image.Geometry(), table, &counts);
    return counts;
}
