/*
 * Checks a 24-bit uncompressed BMP from its first 54 bytes and its length, and fills an
 * ImageGeometry with where its rows lie. It also finds pixel-aligned cut points within those rows.
 * Header fields are read little-endian. PixelBoundaryBefore divides by the stride that
 * CheckImageHeader sets, so it needs a geometry that check accepted.
 */
#include "BmpFormat.h"

namespace {

using Wide = unsigned __int128;  // Products of two header fields and a stride never wrap in it.

std::uint32_t ReadU32(const BYTE* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t ReadU16(const BYTE* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

}  // namespace

ImageLoadError CheckImageHeader(const BYTE* header, std::uint64_t length, ImageGeometry& geometry)
{
    geometry = ImageGeometry{};
    if (length < static_cast<std::uint64_t>(kHeaderSize))
        return ImageLoadError::TooSmall;

    const std::uint32_t dataOffset = ReadU32(header + 10);
    const std::uint32_t infoSize = ReadU32(header + 14);
    const std::uint16_t bitCount = ReadU16(header + 28);
    const std::uint32_t compression = ReadU32(header + 30);
    const std::uint64_t pixelSize = length - kHeaderSize;
    if (header[0] != 'B' || header[1] != 'M' || infoSize < 40 || bitCount != 24 || compression != 0 ||
        dataOffset < 14 + static_cast<std::uint64_t>(infoSize) || dataOffset > length || pixelSize > UINT32_MAX)
        return ImageLoadError::Unsupported;

    geometry.pixelSize = static_cast<std::uint32_t>(pixelSize);
    geometry.width = ReadU32(header + 18);
    geometry.height = ReadU32(header + 22);
    geometry.rowOffset = dataOffset - kHeaderSize;

    const Wide rowBytes = Wide{geometry.width} * 3;
    // Rows are padded to 4 bytes: width 5 gives rowBytes 15 and stride 16.
    const Wide stride = (rowBytes + 3) / 4 * 4;
    // The last row needs no padding: width 5 and height 3 need 2 × 16 + 15 = 47 bytes.
    const Wide span = geometry.HasPixels() ? (geometry.height - 1) * stride + rowBytes : 0;
    // dataOffset was checked against length above, so this cannot go below zero.
    const Wide rowArea = length - dataOffset;
    if (rowArea < rowBytes * geometry.height || rowArea < span)
        return ImageLoadError::TooSmall;
    if (stride > INT32_MAX)
        return ImageLoadError::Unsupported;
    geometry.stride = static_cast<std::uint32_t>(stride);
    return ImageLoadError::None;
}

std::uint64_t PixelBoundaryBefore(const ImageGeometry& geometry, std::uint64_t end)
{
    const std::uint64_t first = geometry.FirstRow();
    if (!geometry.HasPixels() || end <= first)
        return end;
    const std::uint64_t into = end - first;
    const std::uint64_t row = into / geometry.stride;
    // Past the last row, no pixel can be split.
    if (row >= geometry.height)
        return end;
    const std::uint64_t column = into % geometry.stride;
    if (column >= geometry.RowBytes())
        return end;  // In the row's padding.
    // This steps back to the pixel's first byte. With the first row at 54 and stride 16, end 77 is
    // row 1, column 7, and 7 % 3 = 1 gives 76.
    return end - column % 3;
}
