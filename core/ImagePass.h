#pragma once
// One pass over a BMP file (BmpFormat.h) opened for reading: its header read and checked, then
// its pixel bytes read a piece at a time into one buffer, each piece filtered and handed to a
// sink, which decides what becomes of it (written to a replacement, sampled into a picture, or
// only counted). The run, the dry run and the preview all read files this way.

#include <cstddef>
#include <cstdint>

#include "BmpFormat.h"
#include "CFile.h"
#include "FilterPath.h"

// Reads the first kHeaderSize bytes of source, which is length bytes long, into header, and
// answers CheckImageHeader's verdict on them; a file shorter than the header is not read.
ImageLoadError ReadImageHeader(CFile& source, std::uint64_t length, BYTE* header, ImageGeometry& geometry);

class PieceSink {
public:
    virtual ~PieceSink() = default;

    // Looked at before each piece is read: true ends the pass there.
    virtual bool Stopped() const { return false; }
    // The count bytes of the file from offset at, as read, before the filter.
    virtual void Read(const BYTE* /*piece*/, std::uint64_t /*at*/, std::size_t /*count*/) {}
    // The same bytes once filtered.
    virtual void Filtered(BYTE* piece, std::uint64_t at, std::size_t count) = 0;
};

// Reads source's bytes after the header up to length, whose header gave geometry, in pieces of
// at most pieceSize bytes cut where no pixel is split, each into piece; filters each through
// table, adding what its pixels took to counts when given, and hands it to sink. A short read
// raises CFileException. Answers false when the sink stopped the pass.
bool FilterPieces(CFile& source, std::uint64_t length, const ImageGeometry& geometry, const FilterTable& table,
                  FilterCounts* counts, BYTE* piece, std::size_t pieceSize, PieceSink& sink);
