#pragma once
// The working image: the one BMP file in memory at a time.
//
// A file loads when it is a classic 24-bit uncompressed BMP: at least 54 bytes, "BM" at
// offset 0, an information header of at least 40 bytes, 24 bits per pixel, compression 0,
// and a pixel-data offset at or after the end of the headers and not past the end of the
// file. Width (offset 18) and height (offset 22) are read as unsigned 32-bit numbers; a
// top-down file's negative height is therefore huge and fails the size test. The area from
// the pixel-data offset must hold height rows of stride bytes, the last one at least
// width x 3 bytes, and at most 4 GiB - 1 bytes may follow the 54-byte header.
//
// The 54-byte header and everything after it are kept verbatim; the filter changes only the
// three bytes of each pixel, so padding, trailing bytes and the bytes between the header and
// the pixel rows are written back as they were.

#include <cstdint>
#include <memory>

#include "CString.h"

constexpr int kHeaderSize = 54;

enum class ImageLoadError {
    None = 0,
    OpenFailed = 4,    // The file cannot be opened for reading.
    TooSmall = 8,      // Shorter than 54 bytes, or than the rows its header states.
    Unsupported = 16,  // Not a 24-bit uncompressed BMP, or too large for its size fields.
};

struct WorkingImage {
    std::uint32_t pixelSize = 0;  // File length minus kHeaderSize.
    std::int32_t stride = 0;      // Bytes per row: width x 3 rounded up to a multiple of 4.
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::unique_ptr<BYTE[]> pixels;  // Every byte after the header.
    std::unique_ptr<BYTE[]> header;  // The first kHeaderSize bytes.
    std::uint32_t rowOffset = 0;  // Where row 0 starts in pixels: the pixel-data offset minus 54.
};

// Read access for the filter and for callers that inspect the result.
const WorkingImage& GetWorkingImage();

// Loads path into the working image. On OpenFailed the previous image stays; on any other
// failure no buffers are held. A failed read inside the file raises CFileException, and
// allocation raises std::bad_alloc.
ImageLoadError LoadWorkingImage(const char* path);

// Writes the working image to path; false when path cannot be opened for writing, with the
// file untouched. A failure after that raises CFileException and leaves the file as it was.
bool SaveWorkingImage(const char* path);

// The working image's buffer, for the filter only.
WorkingImage& MutableWorkingImage();
