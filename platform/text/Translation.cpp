/*
 * Picks the program's message catalogue once per process and answers translations from it. The
 * system's language names are widened into variants, most specific first. LoadCatalogue then tries
 * each variant in every locale folder and keeps the first file that parses, or stops with no
 * catalogue once an English variant comes first. TheCatalogue holds that result in a static, and
 * AfxTr looks English texts up in it, falling back to the English text itself. AfxFormat fills
 * numbered places in whichever text results.
 */
#include "Translation.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "LanguageSteps.h"

namespace {

// The catalogue marker as read in this machine's order and byte-reversed, telling whether the
// file's words must be swapped.
constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kSwappedMagic = 0xde120495;
// Far more than any catalogue of this program holds: a larger count is a broken file.
constexpr std::uint32_t kMostMessages = 100000;

// The language whose file was loaded, and its English-to-translation map. Both stay empty when
// English is used.
struct Catalogue {
    std::string language;
    std::unordered_map<std::string, std::string> texts;
};

// Reads four bytes at the given offset as one word. For bytes 01 02 03 04, the unswapped order
// gives 0x04030201 and the swapped order gives 0x01020304. The caller must ensure four bytes exist
// there.
std::uint32_t Word(const std::string& bytes, std::size_t at, bool swapped)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return swapped ? (byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)) : (byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0));
}

// Takes the whole file as raw bytes. It fails when the file cannot be opened or a read error
// occurs.
bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// "de_DE.UTF-8@euro" gives "de_DE@euro", "de_DE", "de@euro", "de", as gettext tries them.
std::vector<std::string> Variants(const std::string& name)
{
    // The modifier is cut off before the dot is searched for, so the codeset is dropped even when
    // it lies between the territory and the modifier. A plain "fr" gives only "fr".
    std::string language = name, territory, modifier;
    if (const std::size_t at = language.find('@'); at != std::string::npos) {
        modifier = language.substr(at);
        language.erase(at);
    }
    if (const std::size_t dot = language.find('.'); dot != std::string::npos)
        language.erase(dot);
    if (const std::size_t underscore = language.find('_'); underscore != std::string::npos) {
        territory = language.substr(underscore);
        language.erase(underscore);
    }
    std::vector<std::string> variants;
    if (!territory.empty() && !modifier.empty())
        variants.push_back(language + territory + modifier);
    if (!territory.empty())
        variants.push_back(language + territory);
    if (!modifier.empty())
        variants.push_back(language + modifier);
    variants.push_back(language);
    return variants;
}

// Languages are tried in the order wanted, and for each one the folders in their order. The first
// file that reads and parses ends the search.
Catalogue LoadCatalogue()
{
    Catalogue catalogue;
    const std::vector<std::string> folders = AfxLocaleFolders();
    for (const std::string& language : AfxWantedLanguages()) {
        // English is the source: asked for first, no catalogue is wanted.
        if (language == "en" || language.rfind("en_", 0) == 0 || language.rfind("en@", 0) == 0)
            return catalogue;
        for (const std::string& folder : folders) {
            std::string bytes;
            std::vector<AfxMessagePair> pairs;
            // A missing or malformed file only moves the search on to the next folder.
            if (!ReadFile(folder + "/" + language + "/LC_MESSAGES/tavrel.mo", bytes) || !AfxReadCatalogue(bytes, pairs))
                continue;
            catalogue.language = language;
            for (AfxMessagePair& pair : pairs)
                // The header (the empty text) and untranslated entries say nothing of a text.
                if (!pair.english.empty() && !pair.translated.empty())
                    catalogue.texts.emplace(std::move(pair.english), std::move(pair.translated));
            return catalogue;
        }
    }
    return catalogue;
}

const Catalogue& TheCatalogue()
{
    // Read once, before any thread but the first asks; a static's set-up is thread-safe.
    static const Catalogue catalogue = LoadCatalogue();
    return catalogue;
}

}  // namespace

// The header is at least 28 bytes. The word at 8 is the message count, and the words at 12 and 16
// are the offsets of the original and translated tables. Each table entry is 8 bytes, a length and
// then an offset.
bool AfxReadCatalogue(const std::string& bytes, std::vector<AfxMessagePair>& pairs)
{
    pairs.clear();
    if (bytes.size() < 28)
        return false;
    const std::uint32_t magic = Word(bytes, 0, false);
    if (magic != kMagic && magic != kSwappedMagic)
        return false;
    const bool swapped = magic == kSwappedMagic;
    const std::uint32_t count = Word(bytes, 8, swapped);
    const std::uint64_t originals = Word(bytes, 12, swapped), translations = Word(bytes, 16, swapped);
    // The sums are done in 64 bits, so large offsets cannot wrap. For example, a count of 3 with
    // originals at 28 needs 52 bytes.
    if (count > kMostMessages || originals + 8ull * count > bytes.size() || translations + 8ull * count > bytes.size())
        return false;
    const auto text = [&](std::uint64_t entry, std::string& out) {
        const std::uint64_t length = Word(bytes, entry, swapped), offset = Word(bytes, entry + 4, swapped);
        // A string must lie wholly inside the file; otherwise the whole catalogue is rejected.
        if (offset + length > bytes.size())
            return false;
        out.assign(bytes, offset, length);
        return true;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        AfxMessagePair pair;
        if (!text(originals + 8ull * i, pair.english) || !text(translations + 8ull * i, pair.translated)) {
            // Pairs read before a bad entry are dropped, so a false result always leaves the
            // vector empty.
            pairs.clear();
            return false;
        }
        pairs.push_back(std::move(pair));
    }
    return true;
}

std::vector<std::string> AfxWantedLanguages()
{
    std::vector<std::string> wanted;
    for (const std::string& name : AfxSystemLanguages())
        for (std::string& variant : Variants(name))
            wanted.push_back(std::move(variant));
    return wanted;
}

std::string AfxCatalogueLanguage()
{
    return TheCatalogue().language;
}

// With "%2 of %1" and {"3", "5"} the result is "5 of 3". "%0", a place beyond the arguments, and a
// lone trailing "%" are copied as they stand, and "%%1" gives "%1".
std::string AfxFormat(const char* text, std::initializer_list<std::string> arguments)
{
    std::string out;
    for (const char* at = text; *at; ++at) {
        if (at[0] == '%' && at[1] == '%') {
            out += '%';
            ++at;
        } else if (at[0] == '%' && at[1] >= '1' && at[1] <= '9' && static_cast<std::size_t>(at[1] - '1') < arguments.size()) {
            out += *(arguments.begin() + (at[1] - '1'));
            ++at;
        } else {
            out += *at;
        }
    }
    return out;
}

const char* AfxTr(const char* english)
{
    // Null and empty texts come back unchanged, without loading the catalogue.
    if (!english || !*english)
        return english;
    const Catalogue& catalogue = TheCatalogue();
    if (catalogue.texts.empty())
        return english;
    const auto found = catalogue.texts.find(english);
    // The returned pointer is into the static catalogue, so it stays valid for the life of the
    // process.
    return found == catalogue.texts.end() ? english : found->second.c_str();
}
