#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunCommand.h"

namespace {

// man as a reader runs it, at a fixed width, with every warning groff has turned on ("w";
// groff's "all" leaves out undefined macros).
Outcome Render(const std::string& path)
{
    return RunCommand({"man", "--warnings=w", "-l", path},
                      {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
}

Outcome RenderPage(const std::string& page)
{
    return Render(std::string(TAVREL_MAN_DIR) + "/" + page);
}

// The option headings of a rendered page's OPTIONS section, such as "-n, --dry-run" and "--":
// its lines that start with a dash at the section's own indent.
std::set<std::string> PageOptions(const std::string& page)
{
    std::set<std::string> options;
    const std::size_t start = page.find("\nOPTIONS\n");
    if (start == std::string::npos)
        return options;
    std::istringstream in(page.substr(start + 9));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ' ')
            break;
        if (line.rfind("       -", 0) == 0)
            options.insert(line.substr(7));
    }
    return options;
}

// The options a --help text lists: its lines that start with two spaces and a dash, up to the
// gap before the explanation.
std::set<std::string> HelpOptions(const std::string& help)
{
    std::set<std::string> options;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  -", 0) == 0)
            options.insert(line.substr(2, line.find("  ", 2) - 2));
    }
    return options;
}

}  // namespace

TEST(ManPages, TheRenderingHereShowsGroffsWarnings)
{
    TempDir dir;
    const std::string broken = ".TH BROKEN 1\n.SH NAME\nbroken \\- a page\n.NOSUCHMACRO x\n\\*[nosuchstring]\n";
    WriteBytes(dir.path("broken.1"), Bytes(broken.begin(), broken.end()));
    const Outcome shown = Render(dir.path("broken.1"));
    EXPECT_NE(shown.err.find("warning: macro 'NOSUCHMACRO' not defined"), std::string::npos) << shown.err;
}

TEST(ManPages, RenderWithoutWarningsAndWithNoMarkupLeft)
{
    struct Page {
        const char* file;
        std::vector<std::string> holds;
    };
    const Page pages[] = {
        {"tavrel-filter.1",
         {"tavrel-filter - recolour", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "would be filtered",
          "xargs -0 -n 50 -P 8 tavrel-filter", "XDG_CACHE_HOME", "tavrel(1)"}},
        {"tavrel.1", {"tavrel - recolour", "SYNOPSIS", "Select Palette", "Filter!", "tavrel-filter(1)"}},
        {"tavrel-filter.1.gz", {"tavrel-filter - recolour"}},
        {"tavrel.1.gz", {"tavrel - recolour"}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.file);
        const Outcome shown = RenderPage(page.file);
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.err, "");
        EXPECT_NE(shown.out.find("Tavrel " TAVREL_VERSION), std::string::npos);
        for (const std::string& text : page.holds)
            EXPECT_NE(shown.out.find(text), std::string::npos) << text << "\n" << shown.out;
        // Source markup that the page maker did not take: emphasis marks, escapes, a variable.
        EXPECT_FALSE(std::regex_search(shown.out, std::regex(R"(\*[-A-Za-z]|(^|[^A-Za-z0-9])_[A-Za-z]+_|\\_|@[A-Z_]+@)"))) << shown.out;
    }
}

TEST(ManPages, TavrelFilterPageListsEveryOptionTheHelpLists)
{
    const Outcome help = RunCommand({TAVREL_FILTER_PATH, "--help"});
    ASSERT_EQ(help.status, 0);
    const std::string page = RenderPage("tavrel-filter.1").out;
    const std::regex option(R"((^|\n)  (-[A-Za-z], --[a-z-]+))");
    int listed = 0;
    for (auto at = std::sregex_iterator(help.out.begin(), help.out.end(), option); at != std::sregex_iterator(); ++at, ++listed)
        EXPECT_NE(page.find((*at)[2].str()), std::string::npos) << (*at)[2].str();
    EXPECT_EQ(listed, 6);
}

TEST(ManPages, EachProgramsHelpListsExactlyTheOptionsOfItsPage)
{
    struct Program {
        const char* page;
        std::vector<std::string> command;
        std::set<std::string> options;
    };
    const Program programs[] = {
        {"tavrel-filter.1",
         {TAVREL_FILTER_PATH, "--help"},
         {"-o, --output-dir=DIR", "-n, --dry-run", "-v, --verbose", "-q, --quiet", "--keep-none", "--undo", "--list-runs", "-h, --help",
          "-V, --version", "--"}},
        {"tavrel.1", {TAVREL_PATH, "--help"}, {"-h, --help", "-V, --version", "--"}},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.page);
        const Outcome help = RunCommand(program.command, {{"QT_QPA_PLATFORM", "nowhere"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        ASSERT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(HelpOptions(help.out), program.options) << help.out;
        EXPECT_EQ(PageOptions(RenderPage(program.page).out), program.options);
    }
}
