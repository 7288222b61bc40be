#pragma once
// The working image: one BMP file (BmpFormat.h) held whole in memory, for callers that want
// to look at a file's pixels. The batch does not use it: it streams each file (ImageRewrite.h).
//
// The 54-byte header and everything after it are kept verbatim; the filter changes only the
// three bytes of each pixel, so padding, trailing bytes and the bytes between the header and
// the pixel rows are written back as they were.

#include <cstdint>
#include <memory>

#include "BmpFormat.h"

struct WorkingImage {
    std::uint32_t pixelSize = 0;  // File length minus kHeaderSize.
    std::int32_t stride = 0;      // Bytes per row: width x 3 rounded up to a multiple of 4.
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::unique_ptr<BYTE[]> pixels;  // Every byte after the header.
    std::unique_ptr<BYTE[]> header;  // The first kHeaderSize bytes.
    std::uint32_t rowOffset = 0;  // Where row 0 starts in pixels: the pixel-data offset minus 54.

    ImageGeometry Geometry() const;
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
