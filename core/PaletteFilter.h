#pragma once
// The palette filter. Each channel v is reduced to (v / 17) x 15, one of the 16 levels
// 0, 15, ..., 225. A pixel whose reduced colour (red, green, blue) equals one of the first
// searchCount palette entries takes it; every other pixel becomes black. Pixels are stored
// blue, green, red; palette entries red, green, blue.

#include "CString.h"

constexpr BYTE kPaletteSearchCount = 16;

struct FilterSettings {
    const BYTE* palette = nullptr;  // 768 bytes: entry k is bytes 3k..3k+2 as red, green, blue.
    BYTE searchCount = 0;
};

void SetFilterSettings(const BYTE* palette, BYTE searchCount);
const FilterSettings& GetFilterSettings();

// Filters the one pixel whose blue byte pixel points at, in place, by the current settings.
void FilterPixel(BYTE* pixel);

// Filters every pixel of the loaded working image, giving on each exactly what FilterPixel
// gives, in one pass without allocating: a lookup table is built from the palette once per
// call, and the widest vector path the processor has is used (FilterPath.h). Row padding
// and the bytes around the rows are never touched.
void FilterWorkingImage();
