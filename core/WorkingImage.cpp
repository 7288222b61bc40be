#include "WorkingImage.h"

#include <cstring>

#include "CFile.h"
#include "CReplacementFile.h"

namespace {

WorkingImage g_workingImage;

using Wide = unsigned __int128;  // Products of two header fields and a stride never wrap in it.

std::uint32_t ReadU32(const BYTE* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t ReadU16(const BYTE* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

void ReadExactly(CFile& file, BYTE* buffer, std::uint32_t count)
{
    if (file.Read(buffer, count) != count)
        throw CFileException(CFileException::endOfFile, file.GetFilePath());
}

}  // namespace

const WorkingImage& GetWorkingImage()
{
    return g_workingImage;
}

WorkingImage& MutableWorkingImage()
{
    return g_workingImage;
}

ImageLoadError LoadWorkingImage(const char* path)
{
    CFile file;
    if (!file.Open(path, CFile::typeBinary | CFile::modeRead))
        return ImageLoadError::OpenFailed;

    WorkingImage& image = g_workingImage;
    image.header.reset();
    image.pixels.reset();

    const std::uint64_t length = file.GetLength();
    image.pixelSize = 0;
    if (length < static_cast<std::uint64_t>(kHeaderSize))
        return ImageLoadError::TooSmall;

    BYTE header[kHeaderSize];
    ReadExactly(file, header, kHeaderSize);
    const std::uint32_t dataOffset = ReadU32(header + 10);
    const std::uint32_t infoSize = ReadU32(header + 14);
    const std::uint16_t bitCount = ReadU16(header + 28);
    const std::uint32_t compression = ReadU32(header + 30);
    const std::uint64_t pixelSize = length - kHeaderSize;
    if (header[0] != 'B' || header[1] != 'M' || infoSize < 40 || bitCount != 24 || compression != 0 ||
        dataOffset < 14 + static_cast<std::uint64_t>(infoSize) || dataOffset > length || pixelSize > UINT32_MAX)
        return ImageLoadError::Unsupported;

    image.pixelSize = static_cast<std::uint32_t>(pixelSize);
    image.width = ReadU32(header + 18);
    image.height = ReadU32(header + 22);
    image.rowOffset = dataOffset - kHeaderSize;

    const Wide rowBytes = Wide{image.width} * 3;
    const Wide stride = (rowBytes + 3) / 4 * 4;
    const Wide span = (image.width == 0 || image.height == 0) ? 0 : (image.height - 1) * stride + rowBytes;
    const Wide rowArea = length - dataOffset;
    if (rowArea < rowBytes * image.height || rowArea < span)
        return ImageLoadError::TooSmall;
    if (stride > INT32_MAX)
        return ImageLoadError::Unsupported;

    std::unique_ptr<BYTE[]> pixels(new BYTE[image.pixelSize]);
    std::unique_ptr<BYTE[]> kept(new BYTE[kHeaderSize]);
    std::memcpy(kept.get(), header, kHeaderSize);
    ReadExactly(file, pixels.get(), image.pixelSize);
    file.Close();

    image.pixels = std::move(pixels);
    image.header = std::move(kept);
    image.stride = static_cast<std::int32_t>(stride);
    return ImageLoadError::None;
}

bool SaveWorkingImage(const char* path)
{
    const WorkingImage& image = g_workingImage;
    if (!image.header)
        return false;
    CReplacementFile file;
    if (!file.Open(path))
        return false;
    file.Write(image.header.get(), kHeaderSize);
    file.Write(image.pixels.get(), image.pixelSize);
    file.Commit();
    return true;
}
