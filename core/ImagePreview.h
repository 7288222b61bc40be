#pragma once
// A preview of what a run would make of one BMP file (BmpFormat.h), made before anything is
// written: the file as it is and as filtered, scaled down, and how many of its pixels took
// each searched palette entry.
//
// A file the run would refuse is answered with the run's own outcome (ImageRewriter::Check),
// and nothing of its pixels is read. Any other file is read once from start to end, a piece of
// kPieceSize bytes at a time, through the same header check and the same filter as the run, so
// memory stays at one piece and two small pictures whatever the file's size. Every pixel is
// counted; the pictures take the nearest pixel of each of their own, so every colour shown is
// one the file or the filter really has. The file is opened for reading only, shared with
// other readers, and closed before the preview is answered; nothing is created.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "FilterPath.h"
#include "ImageRewrite.h"
#include "Palette.h"

// The most pixels a preview picture has on its longer side.
constexpr std::uint32_t kPreviewSide = 1024;

// A picture in memory as a top-down 24-bit DIB holds it: rows from the top, each pixel's blue,
// green and red, each row padded to a multiple of 4 bytes.
struct PreviewPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<BYTE> bits;

    std::uint32_t Stride() const { return (width * 3 + 3) & ~std::uint32_t{3}; }
};

struct ImagePreview {
    // Filtered when the run would filter the file; otherwise the run's refusal, and nothing else
    // below is filled.
    FileResult outcome;
    std::uint32_t width = 0;  // The file's own size in pixels.
    std::uint32_t height = 0;
    PreviewPicture before;
    PreviewPicture after;
    FilterCounts counts;

    bool Refused() const { return outcome.outcome != FileOutcome::Filtered; }
};

// The size of the pictures of a width x height image: the same, or scaled down with the
// proportions kept so that the longer side is maxSide; no side of a picture of a non-empty image is 0.
void PreviewPictureSize(std::uint32_t width, std::uint32_t height, std::uint32_t maxSide, std::uint32_t& pictureWidth,
                        std::uint32_t& pictureHeight);

// Makes the preview of path against palette, with pictures of at most maxSide pixels a side.
// Answers nothing when stop became true first: it is looked at between pieces. A file another
// program changed while it was read is refused as the run refuses it; a failed read raises
// CFileException, and allocation std::bad_alloc, as the run's would.
std::optional<ImagePreview> MakeImagePreview(const char* path, const Palette& palette, std::uint32_t maxSide = kPreviewSide,
                                             const std::atomic<bool>* stop = nullptr);
