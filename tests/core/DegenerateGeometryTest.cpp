#include <gtest/gtest.h>

#include "PaletteFilter.h"
#include "TestFiles.h"
#include "WorkingImage.h"

namespace {

struct Shape {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
};

// Headers that load but leave no pixel to filter. A width of 0 with a top-down or all-ones
// height must not make the filter walk billions of empty rows.
const Shape kShapes[] = {
    {"width 0, height 2^32 - 1", 0, 0xFFFFFFFFu},
    {"width 0, top-down height -2", 0, 0xFFFFFFFEu},
    {"width 0, height 2^31", 0, 0x80000000u},
    {"height 0, rows of 2^31 - 4 bytes", 0x2AAAAAA9u, 0},
};

}  // namespace

TEST(DegenerateGeometry, LoadsFiltersAndRewritesUnchanged)
{
    const Bytes palette = MakePalette({{0, 0, 0}});
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const std::string path = dir.path("a.bmp");
        BmpShape empty;
        empty.width = 0;
        empty.height = 0;
        empty.trailing = 7;
        Bytes bytes = MakeBmp(empty);
        PutU32(bytes, 18, shape.width);
        PutU32(bytes, 22, shape.height);
        WriteBytes(path, bytes);

        ASSERT_EQ(LoadWorkingImage(path.c_str()), ImageLoadError::None);
        EXPECT_EQ(GetWorkingImage().height, shape.height);
        SetFilterSettings(palette.data(), kPaletteSearchCount);
        FilterWorkingImage();
        ASSERT_TRUE(SaveWorkingImage(path.c_str()));
        EXPECT_EQ(ReadBytes(path), bytes);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.bmp"});
    }
}
