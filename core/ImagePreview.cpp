#include "ImagePreview.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "CFile.h"
#include "ImagePass.h"
#include "PaletteFilter.h"

namespace {

// Where each pixel of the pictures comes from in the file: the source pixel nearest to the
// centre of the picture's pixel.
class PictureSampler {
public:
    PictureSampler(const ImageGeometry& geometry, std::uint32_t width, std::uint32_t height) : m_geometry(geometry)
    {
        m_columns.resize(width);
        for (std::uint32_t i = 0; i < width; ++i)
            m_columns[i] = static_cast<std::uint32_t>((2 * std::uint64_t{i} + 1) * geometry.width / (2 * std::uint64_t{width}));
        // The file's rows go from the bottom up, so the picture's last row is read first.
        m_rowStarts.resize(height);
        for (std::uint32_t j = 0; j < height; ++j) {
            const auto fromTop = static_cast<std::uint32_t>((2 * std::uint64_t{j} + 1) * geometry.height / (2 * std::uint64_t{height}));
            m_rowStarts[height - 1 - j] = geometry.FirstRow() + std::uint64_t{geometry.height - 1 - fromTop} * geometry.stride;
        }
    }

    // Copies into picture every sampled pixel that lies whole in piece, which holds count
    // bytes of the file from offset at. Pieces come in the file's order.
    void Take(const BYTE* piece, std::uint64_t at, std::size_t count, PreviewPicture& picture, std::size_t& firstRow) const
    {
        const std::uint64_t end = at + count;
        const std::uint32_t stride = picture.Stride();
        for (std::size_t k = firstRow; k < m_rowStarts.size() && m_rowStarts[k] < end; ++k) {
            // Rows before firstRow ended in an earlier piece.
            const std::uint64_t rowStart = m_rowStarts[k];
            BYTE* out = picture.bits.data() + (m_rowStarts.size() - 1 - k) * std::size_t{stride};
            for (std::size_t i = 0; i < m_columns.size(); ++i) {
                const std::uint64_t pixel = rowStart + 3 * std::uint64_t{m_columns[i]};
                if (pixel >= at && pixel + 3 <= end)
                    std::memcpy(out + 3 * i, piece + (pixel - at), 3);
            }
        }
        // Rows wholly before the next piece are done.
        while (firstRow < m_rowStarts.size() && m_rowStarts[firstRow] + m_geometry.RowBytes() <= end)
            ++firstRow;
    }

private:
    const ImageGeometry& m_geometry;
    std::vector<std::uint32_t> m_columns;   // The source column of each picture column.
    std::vector<std::uint64_t> m_rowStarts;  // The file offset of each sampled row, in file order.
};

// Each piece is sampled into the picture before the filter and into the one after it.
class PictureSink : public PieceSink {
public:
    PictureSink(const PictureSampler& sampler, ImagePreview& preview, const std::atomic<bool>* stop)
        : m_sampler(sampler), m_preview(preview), m_stop(stop)
    {
    }

    bool Stopped() const override { return m_stop && *m_stop; }
    void Read(const BYTE* piece, std::uint64_t at, std::size_t count) override
    {
        m_sampler.Take(piece, at, count, m_preview.before, m_beforeRow);
    }
    void Filtered(BYTE* piece, std::uint64_t at, std::size_t count) override
    {
        m_sampler.Take(piece, at, count, m_preview.after, m_afterRow);
    }

private:
    const PictureSampler& m_sampler;
    ImagePreview& m_preview;
    const std::atomic<bool>* m_stop;
    std::size_t m_beforeRow = 0, m_afterRow = 0;
};

}  // namespace

void PreviewPictureSize(std::uint32_t width, std::uint32_t height, std::uint32_t maxSide, std::uint32_t& pictureWidth,
                        std::uint32_t& pictureHeight)
{
    pictureWidth = width;
    pictureHeight = height;
    const std::uint32_t longer = std::max(width, height);
    if (width == 0 || height == 0 || longer <= maxSide)
        return;
    const auto scaled = [&](std::uint32_t side) {
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{side} * maxSide + longer / 2) / longer));
    };
    pictureWidth = scaled(width);
    pictureHeight = scaled(height);
}

std::optional<ImagePreview> MakeImagePreview(const char* path, const Palette& palette, std::uint32_t maxSide, const std::atomic<bool>* stop)
{
    ImagePreview preview;
    {
        // The run's own checks, in the way the run takes them: a file it would refuse shows why.
        ImageRewriter checker(palette);
        preview.outcome = checker.Check(path);
        if (preview.Refused())
            return preview;
    }

    CFile source;
    CFileException error;
    if (!source.Open(path, CFile::typeBinary | CFile::modeRead, &error)) {
        preview.outcome = FileResult{FileOutcome::OpenFailed, error.Failure()};
        return preview;
    }
    const std::uint64_t length = source.GetStatusAtOpen().stamp.length;
    BYTE header[kHeaderSize] = {};
    ImageGeometry geometry;
    // Checked again: the file may have changed since the run's checks.
    if (const ImageLoadError refusal = ReadImageHeader(source, length, header, geometry); refusal != ImageLoadError::None) {
        preview.outcome = HeaderRefusal(refusal, header, length);
        return preview;
    }
    preview.width = geometry.width;
    preview.height = geometry.height;
    for (PreviewPicture* picture : {&preview.before, &preview.after}) {
        PreviewPictureSize(geometry.width, geometry.height, maxSide, picture->width, picture->height);
        picture->bits.assign(std::size_t{picture->Stride()} * picture->height, 0);
    }
    const PictureSampler sampler(geometry, preview.before.width, preview.before.height);
    PictureSink sink(sampler, preview, stop);

    FilterTable table;
    BuildFilterTable(palette.bytes, kPaletteSearchCount, table);
    // The header was accepted, so the file is longer than it.
    const auto piece = std::make_unique<BYTE[]>(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, length)));
    if (!FilterPieces(source, length, geometry, table, &preview.counts, piece.get(), kPieceSize, sink))
        return std::nullopt;
    // What the run makes of a file another program changes while it is read: that file's error,
    // in the run's words.
    if (!source.IsUnchangedSinceOpen()) {
        ImagePreview changed;
        changed.outcome = FileResult{FileOutcome::WriteFailed, CFileFailure{CFailureCause::changedByAnotherProgram}};
        return changed;
    }
    return preview;
}
