#pragma once
// The BMP files Tavrel rewrites: classic 24-bit uncompressed BMPs.
//
// A file is accepted when it is at least 54 bytes long, starts with "BM", has an information
// header of at least 40 bytes, 24 bits per pixel, compression 0, and a pixel-data offset at or
// after the end of the headers and not past the end of the file. At most 4 GiB - 1 bytes may
// follow the 54-byte header. Width (offset 18) and height (offset 22) are read as unsigned
// 32-bit numbers; a top-down file's negative height is therefore huge and fails the size test.
// From the pixel-data offset the file must hold height rows of stride bytes (width x 3 rounded
// up to a multiple of 4), the last one at least width x 3 bytes. All multi-byte numbers are
// little-endian.
//
// Only the three bytes of each pixel are ever rewritten: the 54-byte header, the bytes between
// it and the rows, row padding and anything after the last row stay as they are.

#include <cstddef>
#include <cstdint>

#include "AfxTypes.h"

constexpr int kHeaderSize = 54;

enum class ImageLoadError {
    None = 0,
    OpenFailed = 4,    // The file cannot be opened for reading.
    TooSmall = 8,      // Shorter than 54 bytes, or than the rows its header states.
    Unsupported = 16,  // Not a 24-bit uncompressed BMP, or too large for its size fields.
};

// Where a file's pixels are. Offsets count from the start of the file.
struct ImageGeometry {
    std::uint32_t pixelSize = 0;  // File length minus kHeaderSize.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;      // Bytes per row, at most INT32_MAX.
    std::uint32_t rowOffset = 0;   // Where row 0 starts, counted from the end of the header.

    std::uint64_t FirstRow() const { return kHeaderSize + std::uint64_t{rowOffset}; }
    std::uint64_t RowBytes() const { return std::uint64_t{width} * 3; }
    bool HasPixels() const { return width != 0 && height != 0; }
};

// The whole acceptance rule, on the file's first kHeaderSize bytes and its length; nothing is
// read beyond them, and header is not read at all when length is below kHeaderSize. On
// TooSmall after the header was read, pixelSize, width and height hold what the header says.
ImageLoadError CheckImageHeader(const BYTE* header, std::uint64_t length, ImageGeometry& geometry);

// The largest offset at or before end that does not fall inside a pixel, so that a file cut
// there leaves no pixel split between two pieces.
std::uint64_t PixelBoundaryBefore(const ImageGeometry& geometry, std::uint64_t end);
