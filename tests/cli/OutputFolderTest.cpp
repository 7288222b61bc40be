// Copies to another folder (-o) and the share of matched pixels (-v): a copy holds what the
// in-place run writes, the images are only read, and every refusal is told and writes nothing.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "RunFilter.h"
#include "TestFiles.h"
#include "TreeState.h"

namespace {

using Bgr = std::array<std::uint8_t, 3>;

// A name relative to the images' folder in the system's own spelling, as messages show it.
std::string Native(std::string name)
{
    // Only forward slashes are rewritten; where the separator is '/' already, the name comes back
    // unchanged.
    std::replace(name.begin(), name.end(), '/', kPathSeparator);
    return name;
}

// The folder holds the palette and images in in/, copies go to out/; backups of in-place
// rewrites stay inside it too.
struct Workspace {
    TempDir dir;
    Limits limits;

    Workspace()
    {
        // in/ and out/ hold the images and copies; home/ and local/ are the folders the
        // environment names.
        for (const char* folder : {"in", "out", "home", "local"})
            std::filesystem::create_directories(dir.path(folder));
        // Each variable points into the temporary folder, so nothing the program keeps lands
        // outside it.
        limits.environment = {{"HOME", dir.path("home")}, {"XDG_CACHE_HOME", dir.path("home/.cache")}, {"LOCALAPPDATA", dir.path("local")}};
    }
    // Names are relative to the temporary folder, so "in/a.bmp" or "out/b.bmp" can be used as they
    // stand.
    void Write(const std::string& name, const Bytes& bytes) const { WriteBytes(dir.path(name), bytes); }
    Bytes Read(const std::string& name) const { return ReadBytes(dir.path(name)); }
    // Runs in in/, with the palette in.act there.
    Outcome Run(std::vector<std::string> args) const { return RunFilter(args, dir.path("in"), limits); }
};

// Both shapes have six pixels, three of them grey, which the 50% share in the first test counts
// on.
const BmpShape kSmall{.width = 3, .height = 2, .trailing = 3};
const BmpShape kGapped{.width = 2, .height = 3, .gap = 10};

// A checkerboard: a pixel whose row and column sum to an even number is grey, and the others carry
// unequal channels. For seed 5, row 0 column 1 gives 60, 5 and 200. The seed shifts the greys and
// the green, so images of one shape differ.
Bytes Image(const BmpShape& shape, int seed)
{
    return MakeBmp(shape, [seed](std::uint32_t row, std::uint32_t column) {
        const auto grey = static_cast<std::uint8_t>(row * 41 + column * 23 + seed);
        if ((row + column) % 2 == 0)
            return Bgr{grey, grey, grey};
        return Bgr{static_cast<std::uint8_t>(column * 60), static_cast<std::uint8_t>(row * 90 + seed), 200};
    });
}

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    // directory_iterator lists every entry but . and .., dot files included, so a leftover
    // temporary file would show. Sorting makes the comparison independent of listing order.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(OutputFolder, ACopyHoldsWhatTheInPlaceRunWritesAndTheImagesAreOnlyRead)
{
    Workspace work;
    const Bytes palette = GreyLevelPalette();
    const std::vector<std::pair<std::string, Bytes>> images = {
        {"a.bmp", Image(kSmall, 5)}, {"b.bmp", Image(kGapped, 9)}, {"c.bmp", Image(kSmall, 70)}};
    // inplace/ gets the same images and palette for an in-place run, whose results are what the
    // copies must equal.
    std::filesystem::create_directories(work.dir.path("inplace"));
    std::filesystem::create_directories(work.dir.path("keep"));
    for (const auto& [name, bytes] : images) {
        work.Write("in/" + name, bytes);
        work.Write("inplace/" + name, bytes);
    }
    work.Write("in/p.act", palette);
    work.Write("inplace/p.act", palette);
    // out/b.bmp is there already, longer than the copy: it is replaced. out/c.bmp has a second
    // name elsewhere and is longer still: it is rewritten in place, and ends where the copy does.
    work.Write("out/b.bmp", Bytes(5000, 0x5A));
    work.Write("keep/c.bmp", Bytes(7000, 0x6B));
    // keep/c.bmp and out/c.bmp are one file, so keep/c.bmp later shows what the rewrite left in
    // that shared file.
    std::filesystem::create_hard_link(work.dir.path("keep/c.bmp"), work.dir.path("out/c.bmp"));

#ifndef _WIN32
    // Another reader holds a.bmp as readers do: a copy only reads it, so it is not in the way.
    const int reader = ::open(work.dir.path("in/a.bmp").c_str(), O_RDONLY);
    // ASSERT ends the test if a.bmp cannot be opened.
    ASSERT_GE(reader, 0);
    // A shared, non-blocking flock held through the whole copy run.
    ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
#endif
    // Runs from in/, with the output folder given relatively and in the system's own spelling.
    const Outcome copied = work.Run({"-v", "-o", Native("../out"), "p.act", "a.bmp", "b.bmp", "c.bmp"});
#ifndef _WIN32
    ::close(reader);
#endif
    // The in-place run on inplace/ yields the bytes each copy must hold; if it failed, the
    // comparisons below would mean nothing.
    const Outcome inPlace = RunFilter({"p.act", "a.bmp", "b.bmp", "c.bmp"}, work.dir.path("inplace"), work.limits);
    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.err, "");
    // Each image has three grey pixels of six, which the palette holds, and three whose channels
    // reduce to levels that differ: 50% each.
    const std::string out = Native("../out/"), share = ": 50% of its pixels matched the palette\n";
    // a.bmp is new in out/, b.bmp replaces the file already there, and c.bmp, which has a second
    // name, is rewritten in place.
    EXPECT_EQ(copied.out, "palette p.act: 256 colours (768-byte ACT)\n" "filtered a.bmp to " + out + "a.bmp (new)" + share + "filtered b.bmp to " + out + "b.bmp (replaced)" + share +
                              "filtered c.bmp to " + out + "c.bmp (in place)" + share + "3 file(s) successfully filtered, 0 error(s).\n");

    for (const auto& [name, bytes] : images) {
        SCOPED_TRACE(name);
        // Guards the fixture: if filtering left an image as it was, equality with its copy would
        // prove nothing.
        ASSERT_NE(work.Read("inplace/" + name), bytes) << "the fixture would not show the filter";
        EXPECT_EQ(work.Read("out/" + name), work.Read("inplace/" + name));
        EXPECT_EQ(work.Read("in/" + name), bytes);
    }
    // keep/c.bmp was 7000 bytes; now equal to the filtered bytes, it shows the in-place rewrite
    // ended where the copy does.
    EXPECT_EQ(work.Read("keep/c.bmp"), work.Read("inplace/c.bmp"));
    // No hidden file is left in either folder.
    EXPECT_EQ(Names(work.dir.path("out")), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    // in/ holds only what the test wrote, so the copy run left nothing beside the images.
    EXPECT_EQ(Names(work.dir.path("in")), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "p.act"}));
}

TEST(OutputFolder, EachRefusalIsToldAndWritesNothing)
{
    // One refusal: its arguments, its expected status and error, and the copies the run's other
    // images still make.
    struct Case {
        const char* what;
        std::vector<std::string> args;  // After the options: the palette comes first.
        int status;
        std::string err;
        std::vector<std::string> copies;  // What out/ holds afterwards, besides what it held.
        // Cases that need a symbolic link or a FIFO run only where the fixture makes them, outside
        // Windows. The case-folding case runs only on Windows.
        bool posixOnly = false;
        bool windowsOnly = false;
    };
    const std::string out = Native("../out/");
    // Status 1 cases refuse exactly one image and still copy the others. Status 2 cases, a missing
    // folder or a file given for -o, print nothing on standard output.
    const Case cases[] = {
        {"the image's own folder", {"-o", ".", "p.act", "a.bmp"}, 1,
         "tavrel-filter: cannot filter a.bmp: its copy " + Native("./a.bmp") + " would be written over the image itself\n", {}},
        {"the own folder by another spelling", {"-o", Native("../in"), "p.act", "a.bmp"}, 1,
         "tavrel-filter: cannot filter a.bmp: its copy " + Native("../in/a.bmp") + " would be written over the image itself\n", {}},
        {"a hard link to the image", {"-o", Native("../out"), "p.act", "h.bmp"}, 1,
         "tavrel-filter: cannot filter h.bmp: its copy " + out + "h.bmp would be written over the image itself\n", {}},
        {"a symbolic link to the image", {"-o", Native("../out"), "p.act", "s.bmp"}, 1,
         "tavrel-filter: cannot filter s.bmp: its copy " + out + "s.bmp would be written over the image itself\n", {}, true},
        {"a symbolic link to the image's folder", {"-o", Native("../inlink"), "p.act", "a.bmp"}, 1,
         "tavrel-filter: cannot filter a.bmp: its copy " + Native("../inlink/a.bmp") + " would be written over the image itself\n", {},
         true},
        {"another image of the run", {"-o", Native("../out"), "p.act", "o.bmp", "c.bmp"}, 1,
         "tavrel-filter: cannot filter o.bmp: its copy " + out + "o.bmp would be written over c.bmp, an image of this run\n", {"c.bmp"}},
        {"a second image of the same name", {"-o", Native("../out"), "p.act", "a.bmp", Native("../other/a.bmp"), "c.bmp"}, 1,
         "tavrel-filter: cannot filter " + Native("../other/a.bmp") + ": the same name as a.bmp, whose copy goes to " + out + "a.bmp\n",
         {"a.bmp", "c.bmp"}},
        // On Windows names that differ only in case are one name: A.BMP's copy would be a.bmp's,
        // which the message names as A.BMP's would be, the same file there.
        {"a second image of the same name in other letters", {"-o", Native("../out"), "p.act", "a.bmp", Native("../other/A.BMP"), "c.bmp"}, 1,
         "tavrel-filter: cannot filter " + Native("../other/A.BMP") + ": the same name as a.bmp, whose copy goes to " + out + "A.BMP\n",
         {"a.bmp", "c.bmp"}, false, true},
        {"a read-only file of the name", {"-o", Native("../out"), "p.act", "r.bmp", "c.bmp"}, 1,
         "tavrel-filter: cannot filter r.bmp: " + out + "r.bmp: read-only\n", {"c.bmp"}},
        // Whatever is there under the copy's name is replaced only as a file of its own.
        {"a symbolic link of the copy's name to a file elsewhere", {"-o", Native("../out"), "p.act", "l.bmp", "c.bmp"}, 1,
         "tavrel-filter: cannot filter l.bmp: " + out + "l.bmp: a symbolic link\n", {"c.bmp"}, true},
        {"a symbolic link of the copy's name that leads nowhere", {"-o", Native("../out"), "p.act", "d.bmp", "c.bmp"}, 1,
         "tavrel-filter: cannot filter d.bmp: " + out + "d.bmp: a symbolic link\n", {"c.bmp"}, true},
        {"a folder of the copy's name", {"-o", Native("../out"), "p.act", "f.bmp", "c.bmp"}, 1,
         "tavrel-filter: cannot filter f.bmp: " + out + "f.bmp: a folder\n", {"c.bmp"}},
        {"a FIFO of the copy's name", {"-o", Native("../out"), "p.act", "q.bmp", "c.bmp"}, 1,
         "tavrel-filter: cannot filter q.bmp: " + out + "q.bmp: not a regular file\n", {"c.bmp"}, true},
        {"a missing folder", {"-o", Native("../nowhere"), "p.act", "a.bmp"}, 2, "tavrel-filter: " + Native("../nowhere") + ": no such folder\n", {}},
        {"a file for the folder", {"--output-dir=c.bmp", "p.act", "a.bmp"}, 2, "tavrel-filter: c.bmp: not a folder\n", {}},
    };
    // Every image in in/ holds image; other/a.bmp holds a different one, so a copy taken from the
    // wrong a.bmp would not match. kept is the 100 bytes of out/r.bmp and elsewhere.
    const Bytes image = Image(kSmall, 5), other = Image(kGapped, 9), kept = Bytes(100, 0x42);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (c.posixOnly)
            continue;
#else
        if (c.windowsOnly)
            continue;
#endif
        // A fresh workspace for each case, since a run writes copies into out/.
        Workspace work;
        work.Write("in/p.act", GreyLevelPalette());
        for (const char* name : {"in/a.bmp", "in/c.bmp", "in/h.bmp", "in/s.bmp", "in/o.bmp", "in/r.bmp", "in/l.bmp", "in/d.bmp",
                                 "in/f.bmp", "in/q.bmp"})
            work.Write(name, image);
        work.Write("elsewhere", kept);
        std::filesystem::create_directory(work.dir.path("out/f.bmp"));
        std::filesystem::create_directories(work.dir.path("other"));
        work.Write("other/a.bmp", other);
        // out/h.bmp is h.bmp under another name, and out/o.bmp is c.bmp, an image named later in
        // the same run.
        std::filesystem::create_hard_link(work.dir.path("in/h.bmp"), work.dir.path("out/h.bmp"));
        std::filesystem::create_hard_link(work.dir.path("in/c.bmp"), work.dir.path("out/o.bmp"));
        work.Write("out/r.bmp", kept);
        // Read-only for everyone, for the read-only refusal; its bytes must be unchanged
        // afterwards.
        std::filesystem::permissions(work.dir.path("out/r.bmp"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                                     std::filesystem::perms::others_read);
#ifndef _WIN32
        // s.bmp's copy would go through this link onto in/s.bmp; inlink names in/ itself.
        std::filesystem::create_symlink("../in/s.bmp", work.dir.path("out/s.bmp"));
        std::filesystem::create_symlink("in", work.dir.path("inlink"));
        // One link to a file outside out/ and one to a target that does not exist; the checks
        // below make sure neither target is written.
        std::filesystem::create_symlink("../elsewhere", work.dir.path("out/l.bmp"));
        std::filesystem::create_symlink("../missing.bmp", work.dir.path("out/d.bmp"));
        ASSERT_EQ(::mkfifo(work.dir.path("out/q.bmp").c_str(), 0644), 0);
#endif
        // Snapshots of in/ and out/, and the names out/ holds, before either run.
        const auto before = TreeState(work.dir.path("in"));
        const auto outBefore = TreeState(work.dir.path("out"));
        const std::vector<std::string> held = Names(work.dir.path("out"));

        // The dry run says what the run will, and leaves everything as it was.
        std::vector<std::string> dryArgs = c.args;
        // -n goes before the case's own options.
        dryArgs.insert(dryArgs.begin(), "-n");
        const Outcome dry = work.Run(dryArgs);
        EXPECT_EQ(dry.status, c.status);
        EXPECT_EQ(dry.err, c.err);
        // Status 2 cases print nothing to standard output, so the listing is checked only for
        // status 1, where there is always exactly one error. Each copy is listed as new, e.g.
        // "would filter c.bmp to ../out/c.bmp (new)" followed by kCopiesUndo.
        if (c.status != 2) {
            std::string listed;
            for (const std::string& copy : c.copies)
                listed += "would filter " + copy + " to " + out + copy + " (new)" + kCopiesUndo + "\n";
            EXPECT_EQ(dry.out, listed + std::to_string(c.copies.size()) + " file(s) would be filtered, 1 error(s).\n");
        }
        // in/ is compared only after the real run, which covers both runs.
        EXPECT_EQ(TreeState(work.dir.path("out")), outBefore) << "the dry run wrote into the folder";

        const Outcome outcome = work.Run(c.args);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(TreeState(work.dir.path("in")), before) << "an image changed";
        EXPECT_EQ(work.Read("other/a.bmp"), other);
        EXPECT_EQ(work.Read("out/r.bmp"), kept);
        EXPECT_EQ(work.Read("elsewhere"), kept) << "a copy went through the link";
        EXPECT_FALSE(std::filesystem::exists(work.dir.path("missing.bmp"))) << "a copy went through the link";
        // out/ must hold what it held plus the new copies; unique drops a name that appears in
        // both.
        std::vector<std::string> expected = held;
        expected.insert(expected.end(), c.copies.begin(), c.copies.end());
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(Names(work.dir.path("out")), expected);
        // Every copy made is image filtered once, since every file in in/ holds image.
        for (const std::string& copy : c.copies)
            EXPECT_EQ(work.Read("out/" + copy), FilteredBmp(image, kSmall, GreyLevelPalette())) << copy;
        // A status 2 run prints no summary either.
        if (c.status == 2)
            EXPECT_EQ(outcome.out, "");
        else
            EXPECT_EQ(outcome.out, std::to_string(c.copies.size()) + " file(s) successfully filtered, 1 error(s).\n");
    }
}

TEST(OutputFolder, ADryRunTellsWhichCopiesItWouldWriteAndWritesNone)
{
    Workspace work;
    work.Write("in/p.act", GreyLevelPalette());
    work.Write("in/a.bmp", Image(kSmall, 5));
    work.Write("in/b.bmp", Image(kGapped, 9));
    std::filesystem::create_directories(work.dir.path("other"));
    // other/b.bmp has b.bmp's name, so its copy would land where b.bmp's does: an error.
    work.Write("other/b.bmp", Image(kSmall, 70));
    // An existing 10-byte out/b.bmp makes b.bmp's copy a replacement.
    work.Write("out/b.bmp", Bytes(10, 1));
    const auto before = TreeState(work.dir.str());

    // ./a.bmp comes last and is the same file as a.bmp: a skip, not an error.
    const Outcome outcome = work.Run({"-n", "-o", Native("../out"), "p.act", "a.bmp", "b.bmp", Native("../other/b.bmp"), Native("./a.bmp")});
    const std::string out = Native("../out/");
    // Status 1 comes from the one name clash.
    EXPECT_EQ(outcome.status, 1);
    // Lines follow argument order: the skip comes after both filter lines, the clash appears only
    // on standard error, and the summary counts two files and one error.
    EXPECT_EQ(outcome.out, "would filter a.bmp to " + out + "a.bmp (new)" + kCopiesUndo + "\n"
                           "would filter b.bmp to " + out + "b.bmp (replaced)" + kCopiesUndo + "\n"
                           "would skip " + Native("./a.bmp") + ": the same file as a.bmp\n"
                           "2 file(s) would be filtered, 1 error(s).\n");
    EXPECT_EQ(outcome.err, "tavrel-filter: cannot filter " + Native("../other/b.bmp") + ": the same name as b.bmp, whose copy goes to " +
                               out + "b.bmp\n");
    // The whole tree, in/, out/, other/ and home/, is as it was.
    EXPECT_EQ(TreeState(work.dir.str()), before);
}

TEST(OutputFolder, VerboseTellsTheShareOfPixelsThatMatchedAsThePerPixelRuleCountsIt)
{
    // Pixels are blue, green, red. By the rule below, white reduces to 225, 225, 225 and blueish
    // to red 0, green 15, blue 225. Black and nearBlack reduce to 0, 0, 0, red to 225, 0, 0, and
    // olive to 105, 120, 15.
    const Bgr black{0, 0, 0}, nearBlack{16, 9, 3}, white{255, 255, 255}, red{0, 0, 255}, blueish{255, 17, 0}, olive{20, 140, 130};
    // Black is searched for; the rest of the 16 searched entries are colours no pixel reduces to.
    std::vector<std::array<std::uint8_t, 3>> entries = {{225, 225, 225}, {0, 15, 225}, {0, 0, 0}};
    // The filler 1, 2, 3 can never be met, since every reduced channel is a multiple of 15.
    entries.resize(16, {1, 2, 3});
    const Bytes palette = MakePalette(entries);
    struct Image {
        const char* name;
        std::vector<Bgr> pixels;  // Two to a row.
        unsigned percent;
    };
    // full.bmp: all four pixels meet an entry, 100%. none.bmp: red and olive meet none, 0%.
    // black.bmp: black, nearBlack, white and black again match, 4 of 8, 50%.
    const Image images[] = {
        {"full.bmp", {white, blueish, black, nearBlack}, 100},
        {"none.bmp", {red, olive, red, olive, olive, red}, 0},
        // Its own black pixels meet the black entry: they matched, as white does; red did not.
        {"black.bmp", {black, nearBlack, red, white, black, red, red, olive}, 50},
    };
    Workspace work;
    work.Write("in/p.act", palette);
    std::vector<std::string> args = {"p.act"};
    for (const Image& image : images) {
        // The rule itself: the reduced colour among the first 16 entries, black included.
        unsigned matched = 0;
        for (const Bgr& pixel : image.pixels) {
            // Integer division truncates: channel values 0 to 16 reduce to 0, 17 to 33 reduce to
            // 15, and 255 reduces to 225.
            const std::uint8_t r = pixel[2] / 17 * 15, g = pixel[1] / 17 * 15, b = pixel[0] / 17 * 15;
            for (std::size_t k = 0; k < 16; ++k)
                if (palette[3 * k] == r && palette[3 * k + 1] == g && palette[3 * k + 2] == b) {
                    ++matched;
                    break;
                }
        }
        // The test's own count must agree with the stated percent before the program is asked; 4 *
        // 100 / 8 is 50.
        ASSERT_EQ(matched * 100 / image.pixels.size(), image.percent) << image.name;
        // Two pixels to a row, so the three images have 2, 3 and 4 rows.
        const BmpShape shape{.width = 2, .height = static_cast<std::uint32_t>(image.pixels.size() / 2)};
        work.Write(std::string("in/") + image.name,
                   MakeBmp(shape, [&](std::uint32_t row, std::uint32_t column) { return image.pixels[row * 2 + column]; }));
        args.push_back(image.name);
    }
    // Builds the share ending; the dry run passes kKeepNoneUndo, and real runs pass nothing.
    const auto share = [&](const Image& image, const char* verb, const char* undo = "") {
        return ": " + std::to_string(image.percent) + "% of its pixels " + verb + " the palette" + undo + "\n";
    };
    const std::string out = Native("../out/");

    // The dry run reads the pixels, tells the share in the present, and changes nothing.
    const auto before = TreeState(work.dir.str());
    std::vector<std::string> dry = {"-nv"};
    dry.insert(dry.end(), args.begin(), args.end());
    Outcome outcome = work.Run(dry);
    std::string expected = "palette p.act: 256 colours (768-byte ACT)\n";
    for (const Image& image : images)
        expected += std::string("would filter ") + image.name + " (replaced)" + share(image, "match", kKeepNoneUndo);
    EXPECT_EQ(outcome.out, expected + "3 file(s) would be filtered, 0 error(s).\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(TreeState(work.dir.str()), before);

    // The long forms of both options, with the folder joined by '='.
    std::vector<std::string> copy = {"--verbose", "--output-dir=" + Native("../out")};
    copy.insert(copy.end(), args.begin(), args.end());
    outcome = work.Run(copy);
    expected = "palette p.act: 256 colours (768-byte ACT)\n";
    for (const Image& image : images)
        expected += std::string("filtered ") + image.name + " to " + out + image.name + " (new)" + share(image, "matched");
    EXPECT_EQ(outcome.out, expected + "3 file(s) successfully filtered, 0 error(s).\n");

    // In place on in/; afterwards each image must equal its copy in out/.
    std::vector<std::string> inPlace = {"-v"};
    inPlace.insert(inPlace.end(), args.begin(), args.end());
    outcome = work.Run(inPlace);
    expected = "palette p.act: 256 colours (768-byte ACT)\n";
    for (const Image& image : images)
        expected += std::string("filtered ") + image.name + " (replaced)" + share(image, "matched");
    EXPECT_EQ(outcome.out, expected + "3 file(s) successfully filtered, 0 error(s).\n");
    for (const Image& image : images)
        EXPECT_EQ(work.Read(std::string("in/") + image.name), work.Read(std::string("out/") + image.name)) << image.name;

    // Without -v nothing is counted and no share is told.
    outcome = work.Run({"-n", "p.act", "full.bmp"});
    EXPECT_EQ(outcome.out, std::string("would filter full.bmp (replaced)") + kKeepNoneUndo + "\n1 file(s) would be filtered, 0 error(s).\n");

    // An image of no pixels has no share to tell.
    work.Write("in/empty.bmp", MakeBmp(BmpShape{.width = 0, .height = 2}));
    outcome = work.Run({"-v", "p.act", "empty.bmp"});
    EXPECT_EQ(outcome.out, "palette p.act: 256 colours (768-byte ACT)\n" "filtered empty.bmp (replaced): it has no pixels\n1 file(s) successfully filtered, 0 error(s).\n");
}
