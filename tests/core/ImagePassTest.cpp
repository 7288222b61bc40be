// One pass over a file as the run, the dry run and the preview make it: its header read and
// checked, then each piece handed to the sink as read and as filtered, the pieces cut where no
// pixel is split, and the pass ended where the sink says.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ImagePass.h"
#include "PaletteFilter.h"
#include "TestFiles.h"

namespace {

struct Piece {
    std::uint64_t at;
    Bytes read;
    Bytes filtered;
};

// Keeps every piece as it came; stops once it has stopAfter of them.
class RecordingSink : public PieceSink {
public:
    // The default of SIZE_MAX means the sink never asks for the pass to stop before the file ends.
    explicit RecordingSink(std::size_t stopAfter = SIZE_MAX) : m_stopAfter(stopAfter) {}

    // A sink built with stopAfter 0 gets no piece at all, as the stop test expects, so the pass
    // must consult this before every piece, the first included.
    bool Stopped() const override { return pieces.size() >= m_stopAfter; }
    void Read(const BYTE* piece, std::uint64_t at, std::size_t count) override
    {
        pieces.push_back(Piece{at, Bytes(piece, piece + count), {}});
    }
    // Each Filtered call must follow the Read of the same piece, at the same offset and with the
    // same count. An ASSERT here returns only from this method and fails the test.
    void Filtered(BYTE* piece, std::uint64_t at, std::size_t count) override
    {
        ASSERT_FALSE(pieces.empty());
        ASSERT_EQ(pieces.back().at, at);
        ASSERT_EQ(pieces.back().read.size(), count);
        pieces.back().filtered.assign(piece, piece + count);
    }

    std::vector<Piece> pieces;

private:
    std::size_t m_stopAfter;
};

// The image's file, opened, with its header read and accepted.
struct OpenedImage {
    // The header refusal is kept rather than asserted, so the header test can compare it with the
    // refusal each case expects.
    OpenedImage(const TempDir& dir, const Bytes& bytes) : path(dir.path("a.bmp"))
    {
        WriteBytes(path, bytes);
        EXPECT_TRUE(source.Open(path.c_str(), CFile::typeBinary | CFile::modeRead));
        length = source.GetLength();
        refusal = ReadImageHeader(source, length, header, geometry);
    }

    std::string path;
    CFile source;
    std::uint64_t length = 0;
    BYTE header[kHeaderSize] = {};
    ImageGeometry geometry;
    ImageLoadError refusal = ImageLoadError::None;
};

const BmpShape kShape{5, 4, 40, 24, 0, 5, 6};  // 5 x 4 pixels, 6 bytes before the rows, 5 after.

}  // namespace

TEST(ImagePass, TheHeaderIsReadAndCheckedAsTheFormatSays)
{
    // Only the bit count differs from kShape, so only that field can cause the Unsupported
    // refusal.
    BmpShape eightBit = kShape;
    eightBit.bitCount = 8;
    const Bytes whole = MakeBmp(kShape);
    const struct {
        const char* what;
        Bytes bytes;
        ImageLoadError refusal;
    } cases[] = {
        {"a 24-bit image", whole, ImageLoadError::None},
        {"shorter than the header", Bytes(whole.begin(), whole.begin() + 20), ImageLoadError::TooSmall},
        {"cut inside its rows", Bytes(whole.begin(), whole.begin() + 80), ImageLoadError::TooSmall},
        {"8 bits a pixel", MakeBmp(eightBit), ImageLoadError::Unsupported},
    };
    for (const auto& c : cases) {
        TempDir dir;
        OpenedImage image(dir, c.bytes);
        EXPECT_EQ(image.refusal, c.refusal) << c.what;
        if (c.refusal == ImageLoadError::None) {
            // An accepted header is copied byte for byte from the start of the file.
            EXPECT_TRUE(std::equal(image.header, image.header + kHeaderSize, c.bytes.begin())) << c.what;
            EXPECT_EQ(image.geometry.width, 5u) << c.what;
            EXPECT_EQ(image.geometry.height, 4u) << c.what;
            // The first row lies at PixelOffset, past the six-byte gap, not right after the
            // header.
            EXPECT_EQ(image.geometry.FirstRow(), PixelOffset(kShape)) << c.what;
        }
    }
}

TEST(ImagePass, EachPieceReachesTheSinkAsReadAndAsFilteredAndNoPixelIsSplit)
{
    const Bytes original = MakeBmp(kShape);
    const Bytes palette = GreyLevelPalette();
    const Bytes filtered = FilteredBmp(original, kShape, palette);
    // Where every pixel starts: no piece may end inside one.
    std::set<std::uint64_t> inside;
    // The set holds the second and third byte of every pixel, counting the row padding through
    // Stride. For example, the pixel at row 0, column 1 starts at PixelOffset + 3, so a piece
    // starting at PixelOffset + 4 or + 5 would split it.
    for (std::uint32_t row = 0; row < kShape.height; ++row)
        for (std::uint32_t column = 0; column < kShape.width; ++column) {
            const std::uint64_t start = PixelOffset(kShape) + std::uint64_t{row} * Stride(kShape.width) + 3 * column;
            inside.insert({start + 1, start + 2});
        }
    FilterTable table;
    BuildFilterTable(palette.data(), kPaletteSearchCount, table);
    // Sizes 3 to 7 hold at most two pixels, 64 cuts across rows, and 1 << 20 holds the whole file
    // in one piece.
    for (const std::size_t pieceSize : {std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{7}, std::size_t{64}, std::size_t{1} << 20}) {
        TempDir dir;
        OpenedImage image(dir, original);
        ASSERT_EQ(image.refusal, ImageLoadError::None);
        std::vector<BYTE> buffer(pieceSize);
        RecordingSink sink;
        FilterCounts counts;
        EXPECT_TRUE(FilterPieces(image.source, image.length, image.geometry, table, &counts, buffer.data(), pieceSize, sink));

        // The sink never sees the header, so both reassemblies start with it, and the first piece
        // must begin at kHeaderSize.
        Bytes read(original.begin(), original.begin() + kHeaderSize), written = read;
        for (const Piece& piece : sink.pieces) {
            EXPECT_EQ(piece.at, read.size()) << pieceSize << ": the pieces follow one another";
            EXPECT_LE(piece.read.size(), pieceSize) << pieceSize;
            EXPECT_FALSE(piece.read.empty()) << pieceSize;
            EXPECT_EQ(inside.count(piece.at), 0u) << pieceSize << ": a piece starts inside a pixel at " << piece.at;
            read.insert(read.end(), piece.read.begin(), piece.read.end());
            written.insert(written.end(), piece.filtered.begin(), piece.filtered.end());
        }
        EXPECT_EQ(read, original) << pieceSize;
        EXPECT_EQ(written, filtered) << pieceSize;
        // Only pixels are counted, never the padding, the gap or the trailing bytes.
        EXPECT_EQ(counts.Pixels(), std::uint64_t{kShape.width} * kShape.height) << pieceSize;
    }
}

TEST(ImagePass, APassEndsBeforeThePieceAfterTheSinkStops)
{
    const Bytes original = MakeBmp(kShape);
    const Bytes palette = GreyLevelPalette();
    FilterTable table;
    BuildFilterTable(palette.data(), kPaletteSearchCount, table);
    for (const std::size_t stopAfter : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        TempDir dir;
        OpenedImage image(dir, original);
        ASSERT_EQ(image.refusal, ImageLoadError::None);
        // Six bytes hold two pixels at most, so the file takes many pieces, and even three pieces
        // stop well before its end.
        BYTE buffer[6];
        RecordingSink sink(stopAfter);
        // A pass the sink stops returns false; a null counts pointer is accepted here.
        EXPECT_FALSE(FilterPieces(image.source, image.length, image.geometry, table, nullptr, buffer, sizeof buffer, sink)) << stopAfter;
        EXPECT_EQ(sink.pieces.size(), stopAfter);
        // Nothing past the last piece was read: the rest of the file is still there to read.
        const std::size_t end = sink.pieces.empty() ? kHeaderSize : sink.pieces.back().at + sink.pieces.back().read.size();
        Bytes rest(original.size() - end);
        // Reading on from the current position shows the pass read nothing beyond the last piece
        // it handed over.
        image.source.ReadExactly(rest.data(), static_cast<UINT>(rest.size()));
        EXPECT_EQ(rest, Bytes(original.begin() + static_cast<std::ptrdiff_t>(end), original.end())) << stopAfter;
    }
}
