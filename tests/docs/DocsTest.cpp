/*
 * Checks the project's Markdown pages against the program they describe: examples on a page are
 * run in a shell on a made-up home folder and must print and end as the page shows, and every link
 * must reach a file and an anchor that exist. Pages lists the pages and Page reads one, while
 * ExamplesOf, LinksOf and AnchorsOf turn a page's text into examples, links and anchors. The first
 * test pins those readers down on a small page of its own, so that the later tests can rest on
 * them. Each run gets a fresh home from MakeHome, and AsThePageShowsIt brings a run's output and
 * the page's text to the same terms before they are compared.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>

#include "MarkdownPages.h"
#include "RunCommand.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

// The pages, as paths below the source folder.
std::vector<std::string> Pages()
{
    // The two top-level pages are named outright; docs is searched for the rest, one level deep
    // only, in the order the directory lists them.
    std::vector<std::string> pages = {"README.md", "CONTRIBUTING.md"};
    for (const auto& entry : fs::directory_iterator(TAVREL_SOURCE_DIR "/docs"))
        if (entry.path().extension() == ".md")
            pages.push_back("docs/" + entry.path().filename().string());
    return pages;
}

std::string Page(const std::string& page)
{
    return ReadText(TAVREL_SOURCE_DIR "/" + page);
}

// The folder the examples show as /home/me, as the manual describes it to its reader: the
// palette sunset.act, whose 16 searched colours are a sunset's and hold no black; photos/a.bmp,
// 38 of whose 100 pixels are one of them and the rest a red the palette lacks; photos/b.bmp,
// every pixel of which is one of them, with a second name photos/b2.bmp (a hard link);
// photos/old.bmp, an 8-bit BMP; and the folder dark, which holds an older b.bmp.
void MakeHome(const TempDir& home)
{
    WriteBytes(home.path("sunset.act"),
               MakePalette({{225, 195, 120}, {225, 165, 90}, {225, 135, 60}, {225, 105, 45}, {210, 75, 45}, {180, 60, 60},
                            {150, 45, 75}, {120, 45, 90}, {90, 45, 105}, {60, 45, 105}, {45, 60, 135}, {30, 90, 165},
                            {30, 120, 180}, {60, 150, 195}, {105, 180, 210}, {225, 225, 225}}));
    const BmpShape shape{.width = 10, .height = 10};
    // Each colour is a byte triple passed straight to MakeBmp; in a.bmp the pixel at row r and
    // column c is orange when r * 10 + c < 38, which covers rows 0 to 2 and the first 8 pixels of
    // row 3, 38 in all.
    const std::array<std::uint8_t, 3> orange = {68, 153, 255}, red = {10, 10, 200}, sky = {221, 170, 68};
    fs::create_directory(home.path("photos"));
    WriteBytes(home.path("photos/a.bmp"),
               MakeBmp(shape, [&](std::uint32_t row, std::uint32_t column) { return row * 10 + column < 38 ? orange : red; }));
    WriteBytes(home.path("photos/b.bmp"),
               MakeBmp(shape, [&](std::uint32_t row, std::uint32_t) { return row < 5 ? sky : orange; }));
    // Both names lead to one file, so a change written through either name shows through the
    // other.
    fs::create_hard_link(home.path("photos/b.bmp"), home.path("photos/b2.bmp"));
    WriteBytes(home.path("photos/old.bmp"), MakeBmp(BmpShape{.width = 10, .height = 10, .bitCount = 8}));
    fs::create_directory(home.path("dark"));
    // The same shape as photos/b.bmp, but built with no pixel function of its own.
    WriteBytes(home.path("dark/b.bmp"), MakeBmp(shape));
}

// Each command in turn, in a shell in the home folder, its standard error joined to its
// standard output; a language and a cache folder of the caller's must not change what it says.
std::vector<Outcome> RunExample(const Example& example, const TempDir& home)
{
    // The folder arrives as $1 and the command as $2, with "sh" as $0, so the page's text is never
    // spliced into the script; status 99 means the shell could not enter the folder, and eval
    // gives the command the shell's own parsing of quotes and pipes.
    const std::string script =
        "unset XDG_CACHE_HOME LANGUAGE LC_ALL LC_MESSAGES; cd \"$1\" || exit 99; eval \"$2\" 2>&1";
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", home.str()},
        {"LANG", "C.UTF-8"},
        {"PATH", fs::path(TAVREL_FILTER_PATH).parent_path().string() + ":/usr/bin:/bin"},
    };
    std::vector<Outcome> outcomes;
    // Each command runs in a shell of its own, so a cd or a variable set by one command does not
    // reach the next; only files it leaves in the home folder carry over.
    for (const ExampleCommand& command : example.commands)
        outcomes.push_back(RunCommand({"sh", "-c", script, "sh", home.str(), command.command}, environment));
    return outcomes;
}

// What a run says in the terms of the page: the home folder as /home/me, and any time as the
// same one, since each run has its own; the page's own times go through this too.
std::string AsThePageShowsIt(std::string text, const std::string& home)
{
    // Each replacement searches again from the start, and every occurrence is replaced:
    // "<home>/photos/a.bmp" becomes "/home/me/photos/a.bmp".
    for (std::size_t at; (at = text.find(home)) != std::string::npos;)
        text.replace(at, home.size(), "/home/me");
    // Any stamp of the form YYYY-MM-DD HH:MM:SS UTC becomes TIME, on the run's side and the page's
    // alike.
    return std::regex_replace(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC"), "TIME");
}

// The pictures the pages show: screenshots as PNG, the benchmark's chart as it is drawn.
bool IsPicture(const fs::path& path)
{
    return path.extension() == ".png" || path.extension() == ".svg";
}

}  // namespace

TEST(DocPages, TheReaderFindsExamplesTheirStatusesAndLinks)
{
    // The page packs each case the readers must handle: a status marker with a blank line before
    // its block, output with a blank line inside it, a block with no marker, a marker with no
    // statuses, a code span that looks like a link, and a heading given twice.
    const std::string page = "# A page\n"
                             "\n"
                             "<!-- example: status 0 1 -->\n"
                             "\n"
                             "    $ true\n"
                             "    $ cat x\n"
                             "    first\n"
                             "\n"
                             "    second\n"
                             "\n"
                             "Text with [a link](other.md#a-heading), `[not](a link)` and ![a picture](p.png).\n"
                             "\n"
                             "    $ echo unmarked\n"
                             "    unmarked\n"
                             "\n"
                             "<!-- example -->\n"
                             "    $ false\n"
                             "\n"
                             "## A heading, again\n"
                             "## A heading, again\n"
                             "<a id=\"named\"></a>\n";
    const std::vector<Example> examples = ExamplesOf(page);
    ASSERT_EQ(examples.size(), 3u);
    EXPECT_TRUE(examples[0].marked);
    EXPECT_EQ(examples[0].error, "");
    EXPECT_EQ(examples[0].line, 5);
    ASSERT_EQ(examples[0].commands.size(), 2u);
    EXPECT_EQ(examples[0].commands[0].command, "true");
    EXPECT_EQ(examples[0].commands[0].output, "");
    EXPECT_EQ(examples[0].commands[0].status, 0);
    EXPECT_EQ(examples[0].commands[1].command, "cat x");
    // The blank line between first and second is kept because an indented line follows it; the one
    // after second is not, since the text line after it ends the block.
    EXPECT_EQ(examples[0].commands[1].output, "first\n\nsecond\n");
    EXPECT_EQ(examples[0].commands[1].status, 1);
    EXPECT_FALSE(examples[1].marked);
    EXPECT_TRUE(examples[2].marked);
    EXPECT_EQ(examples[2].error, "");
    ASSERT_EQ(examples[2].commands.size(), 1u);
    // A marker with no statuses leaves every command at status 0, even false.
    EXPECT_EQ(examples[2].commands[0].status, 0);
    EXPECT_EQ(ExamplesOf("<!-- example: status 1 -->\n    $ a\n    $ b\n")[0].error, "the marker gives 1 statuses for 2 commands");
    const std::vector<Link> links = LinksOf(page);
    // The code span is removed before links are sought, so only the real link and the picture
    // remain.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].target, "other.md#a-heading");
    EXPECT_FALSE(links[0].picture);
    EXPECT_EQ(links[1].target, "p.png");
    EXPECT_TRUE(links[1].picture);
    // The comma drops out of the slug and the second copy of the heading gets "-1"; the id of the
    // a element is taken as it stands.
    EXPECT_EQ(AnchorsOf(page), (std::vector<std::string>{"a-page", "a-heading-again", "a-heading-again-1", "named"}));
}

TEST(DocPages, EveryCommandLineExampleIsRunAndTheReadmeAndManualHaveSome)
{
    // Every page must have all its examples marked and well formed, though only the README and the
    // manual have theirs run below.
    for (const std::string& page : Pages()) {
        const std::vector<Example> examples = ExamplesOf(Page(page));
        for (const Example& example : examples) {
            EXPECT_TRUE(example.marked) << page << ":" << example.line << ": an example that no test runs; mark it <!-- example -->";
            EXPECT_EQ(example.error, "") << page << ":" << example.line;
        }
        if (page == "README.md" || page == "docs/manual.md") {
            EXPECT_GE(examples.size(), 2u) << page;
        }
    }
}

TEST(DocPages, EachExamplePrintsWhatThePageShowsAndEndsWithItsStatus)
{
    // Each example gets a fresh home, so files left by one example cannot change what the next one
    // prints.
    for (const std::string& page : {std::string("README.md"), std::string("docs/manual.md")}) {
        for (const Example& example : ExamplesOf(Page(page))) {
            // Unmarked or malformed examples are skipped here; the test above already fails on
            // them.
            if (!example.marked || !example.error.empty())
                continue;
            TempDir home;
            MakeHome(home);
            const std::vector<Outcome> outcomes = RunExample(example, home);
            for (std::size_t k = 0; k < outcomes.size(); ++k) {
                const ExampleCommand& command = example.commands[k];
                // Both sides go through AsThePageShowsIt, so the page's /home/me and TIME match a
                // run's real folder and stamps; err is printed only to help when the two differ.
                EXPECT_EQ(AsThePageShowsIt(outcomes[k].out, home.str()), AsThePageShowsIt(command.output, home.str()))
                    << page << ":" << example.line << ": $ " << command.command << "\n" << outcomes[k].err;
                // A command whose marker gave no status must end with 0.
                EXPECT_EQ(outcomes[k].status, command.status) << page << ":" << example.line << ": $ " << command.command;
            }
        }
    }
}

TEST(DocPages, EveryLinkLeadsToAFileAndAnAnchorThatAreThere)
{
    for (const std::string& page : Pages()) {
        for (const Link& link : LinksOf(Page(page))) {
            // Web and mail links are not followed.
            if (link.target.rfind("http://", 0) == 0 || link.target.rfind("https://", 0) == 0 ||
                link.target.rfind("mailto:", 0) == 0)
                continue;
            const std::size_t hash = link.target.find('#');
            const std::string file = link.target.substr(0, hash);
            // A target with no file part points into the page itself; any other is resolved from
            // the page's own folder, so "../README.md#x" on docs/manual.md gives "README.md".
            const std::string target = file.empty() ? page : (fs::path(page).parent_path() / file).lexically_normal().string();
            const std::string where = page + ":" + std::to_string(link.line) + ": " + link.target;
            // A missing file ends the checks for that link, since the anchor check below would
            // read it.
            if (!fs::exists(TAVREL_SOURCE_DIR "/" + target)) {
                ADD_FAILURE() << where << ": no such file";
                continue;
            }
            if (link.picture) {
                EXPECT_TRUE(IsPicture(target)) << where << ": a picture that is not a PNG or an SVG";
            }
            if (hash == std::string::npos)
                continue;
            EXPECT_EQ(fs::path(target).extension(), ".md") << where << ": an anchor in a page that is not Markdown";
            const std::vector<std::string> anchors = AnchorsOf(Page(target));
            // Everything after the first # is the anchor, compared exactly with AnchorsOf's list,
            // so its case and any "-n" suffix must match.
            const std::string anchor = link.target.substr(hash + 1);
            EXPECT_NE(std::find(anchors.begin(), anchors.end(), anchor), anchors.end()) << where << ": no such anchor";
        }
    }
}

TEST(DocPages, TheReadmeLeadsToEveryPageAndEveryPictureIsShown)
{
    std::set<std::string> linked, shown;
    for (const std::string& page : Pages()) {
        for (const Link& link : LinksOf(Page(page))) {
            const std::string file = link.target.substr(0, link.target.find('#'));
            if (file.empty() || file.find("://") != std::string::npos)
                continue;
            // Targets are resolved as in the link test, so that they compare equal to Pages
            // entries such as docs/manual.md.
            const std::string target = (fs::path(page).parent_path() / file).lexically_normal().string();
            (link.picture ? shown : linked).insert(target);
            if (page == "README.md" && !link.picture)
                linked.insert("README:" + target);
        }
    }
    for (const std::string& page : Pages()) {
        if (page != "README.md") {
            EXPECT_TRUE(linked.count("README:" + page)) << page << " is not linked from README.md";
        }
    }
    for (const auto& entry : fs::directory_iterator(TAVREL_SOURCE_DIR "/docs")) {
        if (IsPicture(entry.path())) {
            // Every PNG or SVG in docs must be the target of a picture link; a plain link to it
            // does not count.
            EXPECT_TRUE(shown.count("docs/" + entry.path().filename().string()))
                << "docs/" << entry.path().filename().string() << " is shown on no page";
        }
    }
}
