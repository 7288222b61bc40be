// The options a script uses: a dry run that tells what a run would do and changes nothing,
// a line for each file, no summary, and each file filtered once whatever names it has.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Processes.h"
#include "RunFilter.h"
#include "TestFiles.h"
#include "TreeState.h"

namespace {

// The shape of every Image(); FilteredOnce filters with this same shape, so changing it here
// changes both together.
const BmpShape kShape{.width = 3, .height = 2, .trailing = 1};

// The three channels come from column and row and never equal one another: row 0, column 1 gives
// 47, 255 and 90. No pixel is grey, so every share told for these images reads 0%.
Bytes Image()
{
    return MakeBmp(kShape, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 * column + 7), 255, static_cast<std::uint8_t>(90 + row)};
    });
}

// The bytes an Image() file must hold after the filter has run over it with the grey-level palette
// that every Workspace writes as p.act.
Bytes FilteredOnce()
{
    return FilteredBmp(Image(), kShape, GreyLevelPalette());
}

// A folder with a palette and images/, and a home of its own for the backups of in-place
// rewrites, so that whatever a run makes is inside the folder.
struct Workspace {
    TempDir dir;
    // Ends in a slash, so the tests can append bare names straight to it.
    std::string images = dir.path("images") + "/";
    Limits limits;

    // The cache path is relative to the temporary folder, and only home itself is created. A cache
    // path below a folder that does not exist therefore stays missing, which the dry-run refusal
    // test relies on.
    Workspace(const std::string& cache = "home/.cache")
    {
        std::filesystem::create_directories(images);
        std::filesystem::create_directories(dir.path("home"));
        WriteBytes(images + "p.act", GreyLevelPalette());
        // Both variables point inside the temporary folder, so any backup the program keeps in its
        // cache lands where TreeState and the is_empty check can see it.
        limits.environment = {{"HOME", dir.path("home")}, {"XDG_CACHE_HOME", dir.path(cache)}};
    }
    // Runs the program in images/, so arguments can be bare names such as "a.bmp".
    Outcome Run(std::vector<std::string> args) const { return RunFilter(args, images, limits); }
};

// One row of the option table: where the options go, and what the run is then expected to do.
struct OptionCase {
    std::vector<std::string> before;  // Options before the palette.
    std::vector<std::string> after;   // Options after the images.
    // Whether the run must change nothing and its lines read "would ...".
    bool dryRun;
    // Whether a line is expected for each image filtered or skipped; a dry run lists even with -q.
    bool listed;
    // Whether the closing count line is expected.
    bool summary;
};

}  // namespace

TEST(Options, DryRunVerboseAndQuietEachDoWhatTheySay)
{
    // Long options are taken by prefix (--verb, --dry), short ones combine (-vq, -nq), and options
    // count the same before the palette or after the images. -vq keeps the listing but drops the
    // summary.
    const OptionCase cases[] = {
        {{}, {}, false, false, true},
        {{"-v"}, {}, false, true, true},
        {{}, {"--verbose"}, false, true, true},
        {{"--verb"}, {}, false, true, true},
        {{"-q"}, {}, false, false, false},
        {{}, {"--quiet"}, false, false, false},
        {{"-vq"}, {}, false, true, false},
        {{"-n"}, {}, true, true, true},
        {{}, {"--dry-run"}, true, true, true},
        {{"--dry"}, {"-v"}, true, true, true},
        {{"-nq"}, {}, true, true, false},
    };
    // The same three errors are expected in every case, -q included: quiet drops only standard
    // output. These errors also make the exit status 1 in every case.
    const std::string errors = "tavrel-filter: cannot filter ro.bmp: read-only\n"
                               "tavrel-filter: cannot filter bad.bmp: not a 24-bit uncompressed BMP\n"
                               "tavrel-filter: cannot filter missing.bmp: no such file\n";
    for (const OptionCase& c : cases) {
        // Builds a label such as "-v " or "... --quiet", so a failing case can be told apart in
        // the trace.
        std::string shown;
        for (const std::string& option : c.before)
            shown += option + " ";
        for (const std::string& option : c.after)
            shown += "... " + option;
        SCOPED_TRACE(shown);
        // A fresh folder for each case, since a run that is not dry rewrites a.bmp and h1.bmp.
        Workspace work;
        WriteBytes(work.images + "a.bmp", Image());
        WriteBytes(work.images + "h1.bmp", Image());
        // h1.bmp gets a second name, so it must be rewritten in place to stay the same file as
        // h2.bmp. a.bmp has one name and is replaced.
        std::filesystem::create_hard_link(work.images + "h1.bmp", work.images + "h2.bmp");
        // A relative link beside its target: it names the file a.bmp already names, so it is
        // skipped rather than filtered twice.
        std::filesystem::create_symlink("a.bmp", work.images + "link.bmp");
        WriteBytes(work.images + "ro.bmp", Image());
        // Made read-only to draw the read-only error. ASSERT ends the case if chmod fails, since
        // the expected error would then be absent.
        ASSERT_EQ(::chmod((work.images + "ro.bmp").c_str(), 0444), 0);
        // A 32-bit image, which draws the not-24-bit error.
        WriteBytes(work.images + "bad.bmp", MakeBmp(BmpShape{.width = 2, .height = 2, .bitCount = 32}));

        std::vector<std::string> args = c.before;
        // The palette comes first, then the images; missing.bmp is never written, which draws the
        // no-such-file error.
        for (const char* name : {"p.act", "a.bmp", "h1.bmp", "link.bmp", "ro.bmp", "bad.bmp", "missing.bmp"})
            args.push_back(name);
        args.insert(args.end(), c.after.begin(), c.after.end());
        // Snapshot of the whole temporary folder for the dry-run check, taken just before the run.
        const auto before = TreeState(work.dir.str());
        const Outcome outcome = work.Run(args);

        // Verbose, each filtered image's line tells the share of its pixels that matched: none
        // of Image()'s pixels is grey.
        bool verbose = false;
        // Any option holding a 'v' asks for verbose output here: -v, --verbose, --verb and -vq do.
        // -n, -q, -nq, --quiet, --dry and --dry-run hold none.
        for (const std::vector<std::string>* options : {&c.before, &c.after})
            for (const std::string& option : *options)
                verbose = verbose || option.find('v') != std::string::npos;
        // Dry-run lines use the present tense and end with kKeepNoneUndo whether verbose or not;
        // for -n alone, share is kKeepNoneUndo by itself. Real runs add nothing after the share.
        const std::string share = (!verbose ? "" : c.dryRun ? ": 0% of its pixels match the palette" : ": 0% of its pixels matched the palette") +
                                  std::string(c.dryRun ? kKeepNoneUndo : "");
        // Verbose, the palette's form and count come first.
        std::string out = verbose ? "palette p.act: 256 colours (768-byte ACT)\n" : "";
        // The skip line differs between the two: a dry run calls link.bmp the same file as a.bmp,
        // while a real run says it was already filtered as a.bmp.
        if (c.listed && c.dryRun)
            out += "would filter a.bmp (replaced)" + share + "\n"
                  "would filter h1.bmp (in place)" + share + "\n"
                  "would skip link.bmp: the same file as a.bmp\n";
        else if (c.listed)
            out += "filtered a.bmp (replaced)" + share + "\n"
                  "filtered h1.bmp (in place)" + share + "\n"
                  "skipped link.bmp: already filtered as a.bmp\n";
        // Two files are counted, a.bmp and h1.bmp; the skipped link is neither a filtered file nor
        // an error.
        if (c.summary)
            out += c.dryRun ? "2 file(s) would be filtered, 3 error(s).\n" : "2 file(s) successfully filtered, 3 error(s).\n";
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, out);
        EXPECT_EQ(outcome.err, errors);
        if (c.dryRun) {
            // TreeState covers the cache as well, so a backup left by a dry run would show here
            // too.
            EXPECT_EQ(TreeState(work.dir.str()), before) << "a dry run changed or made something";
        } else {
            EXPECT_EQ(ReadBytes(work.images + "a.bmp"), FilteredOnce());
            // Reading through h2.bmp shows that h1.bmp was rewritten in place. Had it been
            // replaced by a new file, h2.bmp would still hold the old bytes.
            EXPECT_EQ(ReadBytes(work.images + "h2.bmp"), FilteredOnce());
            EXPECT_EQ(ReadBytes(work.images + "ro.bmp"), Image());
            // is_empty throws if the folder does not exist. This check therefore also expects the
            // run to have made the cache folder and to have left no backup in it.
            EXPECT_TRUE(std::filesystem::is_empty(work.dir.path("home/.cache/tavrel"))) << "a backup was left";
        }
    }
}

TEST(Options, ADryRunMeetsEveryRefusalTheRunWouldMeetAndChangesNothing)
{
    // No cache folder can be made, so the hard-linked file, which needs a backup, is refused.
    Workspace work("home/missing/cache");
    WriteBytes(work.images + "a.bmp", Image());
    WriteBytes(work.images + "linked.bmp", Image());
    std::filesystem::create_hard_link(work.images + "linked.bmp", work.images + "again.bmp");
    WriteBytes(work.images + "locked.bmp", Image());
    const Bytes image = Image();
    // Cut to 60 bytes, so its header promises more pixel data than follows, which draws the
    // too-short error.
    WriteBytes(work.images + "short.bmp", Bytes(image.begin(), image.begin() + 60));
    std::filesystem::create_directory(work.images + "folder.bmp");
    // sub/ exists only so that sub/../a.bmp resolves to a.bmp.
    std::filesystem::create_directory(work.images + "sub");
    // A FIFO named like an image, for the not-a-regular-file error; ASSERT ends the test if it
    // cannot be made.
    ASSERT_EQ(::mkfifo((work.images + "fifo.bmp").c_str(), 0644), 0);
    // Another process holds the lock through both runs; the test stops if the lock was not taken,
    // since the locked error would not appear.
    LockingProcess locker(work.images + "locked.bmp");
    ASSERT_TRUE(locker.locked());
    // again.bmp comes after linked.bmp, so it is skipped as the same file even though linked.bmp
    // itself is refused. missing/x.bmp lies in a folder that does not exist.
    const std::vector<std::string> images = {"a.bmp", "linked.bmp", "locked.bmp", "short.bmp", "folder.bmp",
                                             "fifo.bmp", "sub/../a.bmp", "again.bmp", "missing/x.bmp"};
    // Both runs expect this same standard error: the dry run meets each refusal the real run does,
    // the backup one included, with the cache path shown in full.
    const std::string errors =
        "tavrel-filter: cannot filter linked.bmp: no backup for rewriting it in place can be made in " +
        work.dir.path("home/missing/cache/tavrel") + ": no such file\n"
        "tavrel-filter: cannot filter locked.bmp: locked by another process\n"
        "tavrel-filter: cannot filter short.bmp: too short for its dimensions\n"
        "tavrel-filter: cannot filter folder.bmp: a folder\n"
        "tavrel-filter: cannot filter fifo.bmp: not a regular file\n"
        "tavrel-filter: cannot filter missing/x.bmp: no such file\n";

    // The dry run first, then the run it foretells.
    const std::pair<const char*, std::string> runs[] = {
        {"-n", "would filter a.bmp (replaced)" + std::string(kKeepNoneUndo) + "\n"
               "would skip sub/../a.bmp: the same file as a.bmp\n"
               "would skip again.bmp: the same file as linked.bmp\n"
               "1 file(s) would be filtered, 6 error(s).\n"},
        {"-v", "palette p.act: 256 colours (768-byte ACT)\n"
               "filtered a.bmp (replaced): 0% of its pixels matched the palette\n"
               "skipped sub/../a.bmp: already filtered as a.bmp\n"
               "skipped again.bmp: the same file as linked.bmp\n"
               "1 file(s) successfully filtered, 6 error(s).\n"},
    };
    // The dry run goes first: only because it leaves the tree as it was does the real run meet the
    // same files and refusals.
    for (const auto& [option, out] : runs) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {option, "p.act"};
        args.insert(args.end(), images.begin(), images.end());
        const auto before = TreeState(work.dir.str());
        const Outcome outcome = work.Run(args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, errors);
        EXPECT_EQ(outcome.out, out);
        // Only the dry run must leave the tree unchanged; the real run rewrites a.bmp.
        if (std::string(option) == "-n") {
            EXPECT_EQ(TreeState(work.dir.str()), before) << "a dry run changed or made something";
        }
    }
    // After both runs, a.bmp holds one pass, from the real run alone. linked.bmp, refused for want
    // of a backup, is untouched.
    EXPECT_EQ(ReadBytes(work.images + "a.bmp"), FilteredOnce());
    EXPECT_EQ(ReadBytes(work.images + "linked.bmp"), Image());
}

TEST(Options, AFileIsFilteredOnceThroughEveryKindOfName)
{
    Workspace work;
    std::filesystem::create_directory(work.images + "sub");
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        WriteBytes(work.images + name, Image());
    // A second name for b.bmp in another folder, so b.bmp must be rewritten in place.
    std::filesystem::create_hard_link(work.images + "b.bmp", work.images + "sub/hard.bmp");
    // The target is relative to sub/, so the link reaches c.bmp in images/.
    std::filesystem::create_symlink("../c.bmp", work.images + "sub/to-c.bmp");
    // to-d.bmp comes before d.bmp in the arguments, so the link's name is the one filtered and
    // d.bmp the one skipped.
    std::filesystem::create_symlink("d.bmp", work.images + "to-d.bmp");
    // An absolute spelling, shown in its skip line exactly as given.
    const std::string absolute = work.images + "a.bmp";

    // a.bmp is named five ways, the last repeating the first. Every later name is skipped as
    // already filtered under its first name, none is an error, and the status is 0.
    const Outcome outcome = work.Run({"--verbose", "p.act", "a.bmp", "./a.bmp", "sub/../a.bmp", absolute, "a.bmp",
                                      "b.bmp", "sub/hard.bmp", "c.bmp", "sub/to-c.bmp", "to-d.bmp", "d.bmp"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "palette p.act: 256 colours (768-byte ACT)\n"
                           "filtered a.bmp (replaced): 0% of its pixels matched the palette\n"
                           "skipped ./a.bmp: already filtered as a.bmp\n"
                           "skipped sub/../a.bmp: already filtered as a.bmp\n"
                           "skipped " + absolute + ": already filtered as a.bmp\n"
                           "skipped a.bmp: already filtered as a.bmp\n"
                           "filtered b.bmp (in place): 0% of its pixels matched the palette\n"
                           "skipped sub/hard.bmp: already filtered as b.bmp\n"
                           "filtered c.bmp (replaced): 0% of its pixels matched the palette\n"
                           "skipped sub/to-c.bmp: already filtered as c.bmp\n"
                           "filtered to-d.bmp (replaced): 0% of its pixels matched the palette\n"
                           "skipped d.bmp: already filtered as to-d.bmp\n"
                           "4 file(s) successfully filtered, 0 error(s).\n");
    // Each file holds exactly one pass, though most were named twice or more.
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        EXPECT_EQ(ReadBytes(work.images + name), FilteredOnce()) << name;
    // Filtering through the link rewrote its target d.bmp and left to-d.bmp a link.
    EXPECT_TRUE(std::filesystem::is_symlink(work.images + "to-d.bmp"));
}

TEST(Options, AShareReadsZeroOrAHundredOnlyWhenNoneOrAllMatched)
{
    // 250 pixels, the first `matching` of them white, which the palette holds; the rest red,
    // which it does not. 1 of 250 is 0.4% and 249 of 250 is 99.6%: plain rounding would say
    // 0% and 100% of images that are neither.
    struct Case {
        unsigned matching;
        const char* share;
    };
    // The share is rounded to the nearest percent but held between 1% and 99% when some, not all,
    // pixels matched. 4 of 250 is 1.6%, shown as 2%; 3 is 1.2%, shown as 1%; 249 is 99.6%, shown
    // as 99%.
    const Case cases[] = {{0, "0%"}, {1, "1%"}, {2, "1%"}, {3, "1%"}, {4, "2%"}, {125, "50%"}, {246, "98%"}, {248, "99%"}, {249, "99%"}, {250, "100%"}};
    // 25 by 10 is 250 pixels, so each pixel is 0.4%.
    const BmpShape shape{.width = 25, .height = 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matching);
        Workspace work;
        // Replaces the grey palette with one whose searched entry is 225, 225, 225. That is the
        // level white reduces to by the rule spelled out in the output-folder share test: 255 / 17
        // is 15, and 15 times 15 is 225.
        WriteBytes(work.images + "p.act", SearchedPalette({{225, 225, 225}}));
        WriteBytes(work.images + "a.bmp", MakeBmp(shape, [&](std::uint32_t row, std::uint32_t column) {
                       // The pixels whose row-major index is below `matching` are white; the
                       // count, not their place, is what the share measures.
                       return row * shape.width + column < c.matching ? std::array<std::uint8_t, 3>{255, 255, 255}
                                                                       : std::array<std::uint8_t, 3>{0, 0, 255};
                   }));
        const std::string share = c.share;
        // The dry run leaves a.bmp unfiltered, so the real run that follows counts the same
        // pixels.
        EXPECT_EQ(work.Run({"-nv", "p.act", "a.bmp"}).out,
                  "palette p.act: 256 colours (768-byte ACT)\n" "would filter a.bmp (replaced): " + share + " of its pixels match the palette" + kKeepNoneUndo + "\n1 file(s) would be filtered, 0 error(s).\n");
        EXPECT_EQ(work.Run({"-v", "p.act", "a.bmp"}).out,
                  "palette p.act: 256 colours (768-byte ACT)\n" "filtered a.bmp (replaced): " + share + " of its pixels matched the palette\n1 file(s) successfully filtered, 0 error(s).\n");
    }
}

TEST(Options, NamesAreEscapedOnStandardOutputAsOnStandardError)
{
    // Scripts read standard output line by line: a name with a line break, DEL, an escape
    // sequence, a C1 control, a byte that is not UTF-8 or a backslash must not forge or garble
    // a line, whether it is the image, the first name of one named twice, or the copy's folder.
    Workspace work;
    // first holds a line break followed by text that would read as a forged "filtered" line, then
    // DEL. second holds a backslash and an escape sequence. third holds the bytes C2 and 9B and a
    // lone FF.
    const std::string first = "a\nfiltered b.bmp\x7F.bmp", second = "back\\slash\x1B[1m.bmp", third = "c\xC2\x9B\xFF.bmp";
    // A literal backslash and the letters x7F, then a real DEL byte; the two must be shown
    // differently.
    const std::string folder = "out\\x7F\x7F";
    WriteBytes(work.images + first, Image());
    // second is the same file as first, so it is skipped, and first, having two names, is
    // rewritten in place in the last case.
    std::filesystem::create_hard_link(work.images + first, work.images + second);
    WriteBytes(work.images + third, Image());
    std::filesystem::create_directory(work.images + folder);
    // Expected escapes: a line break shows as \n and a backslash is doubled. DEL, ESC and the
    // bytes C2, 9B and FF each show as \x with two hex digits. So folderShown, out\\x7F\x7F, tells
    // the literal text apart from the DEL byte.
    const std::string firstShown = "a\\nfiltered b.bmp\\x7F.bmp", secondShown = "back\\\\slash\\x1B[1m.bmp",
                      thirdShown = "c\\xC2\\x9B\\xFF.bmp", folderShown = "out\\\\x7F\\x7F";
    const std::string share = ": 0% of its pixels matched the palette\n";
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    // The cases share one workspace and run in order. The dry run writes nothing, the copy run
    // writes into folder and only reads the images, and the last run filters the images
    // themselves.
    const Case cases[] = {
        {{"-n", "-o", folder},
         "would filter " + firstShown + " to " + folderShown + "/" + firstShown + " (new)" + kCopiesUndo + "\n"
         "would skip " + secondShown + ": the same file as " + firstShown + "\n"
         "would filter " + thirdShown + " to " + folderShown + "/" + thirdShown + " (new)" + kCopiesUndo + "\n"
         "2 file(s) would be filtered, 0 error(s).\n"},
        {{"-v", "-o", folder},
         "palette p.act: 256 colours (768-byte ACT)\n" "filtered " + firstShown + " to " + folderShown + "/" + firstShown + " (new)" + share +
         "skipped " + secondShown + ": already filtered as " + firstShown + "\n"
         "filtered " + thirdShown + " to " + folderShown + "/" + thirdShown + " (new)" + share +
         "2 file(s) successfully filtered, 0 error(s).\n"},
        {{"-v"},
         "palette p.act: 256 colours (768-byte ACT)\n" "filtered " + firstShown + " (in place)" + share +
         "skipped " + secondShown + ": already filtered as " + firstShown + "\n"
         "filtered " + thirdShown + " (replaced)" + share +
         "2 file(s) successfully filtered, 0 error(s).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"p.act", first, second, third});
        const Outcome outcome = work.Run(args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, c.out);
    }
    // Copies and originals each hold one pass: the copy run read the originals before the in-place
    // run rewrote them.
    EXPECT_EQ(ReadBytes(work.images + folder + "/" + first), FilteredOnce());
    EXPECT_EQ(ReadBytes(work.images + folder + "/" + third), FilteredOnce());
    EXPECT_EQ(ReadBytes(work.images + first), FilteredOnce());
    EXPECT_EQ(ReadBytes(work.images + third), FilteredOnce());
}
