/*
 * Keeps one image in a file-scope object. The load reads and checks the header through
 * ReadImageHeader, copies its geometry in, then reads every remaining byte into pixels. The save
 * writes the header, then the pixels, through a CReplacementFile. Both accessors hand out the same
 * object, so a load or a filter is seen by every later caller.
 */
#include "WorkingImage.h"

#include <cstring>

#include "CFile.h"
#include "CReplacementFile.h"
#include "ImagePass.h"
#include "ImageRewrite.h"

namespace {

WorkingImage g_workingImage;

}  // namespace

ImageGeometry WorkingImage::Geometry() const
{
    ImageGeometry geometry;
    geometry.pixelSize = pixelSize;
    geometry.width = width;
    geometry.height = height;
    geometry.stride = static_cast<std::uint32_t>(stride);
    geometry.rowOffset = rowOffset;
    return geometry;
}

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
    BYTE header[kHeaderSize];
    ImageGeometry geometry;
    const ImageLoadError error = ReadImageHeader(file, length, header, geometry);
    image.pixelSize = geometry.pixelSize;
    image.width = geometry.width;
    image.height = geometry.height;
    image.rowOffset = geometry.rowOffset;
    if (error != ImageLoadError::None)
        return error;

    std::unique_ptr<BYTE[]> pixels(new BYTE[image.pixelSize]);
    std::unique_ptr<BYTE[]> kept(new BYTE[kHeaderSize]);
    std::memcpy(kept.get(), header, kHeaderSize);
    file.ReadExactly(pixels.get(), image.pixelSize);
    file.Close();

    // The buffers are stored only after ReadExactly returns, so a read that throws leaves header
    // and pixels empty.
    image.pixels = std::move(pixels);
    image.header = std::move(kept);
    image.stride = static_cast<std::int32_t>(geometry.stride);
    return ImageLoadError::None;
}

bool SaveWorkingImage(const char* path)
{
    const WorkingImage& image = g_workingImage;
    // header is set only by a load that succeeded.
    if (!image.header)
        return false;
    CReplacementFile file(kHiddenFileTag);
    if (!file.Open(path))
        return false;
    file.Write(image.header.get(), kHeaderSize);
    file.Write(image.pixels.get(), image.pixelSize);
    // Commit comes after both writes, so a write that throws never reaches it.
    file.Commit();
    return true;
}
