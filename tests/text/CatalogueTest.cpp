// The catalogues and how the language is chosen: each shipped catalogue translates every text
// of the template with the same placeholders; a broken catalogue file is refused whole; the
// desktop's variables choose the language as gettext reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ScopedVariable.h"
#include "Translation.h"

namespace {

// Reads the file whole, in binary; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A .po string's escapes as the bytes they stand for.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

// Every text of the template, as the program holds it.
std::vector<std::string> TemplateTexts()
{
    std::vector<std::string> texts;
    std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/po/tavrel.pot");
    std::string line, current;
    bool inId = false;
    // Only a non-empty msgid is kept, which drops the header's empty msgid.
    const auto end = [&] {
        if (inId && !current.empty())
            texts.push_back(Unescape(current));
        inId = false;
        current.clear();
    };
    while (std::getline(in, line)) {
        if (line.rfind("msgid ", 0) == 0) {
            end();
            inId = true;
            // This takes the quoted part without its quotes: msgid "Open" is 12 characters long,
            // and substr(7, 4) gives Open. Lines that start with a quote continue the text, and
            // any other line ends it.
            current = line.substr(7, line.size() - 8);
        } else if (inId && !line.empty() && line[0] == '"') {
            current += line.substr(1, line.size() - 2);
        } else {
            end();
        }
    }
    // A text on the file's last lines is ended here, since no line after it would end it.
    end();
    return texts;
}

// The placeholders of a text, in order: printf's conversions (whose order a translation must
// keep) and %1 to %9, sorted (which it may reorder).
std::string Placeholders(const std::string& text)
{
    // For "%zu of %1 and %2" this gives "%zu | %1 %2", and for "%2 — %1" it gives "| %1 %2", so
    // reordered numbers still match. A %% counts as a conversion.
    static const std::regex printfConversion(R"(%(%|z?[dus]))"), numbered(R"(%[1-9])");
    std::string conversions;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), printfConversion); it != std::sregex_iterator(); ++it)
        conversions += it->str() + " ";
    std::vector<std::string> numbers;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), numbered); it != std::sregex_iterator(); ++it)
        numbers.push_back(it->str());
    std::sort(numbers.begin(), numbers.end());
    std::string out = conversions + "|";
    for (const std::string& number : numbers)
        out += " " + number;
    return out;
}

std::map<std::string, std::string> Catalogue(const std::string& language)
{
    // A missing file reads as empty bytes, which the EXPECT reports as no catalogue, so every text
    // then fails as not translated.
    const std::string bytes = ReadAll(std::string(TAVREL_BINARY_DIR) + "/share/locale/" + language + "/LC_MESSAGES/tavrel.mo");
    std::vector<AfxMessagePair> pairs;
    EXPECT_TRUE(AfxReadCatalogue(bytes, pairs)) << language << ": no catalogue";
    std::map<std::string, std::string> texts;
    for (const AfxMessagePair& pair : pairs)
        texts[pair.english] = pair.translated;
    return texts;
}

class Shipped : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(Shipped, TranslatesEveryTextWithTheSamePlaceholders)
{
    const std::vector<std::string> texts = TemplateTexts();
    // Without this floor, a template that failed to open would give no texts and the test would
    // pass on nothing.
    ASSERT_GT(texts.size(), 100u) << "the template was not read";
    const std::map<std::string, std::string> catalogue = Catalogue(GetParam());
    std::size_t translated = 0;
    for (const std::string& english : texts) {
        const auto found = catalogue.find(english);
        if (found == catalogue.end() || found->second.empty()) {
            ADD_FAILURE() << GetParam() << ": not translated: " << english;
            continue;
        }
        ++translated;
        EXPECT_EQ(Placeholders(found->second), Placeholders(english)) << GetParam() << ": " << english << " -> " << found->second;
        // A translation must end in a newline exactly when its English does. Neither text can be
        // empty here, so back() is defined.
        EXPECT_EQ(found->second.back() == '\n', english.back() == '\n') << GetParam() << ": " << english;
    }
    EXPECT_EQ(translated, texts.size());
    // The header, and nothing the template no longer has.
    EXPECT_EQ(catalogue.size(), texts.size() + 1) << GetParam() << " holds texts the program no longer has";
}

INSTANTIATE_TEST_SUITE_P(Languages, Shipped, testing::Values("de", "fr"));

TEST(Catalogue, ABrokenFileIsRefusedWhole)
{
    const std::string good = ReadAll(std::string(TAVREL_BINARY_DIR) + "/share/locale/de/LC_MESSAGES/tavrel.mo");
    std::vector<AfxMessagePair> pairs;
    ASSERT_TRUE(AfxReadCatalogue(good, pairs));
    ASSERT_GT(pairs.size(), 100u);
    const auto count = pairs.size();

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string wrongMagic = good;
    wrongMagic[0] = 'X';
    std::string countPastEnd = good;
    // The count of texts is the little-endian word at offset 8, read the same way as the offset at
    // 12 below. Raising its three low bytes to 0x7F makes it millions, so the table it implies
    // runs past the file.
    countPastEnd[8] = countPastEnd[9] = countPastEnd[10] = '\x7F';
    std::string textPastEnd = good;
    // The first original's offset, far past the file's end.
    const std::size_t originals = static_cast<unsigned char>(good[12]) | static_cast<unsigned char>(good[13]) << 8;
    textPastEnd[originals + 4] = textPastEnd[originals + 5] = textPastEnd[originals + 6] = '\x7F';
    const Case cases[] = {
        {"empty", ""},
        {"shorter than its header", good.substr(0, 20)},
        {"no catalogue's magic", wrongMagic},
        {"a count of texts past its end", countPastEnd},
        {"a text past its end", textPastEnd},
        {"cut short", good.substr(0, good.size() / 2)},
    };
    for (const Case& c : cases) {
        // Stale pairs put in before each read show that a refused file leaves none behind: no old
        // pairs and no part of the broken one.
        pairs.assign(3, AfxMessagePair{"a", "b"});
        EXPECT_FALSE(AfxReadCatalogue(c.bytes, pairs)) << c.what;
        EXPECT_TRUE(pairs.empty()) << c.what << ": some texts were taken from a broken catalogue";
    }
    // Reading the good file again into the same vector gives back the first count.
    EXPECT_TRUE(AfxReadCatalogue(good, pairs));
    EXPECT_EQ(pairs.size(), count);
}

#ifndef _WIN32
// The languages asked for, from the variables gettext reads: LANGUAGE first, but only where the
// messages locale is not C; then LC_ALL, LC_MESSAGES, LANG, the first that is set.
TEST(Catalogue, TheDesktopsVariablesChooseTheLanguage)
{
    struct Case {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        std::vector<std::string> wanted;
    };
    // LANG of C or POSIX makes LANGUAGE ignored, and LC_ALL of C outranks LC_MESSAGES. A codeset
    // is dropped and a modifier kept, so sr_RS.UTF-8@latin gives four names, from most to least
    // specific. A name with a territory is followed by its bare language, so pt_BR is followed by
    // pt. A LANGUAGE of only colons names nothing and falls back to LANG.
    const Case cases[] = {
        {"", "", "", "", {}},
        {"", "", "", "C.UTF-8", {}},
        {"de", "", "", "C", {}},
        {"de:fr", "", "", "POSIX", {}},
        {"", "", "", "de_DE.UTF-8", {"de_DE", "de"}},
        {"", "", "fr_CA.UTF-8", "de_DE.UTF-8", {"fr_CA", "fr"}},
        {"", "fr_FR", "de_DE", "de_DE", {"fr_FR", "fr"}},
        {"", "C", "de_DE", "de_DE", {}},
        {"fr:de", "", "", "en_GB.UTF-8", {"fr", "de"}},
        {"pt_BR:de", "es_ES.UTF-8", "", "", {"pt_BR", "pt", "de"}},
        {"", "", "", "sr_RS.UTF-8@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
        {"::", "", "", "de_DE", {"de_DE", "de"}},
    };
    for (const Case& c : cases) {
        const ScopedVariable language("LANGUAGE", c.language), all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages),
            lang("LANG", c.lang);
        EXPECT_EQ(AfxWantedLanguages(), c.wanted) << "LANGUAGE=" << c.language << " LC_ALL=" << c.all << " LC_MESSAGES=" << c.messages
                                                  << " LANG=" << c.lang;
    }
}
#endif

TEST(Catalogue, FormatPutsEachArgumentWhereTheTextSays)
{
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
        const char* expected;
    };
    // %1% keeps a lone percent sign, %% becomes one, and a number with no argument stays as
    // written. An inserted argument is not scanned again, so "%2" given as %1 stays literal.
    const Case cases[] = {
        {"%1: %2", {"a.bmp", "read-only"}, "a.bmp: read-only"},
        {"%2 — %1", {"first", "second"}, "second — first"},
        {"%1% of its pixels", {"45"}, "45% of its pixels"},
        {"100%% sure, %1", {"yes"}, "100% sure, yes"},
        {"%1 and %1", {"x"}, "x and x"},
        {"%3 stays", {"a", "b"}, "%3 stays"},
        {"an argument %1 with %2 in it", {"%2", "z"}, "an argument %2 with z in it"},
        {"ends in %", {}, "ends in %"},
    };
    for (const Case& c : cases) {
        std::string arguments[3];
        std::copy(c.arguments.begin(), c.arguments.end(), arguments);
        // Each case passes exactly as many arguments as it lists, so "%3 stays" shows that a
        // number past the last argument is left alone.
        const std::string out = c.arguments.size() == 0   ? AfxFormat(c.text, {})
                                : c.arguments.size() == 1 ? AfxFormat(c.text, {arguments[0]})
                                                          : AfxFormat(c.text, {arguments[0], arguments[1]});
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// With English asked for, or nothing, every text is the English one, the same bytes.
TEST(Catalogue, EnglishIsTheSourceItself)
{
    // No catalogue is loaded because the tests' main sets LC_ALL to C.UTF-8 unless a language is
    // asked for.
    EXPECT_EQ(AfxCatalogueLanguage(), "");
    for (const std::string& english : TemplateTexts())
        EXPECT_STREQ(AfxTr(english.c_str()), english.c_str());
    const char* text = "Select Files.";
    // This compares the pointers, not the bytes: the English text comes back as the very pointer
    // given, not a copy.
    EXPECT_EQ(AfxTr(text), text) << "not the very text given";
}
