/*
 * Checks loading of bare 768-byte palette files. A good file replaces the current palette. A file
 * of another length is refused with WrongSize and leaves the current palette, or its absence, as
 * it was. A file that cannot be opened raises a CFileException whose message carries the system's
 * cause, and the loaded palette stays.
 */
#include <gtest/gtest.h>

#include "CFile.h"
#include "Palette.h"
#include "TestFiles.h"

namespace {

// Fills size bytes counting up from seed and wrapping past 255. Seeds 0 and 100 therefore give
// tables that differ at every one of the 768 bytes.
Bytes Numbered(size_t size, BYTE seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>(seed + i);
    return bytes;
}

}  // namespace

TEST(Palette, A768ByteFileLoadsVerbatimAndReplacesTheCurrentOne)
{
    TempDir dir;
    WriteBytes(dir.path("first.act"), Numbered(768, 0));
    WriteBytes(dir.path("second.act"), Numbered(768, 100));
    std::unique_ptr<Palette> palette;
    ASSERT_EQ(LoadPalette(dir.path("first.act").c_str(), palette), PaletteLoadResult::Loaded);
    ASSERT_TRUE(palette);
    EXPECT_EQ(Bytes(palette->bytes, palette->bytes + 768), Numbered(768, 0));
    // Loading into a pointer that already holds a palette must replace its bytes with the second
    // file's.
    ASSERT_EQ(LoadPalette(dir.path("second.act").c_str(), palette), PaletteLoadResult::Loaded);
    EXPECT_EQ(Bytes(palette->bytes, palette->bytes + 768), Numbered(768, 100));
}

TEST(Palette, OtherLengthsAreRefusedAndKeepTheCurrentPalette)
{
    TempDir dir;
    WriteBytes(dir.path("good.act"), Numbered(768, 7));
    std::unique_ptr<Palette> palette;
    ASSERT_EQ(LoadPalette(dir.path("good.act").c_str(), palette), PaletteLoadResult::Loaded);
    const Palette* kept = palette.get();
    // An empty file, and lengths one byte on each side of 768 and of 772.
    for (size_t size : {0, 767, 769, 771, 773}) {
        WriteBytes(dir.path("wrong.act"), Numbered(size, 1));
        EXPECT_EQ(LoadPalette(dir.path("wrong.act").c_str(), palette), PaletteLoadResult::WrongSize) << size;
        EXPECT_EQ(palette.get(), kept) << size;
        EXPECT_EQ(Bytes(palette->bytes, palette->bytes + 768), Numbered(768, 7)) << size;
    }
    // A refusal with no current palette leaves the pointer empty rather than creating one.
    std::unique_ptr<Palette> none;
    EXPECT_EQ(LoadPalette(dir.path("wrong.act").c_str(), none), PaletteLoadResult::WrongSize);
    EXPECT_FALSE(none);
}

TEST(Palette, AFileThatCannotBeOpenedRaisesItsRealCause)
{
    TempDir dir;
    WriteBytes(dir.path("good.act"), Numbered(768, 7));
    WriteBytes(dir.path("held.act"), Numbered(768, 9));
    std::unique_ptr<Palette> palette;
    ASSERT_EQ(LoadPalette(dir.path("good.act").c_str(), palette), PaletteLoadResult::Loaded);
    // A writer excludes readers; other readers share (see CFile's tests).
    CFile holder;
    // While holder keeps held.act open, the loader's read open fails. The folder path fails as
    // access denied, and a missing file as not found.
    ASSERT_TRUE(holder.Open(dir.path("held.act").c_str(), CFile::typeBinary | CFile::modeReadWrite));
    const std::pair<std::string, std::string> cases[] = {
        {dir.path("missing.act"), dir.path("missing.act") + " was not found."},
        {dir.path("held.act"), "Encountered a sharing violation while accessing " + dir.path("held.act") + "."},
        {dir.str(), "Access to " + dir.str() + " was denied."},
    };
    for (const auto& [path, text] : cases) {
        try {
            // The return value is ignored, because each case must throw before any return.
            LoadPalette(path.c_str(), palette);
            ADD_FAILURE() << path << " loaded";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.GetErrorMessage().str(), text);
        }
        // Even after a throw, the palette from good.act keeps its bytes.
        EXPECT_EQ(Bytes(palette->bytes, palette->bytes + 768), Numbered(768, 7));
    }
}
