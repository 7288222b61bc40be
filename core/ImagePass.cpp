/*
 * Checks a BMP header, then walks the pixel bytes piece by piece, handing each piece to the sink
 * as read and again once it is filtered in place.
 */
#include "ImagePass.h"

#include <algorithm>

#include "PaletteFilter.h"

ImageLoadError ReadImageHeader(CFile& source, std::uint64_t length, BYTE* header, ImageGeometry& geometry)
{
    // A file shorter than the header is not read; CheckImageHeader judges it by length.
    if (length >= static_cast<std::uint64_t>(kHeaderSize))
        source.ReadExactly(header, kHeaderSize);
    return CheckImageHeader(header, length, geometry);
}

bool FilterPieces(CFile& source, std::uint64_t length, const ImageGeometry& geometry, const FilterTable& table,
                  FilterCounts* counts, BYTE* piece, std::size_t pieceSize, PieceSink& sink)
{
    for (std::uint64_t at = kHeaderSize; at < length;) {
        if (sink.Stopped())
            return false;
        // Cut back to a pixel boundary, so no pixel is split between two pieces.
        const std::uint64_t end = PixelBoundaryBefore(geometry, std::min(length, at + pieceSize));
        const auto count = static_cast<std::size_t>(end - at);
        source.ReadExactly(piece, static_cast<UINT>(count));
        sink.Read(piece, at, count);
        FilterImagePiece(piece, at, count, geometry, table, counts);
        sink.Filtered(piece, at, count);
        at = end;
    }
    return true;
}
