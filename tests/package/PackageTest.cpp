// Builds the Debian package from this build and checks what it holds, what it depends on,
// and that the programs in it run on their own.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "RunCommand.h"
#include "Sanitizers.h"
#include "TestFiles.h"

namespace {

// Only trailing newlines and spaces are removed, since command output ends with a newline; leading
// text is kept.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The package names in a Depends field, without versions or alternatives.
std::set<std::string> PackageNames(const std::string& depends)
{
    // Example: "libc6 (>= 2.34), libqt6core6 | libfoo" splits at the comma into two items. The
    // first ends at its space and yields libc6; the second skips its leading space and stops at
    // the space before "|", yielding libqt6core6, so the alternative is dropped. An item of only
    // spaces has no start and is skipped; an item with no space, parenthesis or bar runs to its
    // end.
    std::set<std::string> names;
    std::istringstream in(depends);
    for (std::string item; std::getline(in, item, ',');) {
        const std::size_t start = item.find_first_not_of(' ');
        const std::size_t end = item.find_first_of(" (|", start);
        if (start != std::string::npos)
            names.insert(item.substr(start, end - start));
    }
    return names;
}

class Package : public ::testing::Test {
protected:
    // The package is built once for the whole suite, and every test reads that same file.
    static void SetUpTestSuite()
    {
        // CPack's Debian generator needs the file utility too.
        ASSERT_EQ(FirstMissingTool({"cpack", "dpkg-deb", "file"}), "");
        s_dir = new TempDir;
        // The -B option writes the package into the temporary folder rather than the build folder.
        const Outcome built = RunCommand({"cpack", "-G", "DEB", "--config", TAVREL_BUILD_DIR "/CPackConfig.cmake", "-B", s_dir->str()});
        ASSERT_EQ(built.status, 0) << built.out << built.err;
        // The file name follows Debian's name_version_architecture.deb pattern; the architecture
        // comes from dpkg with its trailing newline trimmed.
        const std::string architecture = Trimmed(RunCommand({"dpkg", "--print-architecture"}).out);
        s_deb = s_dir->path("tavrel_" TAVREL_VERSION "_" + architecture + ".deb");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // Each call runs dpkg-deb afresh; a multi-line field such as Description comes back with its
    // continuation lines, and Trimmed removes only the final newline.
    static std::string Field(const std::string& name) { return Trimmed(RunCommand({"dpkg-deb", "-f", s_deb, name}).out); }

    static TempDir* s_dir;
    static std::string s_deb;
};

TempDir* Package::s_dir = nullptr;
std::string Package::s_deb;

}  // namespace

TEST_F(Package, IsNamedAndDescribedForItsVersion)
{
    // Every other test reads s_deb, so this checks first that the build actually produced it.
    ASSERT_TRUE(std::filesystem::is_regular_file(s_deb)) << s_deb;
    EXPECT_EQ(Field("Package"), "tavrel");
    EXPECT_EQ(Field("Version"), TAVREL_VERSION);
    EXPECT_EQ(Field("Section"), "graphics");
    EXPECT_EQ(Field("Priority"), "optional");
    EXPECT_EQ(Field("Maintainer"), "Tavrel maintainers <maintainers@users.noreply.c-seed-e8853e8a.example>");
    // The summary, then the long description as dpkg keeps it: each line indented by one
    // space, an empty line as " .".
    EXPECT_EQ(Field("Description"), "recolour 24-bit BMP images in place against a 16-colour palette\n"
                                    " Tavrel reduces every pixel of 24-bit uncompressed BMP images to 16 coarse\n"
                                    " levels per channel and maps it onto the first 16 colours of a 768-byte ACT\n"
                                    " palette, rewriting each file where it stands without losing its links, owner,\n"
                                    " permissions, attributes or ACL.\n"
                                    " .\n"
                                    " The package holds the dialog, tavrel, and the command-line tool,\n"
                                    " tavrel-filter, with a dry run, per-file reports and progress for scripts.");
}

TEST_F(Package, DependsOnTheRuntimeLibrariesAndQtsPlatformPlugins)
{
    // Only the names are compared, so version constraints and alternatives in the field do not
    // matter here.
    const std::set<std::string> depends = PackageNames(Field("Depends"));
    for (const char* needed : {"libc6", "libstdc++6", "libgcc-s1", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                               "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.count(needed)) << needed << " missing from " << Field("Depends");
    // Every name is a real package: this machine has each of them, since the programs run here.
    for (const std::string& name : depends)
        EXPECT_EQ(RunCommand({"dpkg-query", "-W", "-f=${Status}", name}).out, "install ok installed") << name;
    // Adding the two counts checks both build-time packages in one comparison: the sum is 0 only
    // when neither one is a dependency.
    EXPECT_EQ(depends.count("libgtest-dev") + depends.count("qt6-base-dev"), 0u) << "a build-time package";
}

TEST_F(Package, HoldsTheProgramsTheirDesktopAndShellFilesTheManualPagesAndTheDocumentationAndNothingElse)
{
    const Outcome listing = RunCommand({"dpkg-deb", "-c", s_deb});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::set<std::string> files;
    std::istringstream in(listing.out);
    // dpkg-deb -c prints one tar-style line per entry with the permission string first, so a
    // leading 'd' marks a directory, which is skipped.
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == 'd')
            continue;
        // The permission string and its following space take eleven characters, so the owner
        // column starts at offset 11 on every line.
        EXPECT_EQ(line.find("root/root"), 11u) << line;
        // Example: a line ending in "./usr/bin/tavrel" gives "/usr/bin/tavrel", because the
        // substring starts one past the found "./" and keeps the slash.
        files.insert(line.substr(line.find("./") + 1));
    }
    std::set<std::string> expected = {"/usr/bin/tavrel", "/usr/bin/tavrel-filter", "/usr/share/applications/tavrel.desktop",
                                      "/usr/share/man/man1/tavrel.1.gz", "/usr/share/man/man1/tavrel-filter.1.gz",
                                      "/usr/share/mime/packages/tavrel.xml",
                                      "/usr/share/metainfo/io.tavrel.tavrel.metainfo.xml",
                                      "/usr/share/doc/tavrel/copyright", "/usr/share/doc/tavrel/changelog.gz",
                                      "/usr/share/fish/vendor_functions.d/__tavrel_files.fish"};
    for (const char* program : {"tavrel", "tavrel-filter"}) {
        expected.insert(std::string("/usr/share/bash-completion/completions/") + program);
        expected.insert(std::string("/usr/share/zsh/vendor-completions/_") + program);
        expected.insert(std::string("/usr/share/fish/vendor_completions.d/") + program + ".fish");
    }
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        expected.insert("/usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/tavrel.png");
    for (const char* language : {"de", "fr"})
        expected.insert(std::string("/usr/share/locale/") + language + "/LC_MESSAGES/tavrel.mo");
    // Comparing whole sets fails on an extra file as well as on a missing one.
    EXPECT_EQ(files, expected);
}

TEST_F(Package, ItsProgramsRunOutOfTheUnpackedPackage)
{
    TempDir root;
    // This only unpacks the package's files, without installing it, so the programs below run from
    // the unpacked tree.
    ASSERT_EQ(RunCommand({"dpkg-deb", "-x", s_deb, root.str()}).status, 0);
    const std::string filter = root.path("usr/bin/tavrel-filter");
    struct stat info {};
    ASSERT_EQ(::stat(filter.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits and leaves rwxr-xr-x to compare.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(RunCommand({filter, "--version"}).out, "tavrel-filter " TAVREL_VERSION "\n");

    TempDir work;
    const BmpShape shape{.width = 3, .height = 2};
    // The channels vary by position: the first runs 0, 70, 140 across the three columns and the
    // third 30 then 31 down the two rows, so the filter meets distinct pixels.
    const Bytes image = MakeBmp(shape, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(70 * column), 255, static_cast<std::uint8_t>(30 + row)};
    });
    WriteBytes(work.path("p.act"), GreyLevelPalette());
    WriteBytes(work.path("a.bmp"), image);
    const Outcome run = RunCommand({filter, work.path("p.act"), work.path("a.bmp")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1 file(s) successfully filtered, 0 error(s).\n");
    // The unpacked program's output is compared byte for byte with what FilteredBmp gives for this
    // image and palette.
    EXPECT_EQ(ReadBytes(work.path("a.bmp")), FilteredBmp(image, shape, GreyLevelPalette()));

    // The dialog's program starts far enough to answer for its libraries.
    const Outcome libraries = RunCommand({"ldd", root.path("usr/bin/tavrel")});
    EXPECT_EQ(libraries.status, 0);
    EXPECT_EQ(libraries.out.find("not found"), std::string::npos) << libraries.out;
    EXPECT_NE(libraries.out.find("libQt6Widgets"), std::string::npos) << libraries.out;
    const std::string entry = ReadText(root.path("usr/share/applications/tavrel.desktop"));
    // Newlines on both sides make each match a whole line of the entry.
    EXPECT_NE(entry.find("\nExec=tavrel %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=tavrel\n"), std::string::npos) << entry;
}

TEST_F(Package, ItsChangelogIsCompressedAndEndsAtThisVersionAndItsCopyrightIsMachineReadable)
{
    TempDir root;
    ASSERT_EQ(RunCommand({"dpkg-deb", "-x", s_deb, root.str()}).status, 0);
    const std::string doc = root.path("usr/share/doc/tavrel");
    // sh -c hands the path over as $0; dpkg-parsechangelog -l - reads the decompressed changelog
    // from standard input, and -S prints one field of its latest entry.
    const Outcome version = RunCommand({"sh", "-c", "gzip -dc \"$0\" | dpkg-parsechangelog -l - -S Version", doc + "/changelog.gz"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, TAVREL_VERSION "\n");
    const Outcome maintainer = RunCommand({"sh", "-c", "gzip -dc \"$0\" | dpkg-parsechangelog -l - -S Maintainer", doc + "/changelog.gz"});
    // The changelog's maintainer must equal the control file's Maintainer field.
    EXPECT_EQ(maintainer.out, Field("Maintainer") + "\n");
    EXPECT_EQ(ReadText(doc + "/copyright").rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
}

// Lintian as a Debian packager runs it, with the pedantic and informational tags too. A tag the
// package keeps on purpose is overridden in it, each override after a comment saying why.
TEST_F(Package, LintianFindsNothingThatIsNotOverriddenForAReason)
{
    // The sanitizers replace the functions that fortification would check, so their build
    // leaves it out; the package is made from the plain build, where this runs.
    if (kAddressSanitizer)
        GTEST_SKIP() << "a sanitized build is not fortified, and no package is made from it";
    ASSERT_EQ(FirstMissingTool({"lintian"}), "");
    // The package must draw no tag at all, informational and pedantic ones included, since any
    // printed line fails the empty-output check.
    const Outcome linted = RunCommand({"lintian", "--pedantic", "--display-info", "--tag-display-limit", "0", s_deb});
    EXPECT_EQ(linted.status, 0) << linted.err;
    EXPECT_EQ(linted.out, "");

    TempDir root;
    ASSERT_EQ(RunCommand({"dpkg-deb", "-x", s_deb, root.str()}).status, 0);
    const std::string overrides = root.path("usr/share/lintian/overrides/tavrel");
    // With no overrides file in the package there is nothing more to check.
    if (!std::filesystem::exists(overrides))
        return;
    std::istringstream in(ReadText(overrides));
    // A line starting with "# " sets explained and an empty line clears it, so each override must
    // follow a comment within its own block. Example: "# why", "tag-a", "tag-b", "", "tag-c"
    // passes tag-a and tag-b and fails tag-c; a "#" with no space after it counts as an override.
    bool explained = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0)
            explained = true;
        else if (line.empty())
            explained = false;
        else
            EXPECT_TRUE(explained) << "an override without its reason: " << line;
    }
}
