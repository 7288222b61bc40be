#pragma once
// The palette filter. Each channel v is reduced to (v / 17) x 15, one of the 16 levels
// 0, 15, ..., 225. A pixel whose reduced colour (red, green, blue) equals one of the first
// searchCount palette entries takes it; every other pixel becomes black. Pixels are stored
// blue, green, red; palette entries red, green, blue.

#include <cstddef>
#include <cstdint>

#include "BmpFormat.h"
#include "FilterPath.h"

constexpr BYTE kPaletteSearchCount = 16;

struct FilterSettings {
    const BYTE* palette = nullptr;  // 768 bytes: entry k is bytes 3k..3k+2 as red, green, blue.
    BYTE searchCount = 0;
};

void SetFilterSettings(const BYTE* palette, BYTE searchCount);
const FilterSettings& GetFilterSettings();

// Filters the one pixel whose blue byte pixel points at, in place, by the current settings.
void FilterPixel(BYTE* pixel);

// Filters every pixel of an image that lies in piece, which holds count bytes of the file from
// offset at, giving on each exactly what FilterPixel gives, in one pass without allocating,
// on the selected path (FilterPath.h). Row padding and the bytes around the rows are never
// touched. A pixel only partly in the piece is left alone: cut pieces with
// PixelBoundaryBefore. Given counts, it adds what each pixel took to them; that takes the
// scalar path, so only a caller that wants the counts pays for them.
void FilterImagePiece(BYTE* piece, std::uint64_t at, std::size_t count, const ImageGeometry& geometry,
                      const FilterTable& table, FilterCounts* counts = nullptr);

// Filters every pixel of the loaded working image by the current settings, as
// FilterImagePiece does, with a table built once per call.
void FilterWorkingImage();
// The same filter, which also tells how many pixels took each searched entry and how many
// turned black.
FilterCounts FilterWorkingImageCounted();
