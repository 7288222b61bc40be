// Installs this build into a folder of its own, then completes command lines as bash and fish do
// and validates the AppStream metainfo as software centres read it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunCommand.h"
#include "TestFiles.h"

namespace {

const char kMetainfo[] = "share/metainfo/io.tavrel.tavrel.metainfo.xml";

// Loads a program's completion the way bash-completion does, from the install's share folder,
// completes the last of the words and prints what it offers, one a line. An "=" is a word of
// its own, as bash splits "--option=value", and stands in the line with no space around it.
const char kBashCompletion[] = R"(
source /usr/share/bash-completion/bash_completion
__load_completion "$1" || { echo "no completion for $1" >&2; exit 3; }
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE= last=
for word in "$@"; do
    if [[ -z $COMP_LINE || $word == = || $last == = ]]; then COMP_LINE+=$word; else COMP_LINE+=" $word"; fi
    last=$word
done
COMP_POINT=${#COMP_LINE}
registered=$(complete -p "$1") || exit 4
function=${registered#*-F }
function=${function%% *}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}"
)";

std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

// Every first group of a pattern's matches in a text.
std::set<std::string> Matches(const std::string& text, const std::string& pattern)
{
    std::set<std::string> found;
    const std::regex expression(pattern);
    for (auto at = std::sregex_iterator(text.begin(), text.end(), expression); at != std::sregex_iterator(); ++at)
        found.insert((*at)[1].str());
    return found;
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_prefix = new TempDir;
        const Outcome installed = RunCommand({"cmake", "--install", TAVREL_BUILD_DIR, "--prefix", s_prefix->str()});
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    }
    static void TearDownTestSuite()
    {
        delete s_prefix;
        s_prefix = nullptr;
    }

    static TempDir* s_prefix;
};

TempDir* Installed::s_prefix = nullptr;

}  // namespace

TEST_F(Installed, BashCompletesTheOptionsThenThePaletteThenTheImages)
{
    ASSERT_TRUE(std::filesystem::is_regular_file("/usr/share/bash-completion/bash_completion")) << "bash-completion is missing";
    TempDir work;
    for (const char* name : {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "a.bmp", "B.BMP", "-dash.bmp", "notes.txt", "a.bmp.txt"})
        WriteBytes(work.path(name), Bytes{});
    std::filesystem::create_directory(work.path("photos"));

    const std::set<std::string> filterOptions = {"-o", "--output-dir=", "-n", "--dry-run", "-v", "--verbose", "-q",
                                                 "--quiet", "-h", "--help", "-V", "--version", "--"};
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> offered;
    };
    const Case cases[] = {
        {{"tavrel-filter", "-"}, filterOptions},
        {{"tavrel-filter", "--v"}, {"--verbose", "--version"}},
        {{"tavrel-filter", "p.act", "-"}, filterOptions},
        // The palette comes first, options or not before it; folders lead on to files.
        {{"tavrel-filter", ""}, {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "photos"}},
        {{"tavrel-filter", "-nq", ""}, {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "photos"}},
        {{"tavrel-filter", "--", ""}, {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "photos"}},
        // The output folder is a folder, and no operand: the palette still comes after it.
        {{"tavrel-filter", "-o", ""}, {"photos"}},
        {{"tavrel-filter", "--output-dir", "="}, {"photos"}},
        {{"tavrel-filter", "--out"}, {"--output-dir="}},
        {{"tavrel-filter", "-o", "photos", ""}, {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "photos"}},
        {{"tavrel-filter", "--output-dir", "=", "photos", "p.act", ""}, {"a.bmp", "B.BMP", "-dash.bmp", "photos"}},
        // Then the images, as many as there are.
        {{"tavrel-filter", "p.act", ""}, {"a.bmp", "B.BMP", "-dash.bmp", "photos"}},
        {{"tavrel-filter", "-v", "p.act", "a.bmp", ""}, {"a.bmp", "B.BMP", "-dash.bmp", "photos"}},
        {{"tavrel-filter", "p.act", "a"}, {"a.bmp"}},
        // After "--" a name that starts with a dash is a file, not an option.
        {{"tavrel-filter", "--", "p.act", "-"}, {"-dash.bmp"}},
        {{"tavrel", "-"}, {"-h", "--help", "-V", "--version", "--"}},
        {{"tavrel", ""}, {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "a.bmp", "B.BMP", "-dash.bmp", "photos"}},
        {{"tavrel", "a.bmp", "Q"}, {"Q.ACT"}},
        {{"tavrel", "--", "-"}, {"-dash.bmp"}},
    };
    for (const Case& test : cases) {
        std::string line;
        for (const std::string& word : test.words)
            line += "'" + word + "' ";
        SCOPED_TRACE(line);
        // The script goes to the work folder first, where the names are completed.
        std::vector<std::string> command = {"bash", "-c", "cd \"$0\" && " + std::string(kBashCompletion), work.str()};
        command.insert(command.end(), test.words.begin(), test.words.end());
        const Outcome offered = RunCommand(command, {{"XDG_DATA_DIRS", s_prefix->path("share")}, {"BASH_COMPLETION_USER_DIR", work.path("none")}});
        EXPECT_EQ(offered.status, 0) << offered.err;
        EXPECT_EQ(Lines(offered.out), test.offered) << offered.out;
    }
}

TEST_F(Installed, FishCompletesTheOptionsThenThePaletteThenTheImages)
{
    TempDir work;
    for (const char* name : {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "a.bmp", "B.BMP", "notes.txt"})
        WriteBytes(work.path(name), Bytes{});
    std::filesystem::create_directory(work.path("photos"));
    struct Case {
        const char* line;
        std::set<std::string> offered;
    };
    const Case cases[] = {
        {"tavrel-filter --", {"--output-dir", "--dry-run", "--verbose", "--quiet", "--help", "--version"}},
        {"tavrel-filter -o ", {"photos/"}},
        {"tavrel-filter -o photos ", {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "photos/"}},
        {"tavrel-filter -o photos p.act ", {"a.bmp", "B.BMP", "photos/"}},
        {"tavrel-filter ", {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "photos/"}},
        {"tavrel-filter -n ", {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "photos/"}},
        {"tavrel-filter p.act ", {"a.bmp", "B.BMP", "photos/"}},
        {"tavrel-filter p.act a.bmp ", {"a.bmp", "B.BMP", "photos/"}},
        {"tavrel --", {"--help", "--version"}},
        {"tavrel ", {"p.act", "Q.ACT", "w.gpl", "x.PAL", "y.hex", "a.bmp", "B.BMP", "photos/"}},
    };
    // fish finds a completion where the data folders say, for a program on the PATH.
    TempDir home;
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"XDG_DATA_DIRS", s_prefix->path("share")},
        {"HOME", home.str()},
        {"PATH", s_prefix->path("bin") + ":/usr/bin:/bin"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        const Outcome offered = RunCommand({"fish", "-c", "cd $argv[1]; and complete -C $argv[2] | cut -f1", work.str(), test.line},
                                           environment);
        EXPECT_EQ(offered.status, 0) << offered.err;
        EXPECT_EQ(Lines(offered.out), test.offered) << offered.out;
    }
}

TEST_F(Installed, TheAppStreamMetainfoValidatesAndNamesWhatTheInstallHolds)
{
    const std::string metainfo = s_prefix->path(kMetainfo);
    ASSERT_TRUE(std::filesystem::is_regular_file(metainfo)) << metainfo;
    const Outcome validated = RunCommand({"appstreamcli", "validate", "--no-net", "--pedantic", "--no-color", metainfo});
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
    EXPECT_NE(validated.out.find("Validation was successful"), std::string::npos) << validated.out;
    // Pedantic notes are passed too, so anything printed besides the verdict is a finding.
    EXPECT_EQ(validated.out.find(": "), std::string::npos) << validated.out;

    const std::string text = ReadText(metainfo);
    const std::set<std::string> launchables = Matches(text, R"(<launchable type="desktop-id">([^<]+)</launchable>)");
    ASSERT_EQ(launchables.size(), 1u) << text;
    const std::string entry = ReadText(s_prefix->path("share/applications/" + *launchables.begin()));
    std::set<std::string> entryTypes;
    std::smatch mimeLine;
    ASSERT_TRUE(std::regex_search(entry, mimeLine, std::regex("\nMimeType=([^\n]*)\n"))) << entry;
    std::istringstream types(mimeLine[1].str());
    for (std::string type; std::getline(types, type, ';');)
        entryTypes.insert(type);
    EXPECT_EQ(Matches(text, "<mediatype>([^<]+)</mediatype>"), entryTypes);

    std::set<std::string> programs;
    for (const auto& file : std::filesystem::directory_iterator(s_prefix->path("bin")))
        programs.insert(file.path().filename().string());
    EXPECT_EQ(Matches(text, "<binary>([^<]+)</binary>"), programs);

    const std::set<std::string> pictures = Matches(text, R"(<image type="source">[^<]*/([^/<]+)</image>)");
    EXPECT_EQ(pictures.size(), 4u) << text;
    for (const std::string& picture : pictures)
        EXPECT_TRUE(std::filesystem::is_regular_file(TAVREL_SOURCE_DIR "/docs/" + picture)) << picture;
    EXPECT_EQ(Matches(text, R"re(<release version="([^"]+)")re"), std::set<std::string>{TAVREL_VERSION});
    EXPECT_NE(text.find(R"(<content_rating type="oars-1.1"/>)"), std::string::npos);
}
