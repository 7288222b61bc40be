// The command line on Windows: names with any character come through it and back out as
// they were given, and Windows' own refusals (the read-only attribute, a file another program
// holds, a folder) and a second name of one file are told as on every system.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Processes.h"
#include "RunFilter.h"
#include "TestFiles.h"
#include "TreeState.h"
#include "WindowsText.h"

namespace {

const BmpShape kShape{.width = 3, .height = 2, .trailing = 1};

Bytes Image()
{
    return MakeBmp(kShape, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 * column + 7), 255, static_cast<std::uint8_t>(90 + row)};
    });
}

Bytes FilteredOnce()
{
    return FilteredBmp(Image(), kShape, GreyLevelPalette());
}

// The C runtime's narrow calls take names in the process's code page, so files of names
// beyond it are written and read through the wide calls.
void WriteWide(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(std::filesystem::path(Wide(path)), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadWide(const std::string& path)
{
    std::ifstream in(std::filesystem::path(Wide(path)), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(WindowsCommandLine, NamesWithAnyCharacterComeThroughAndAreToldAsGiven)
{
    TempDir dir;
    // Latin, CJK, a character beyond the 16-bit range, and what a command line must quote.
    const std::string names[] = {"\xC3\xBC" "ber-caf\xC3\xA9.bmp", "\xE6\xBC\xA2\xE5\xAD\x97.bmp",
                                 "\xF0\x9F\x8E\xA8 with space.bmp", "it's (100%) odd.bmp"};
    const std::string palette = "palette-\xC3\xB1.act";
    WriteWide(dir.path(palette), GreyLevelPalette());
    std::vector<std::string> args = {"-v", palette};
    std::string out = "palette " + palette + ": 256 colours (768-byte ACT)\n";
    for (const std::string& name : names) {
        WriteWide(dir.path(name), Image());
        args.push_back(name);
        out += "filtered " + name + " (replaced): 0% of its pixels matched the palette\n";
    }
    args.push_back("\xC3\xB1-missing.bmp");
    const Outcome outcome = RunFilter(args, dir.str());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, out + "4 file(s) successfully filtered, 1 error(s).\n");
    EXPECT_EQ(outcome.err, "tavrel-filter: cannot filter \xC3\xB1-missing.bmp: no such file\n");
    for (const std::string& name : names)
        EXPECT_EQ(ReadWide(dir.path(name)), FilteredOnce()) << name;
}

TEST(WindowsCommandLine, WindowsRefusalsAndASecondNameAreToldAsOnEverySystem)
{
    TempDir dir;
    // The backups of in-place rewrites go to %LOCALAPPDATA%\Tavrel, here inside the folder.
    std::filesystem::create_directory(dir.path("images"));
    std::filesystem::create_directory(dir.path("home"));
    const Limits limits{{{"LOCALAPPDATA", dir.path("home")}}};
    const std::string images = dir.path("images/");
    WriteBytes(images + "p.act", GreyLevelPalette());
    for (const char* name : {"a.bmp", "h1.bmp", "ro.bmp", "locked.bmp"})
        WriteBytes(images + name, Image());
    ASSERT_TRUE(::CreateHardLinkW(Wide(images + "h2.bmp").c_str(), Wide(images + "h1.bmp").c_str(), nullptr));
    ASSERT_TRUE(::SetFileAttributesW(Wide(images + "ro.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
    std::filesystem::create_directory(images + "folder.bmp");
    std::optional<LockingProcess> holder;
    holder.emplace(images + "locked.bmp");
    ASSERT_TRUE(holder->locked());

    const std::vector<std::string> files = {"p.act", "a.bmp", "h1.bmp", "h2.bmp", "ro.bmp", "locked.bmp", "folder.bmp", "missing.bmp"};
    const std::string errors = "tavrel-filter: cannot filter ro.bmp: read-only\n"
                               "tavrel-filter: cannot filter locked.bmp: locked by another process\n"
                               "tavrel-filter: cannot filter folder.bmp: a folder\n"
                               "tavrel-filter: cannot filter missing.bmp: no such file\n";
    // The dry run first, then the run it foretells.
    const std::pair<const char*, std::string> runs[] = {
        {"-n", "would filter a.bmp (replaced)\n"
               "would filter h1.bmp (in place)\n"
               "would skip h2.bmp: the same file as h1.bmp\n"
               "2 file(s) would be filtered, 4 error(s).\n"},
        {"-v", "palette p.act: 256 colours (768-byte ACT)\n"
               "filtered a.bmp (replaced): 0% of its pixels matched the palette\n"
               "filtered h1.bmp (in place): 0% of its pixels matched the palette\n"
               "skipped h2.bmp: already filtered as h1.bmp\n"
               "2 file(s) successfully filtered, 4 error(s).\n"},
    };
    for (const auto& [option, out] : runs) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {option};
        args.insert(args.end(), files.begin(), files.end());
        const auto before = TreeState(dir.str());
        const Outcome outcome = RunFilter(args, images, limits);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, out);
        EXPECT_EQ(outcome.err, errors);
        if (std::string(option) == "-n") {
            EXPECT_EQ(TreeState(dir.str()), before) << "a dry run changed or made something";
        }
    }
    holder.reset();
    EXPECT_EQ(ReadBytes(images + "a.bmp"), FilteredOnce());
    EXPECT_EQ(ReadBytes(images + "h2.bmp"), FilteredOnce()) << "the in-place rewrite did not reach the other name";
    EXPECT_EQ(ReadBytes(images + "ro.bmp"), Image());
    EXPECT_EQ(ReadBytes(images + "locked.bmp"), Image());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("home/Tavrel"))) << "a backup was left";
}
