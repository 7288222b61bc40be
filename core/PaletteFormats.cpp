/*
 * Reads palette files of five forms into a Palette. PaletteFormatOf first picks the form from the
 * leading bytes and the length. ReadPaletteFile then fills the palette with padding and runs that
 * form's reader. The text readers walk the text with Lines and hand out three-byte slots through
 * Entries. Every failure goes through Refuse, which sets problem to a translated message giving a
 * line or byte offset and returns Malformed. A 768- or 772-byte file whose reader fails is read
 * again as ACT.
 */
#include "PaletteFormats.h"
#include "Translation.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "CString.h"

namespace {

// The UTF-8 byte order mark, which the text forms skip at their start.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// "RIFF", the 32-bit size and "PAL " take 12 bytes; the first chunk begins right after them.
constexpr std::size_t kRiffHeader = 12;

std::uint16_t ReadU16(const BYTE* at)
{
    // Little-endian: the bytes 0x00 and 0x03 give 0x0300.
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::uint32_t ReadU32(const BYTE* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimEnd(std::string_view line)
{
    // Removing '\r' with the blanks makes CR LF lines read the same as LF lines.
    while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

std::string_view SkipBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view WithoutMark(std::string_view text)
{
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    return text;
}

std::string_view FirstLine(std::string_view text)
{
    text = WithoutMark(text);
    // When there is no '\n', find gives npos and substr keeps the whole text.
    return TrimEnd(text.substr(0, text.find('\n')));
}

// line, trimmed, as RRGGBB.
bool ParseHexColour(std::string_view line, BYTE* entry)
{
    // Callers skip the leading blanks and Lines trims the trailing ones, so exactly six characters
    // must remain.
    if (line.size() != 6)
        return false;
    for (int k = 0; k < 3; ++k) {
        const int high = AfxHexDigitValue(line[2 * k]), low = AfxHexDigitValue(line[2 * k + 1]);
        if (high < 0 || low < 0)
            return false;
        // The high digit goes in the upper four bits: "FF8000" gives 255, 128 and 0.
        entry[k] = static_cast<BYTE>(high << 4 | low);
    }
    return true;
}

// A decimal number from 0 to 255 at the start of text, ended by a blank or the end of text.
bool ParseLevel(std::string_view& text, BYTE& level)
{
    unsigned value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[digits] - '0');
        // The check runs after each digit, so a long digit string is refused before value can
        // overflow: "256" fails at its third digit.
        if (value > 255)
            return false;
        ++digits;
    }
    // "12a" is refused, as is text with no digits.
    if (digits == 0 || (digits < text.size() && !IsBlank(text[digits])))
        return false;
    level = static_cast<BYTE>(value);
    // Only the digits are consumed, leaving text at the following blank.
    text.remove_prefix(digits);
    return true;
}

// Three numbers from 0 to 255 at the start of line; rest is what follows them, without the
// blanks before it.
bool ParseLevels(std::string_view line, BYTE* entry, std::string_view& rest)
{
    for (int k = 0; k < 3; ++k) {
        line = SkipBlanks(line);
        if (!ParseLevel(line, entry[k]))
            return false;
    }
    // GIMP treats rest as an ignored colour name; JASC-PAL requires it to be empty.
    rest = SkipBlanks(line);
    return true;
}

// The lines of a text form, numbered from 1, each without its line end and trailing blanks.
class Lines {
public:
    explicit Lines(std::string_view text) : m_text(WithoutMark(text)) {}

    // Empty text still yields one empty line. With "a\n" there is one line, and with "a\n\n" there
    // are two.
    bool Next(std::string_view& line)
    {
        if (m_done)
            return false;
        const std::size_t end = m_text.find('\n');
        line = TrimEnd(m_text.substr(0, end));
        if (end == std::string_view::npos)
            m_done = true;
        else
            m_text.remove_prefix(end + 1);
        // A final line end does not begin another line.
        if (!m_done && m_text.empty())
            m_done = true;
        // After a successful Next, Number is the number of the line just given.
        ++m_number;
        return true;
    }
    unsigned Number() const { return m_number; }

private:
    std::string_view m_text;
    unsigned m_number = 0;
    bool m_done = false;
};

std::string AtLine(unsigned line, const std::string& why)
{
    return AfxFormat(AfxTr("line %1: %2"), {std::to_string(line), why});
}

std::string AtOffset(std::uint64_t offset, const std::string& why)
{
    return AfxFormat(AfxTr("offset %1: %2"), {std::to_string(offset), why});
}

// Marked for translation here and translated through AfxTr where each message is built.
const char* const kNotThreeNumbers = AfxTrNoop("not three numbers from 0 to 255");

std::string TooMany()
{
    return AfxFormat(AfxTr("more than %1 colours"), {std::to_string(kPaletteEntries)});
}

// Sets entry count of palette from entry, refusing more than 256.
class Entries {
public:
    explicit Entries(Palette& palette) : m_palette(palette) {}
    bool Full() const { return m_count == kPaletteEntries; }
    // Callers must check Full before Next, as there are 256 slots. Readers copy Count into
    // palette.count themselves.
    BYTE* Next() { return m_palette.bytes + 3 * m_count++; }
    unsigned Count() const { return m_count; }

private:
    Palette& m_palette;
    unsigned m_count = 0;
};

PaletteLoadResult Refuse(std::string& problem, std::string why)
{
    // This lets each reader stop with a single return Refuse(...).
    problem = std::move(why);
    return PaletteLoadResult::Malformed;
}

PaletteLoadResult ReadGimp(std::string_view text, Palette& palette, std::string& problem)
{
    Lines lines(text);
    std::string_view line;
    lines.Next(line);  // "GIMP Palette", as PaletteFormatOf found.
    Entries entries(palette);
    while (lines.Next(line)) {
        const std::string_view content = SkipBlanks(line);
        if (content.empty() || content.front() == '#')
            continue;
        // These headers are skipped only before the first colour; after one, they fail as colour
        // lines.
        if (entries.Count() == 0 && (content.starts_with("Name:") || content.starts_with("Columns:")))
            continue;
        // Checking before parsing means the 257th colour line is reported by its own line number.
        if (entries.Full())
            return Refuse(problem, AtLine(lines.Number(), TooMany()));
        std::string_view name;
        if (!ParseLevels(content, entries.Next(), name))
            return Refuse(problem, AtLine(lines.Number(), AfxTr(kNotThreeNumbers)));
    }
    // GIMP has no count line, so a file with only headers and comments is refused here.
    if (entries.Count() == 0)
        return Refuse(problem, AfxTr("no colours"));
    palette.count = static_cast<std::uint16_t>(entries.Count());
    return PaletteLoadResult::Loaded;
}

PaletteLoadResult ReadJasc(std::string_view text, Palette& palette, std::string& problem)
{
    Lines lines(text);
    std::string_view line;
    lines.Next(line);  // "JASC-PAL".
    // The version line must be exactly "0100" after the trailing blanks are trimmed; leading
    // blanks are refused.
    if (!lines.Next(line) || line != "0100")
        return Refuse(problem, AtLine(2, AfxTr("not the version 0100")));
    std::string_view countText;
    unsigned count = 0;
    if (lines.Next(countText)) {
        countText = SkipBlanks(countText);
        for (const char c : countText) {
            // The check comes before each multiply: "300" gives 300 and is refused below, while
            // "3000" is zeroed at its fourth digit. An empty line or any non-digit also leaves 0.
            if (c < '0' || c > '9' || count > static_cast<unsigned>(kPaletteEntries)) {
                count = 0;
                break;
            }
            count = count * 10 + static_cast<unsigned>(c - '0');
        }
    }
    if (count < 1 || count > static_cast<unsigned>(kPaletteEntries))
        return Refuse(problem, AtLine(3, AfxTr("not a count from 1 to 256")));
    const std::string counted = std::to_string(count);
    Entries entries(palette);
    while (entries.Count() < count) {
        if (!lines.Next(line))
            return Refuse(problem, AtLine(3, AfxFormat(count == 1 ? AfxTr("says %1 colour, but the file has %2") : AfxTr("says %1 colours, but the file has %2"),
                                                          {counted, std::to_string(entries.Count())})));
        std::string_view after;
        // A colour line may have leading blanks but nothing after its three numbers.
        if (!ParseLevels(line, entries.Next(), after) || !after.empty())
            return Refuse(problem, AtLine(lines.Number(), AfxTr(kNotThreeNumbers)));
    }
    // Only blank lines may follow the counted colours.
    while (lines.Next(line))
        if (!SkipBlanks(line).empty())
            return Refuse(problem, AtLine(3, AfxFormat(count == 1 ? AfxTr("says %1 colour, but the file has more") : AfxTr("says %1 colours, but the file has more"),
                                                          {counted})));
    palette.count = static_cast<std::uint16_t>(count);
    return PaletteLoadResult::Loaded;
}

PaletteLoadResult ReadHex(std::string_view text, Palette& palette, std::string& problem)
{
    Lines lines(text);
    std::string_view line;
    Entries entries(palette);
    while (lines.Next(line)) {
        const std::string_view content = SkipBlanks(line);
        if (content.empty())
            continue;
        if (entries.Full())
            return Refuse(problem, AtLine(lines.Number(), TooMany()));
        if (!ParseHexColour(content, entries.Next()))
            return Refuse(problem, AtLine(lines.Number(), AfxTr("not six hex digits")));
    }
    // PaletteFormatOf picks HEX only when the first line is six hex digits, so through
    // ReadPaletteFile the count here is at least 1.
    palette.count = static_cast<std::uint16_t>(entries.Count());
    return PaletteLoadResult::Loaded;
}

PaletteLoadResult ReadRiff(const BYTE* data, std::size_t length, Palette& palette, std::string& problem)
{
    // The sum is taken in 64 bits so that a size of 0xFFFFFFFF cannot wrap. PaletteFormatOf
    // guaranteed at least 12 bytes.
    const std::uint64_t riffEnd = 8 + std::uint64_t{ReadU32(data + 4)};
    if (riffEnd > length)
        return Refuse(problem, AtOffset(4, AfxFormat(AfxTr("a RIFF size of %1 bytes runs past the file's end"), {std::to_string(riffEnd - 8)})));
    // Names which limit a chunk overran in the message below.
    const char* const end = riffEnd == length ? AfxTr("the file's end") : AfxTr("the RIFF size's end");
    std::uint64_t at = kRiffHeader;
    // The loop goes on while a chunk's eight-byte name and size still fit.
    while (at + 8 <= riffEnd) {
        const std::uint64_t size = ReadU32(data + at + 4);
        const std::uint64_t body = at + 8;
        if (body + size > riffEnd)
            return Refuse(problem, AtOffset(at, AfxFormat(AfxTr("a chunk of %1 bytes runs past %2"), {std::to_string(size), end})));
        if (std::memcmp(data + at, "data", 4) != 0) {
            // Odd-sized chunks carry one pad byte: a size of 5 moves at to body + 6.
            at = body + size + (size & 1);
            continue;
        }
        if (size < 4)
            return Refuse(problem, AtOffset(body, AfxFormat(AfxTr("a \"data\" chunk of %1 bytes, too short for a version and a count"), {std::to_string(size)})));
        if (const std::uint16_t version = ReadU16(data + body); version != 0x0300) {
            char text[8];
            std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(version));
            return Refuse(problem, AtOffset(body, AfxFormat(AfxTr("version %1, not 0x0300"), {text})));
        }
        const unsigned count = ReadU16(data + body + 2);
        if (count < 1 || count > static_cast<unsigned>(kPaletteEntries))
            return Refuse(problem, AtOffset(body + 2, AfxFormat(AfxTr("a count of %1, not from 1 to 256"), {std::to_string(count)})));
        // Each entry is four bytes: a count of 2 needs a chunk size of at least 12.
        if (4 + 4 * std::uint64_t{count} > size)
            return Refuse(problem, AtOffset(body + 2, AfxFormat(AfxTr("%1 colours of 4 bytes run past the \"data\" chunk's end"), {std::to_string(count)})));
        for (unsigned k = 0; k < count; ++k)
            std::memcpy(palette.bytes + 3 * k, data + body + 4 + 4 * k, 3);
        palette.count = static_cast<std::uint16_t>(count);
        return PaletteLoadResult::Loaded;
    }
    return Refuse(problem, AfxTr("no \"data\" chunk"));
}

void ReadAct(const BYTE* data, std::size_t length, Palette& palette)
{
    // Callers pass only 768 or 772 bytes, so the whole table is copied first.
    std::memcpy(palette.bytes, data, kPaletteFileSize);
    if (length == kPaletteFileSize)
        return;
    palette.format = PaletteFormat::ActWithCount;
    // Big-endian, unlike RIFF. An out-of-range count leaves palette.count as it was.
    const unsigned count = static_cast<unsigned>(data[768] << 8 | data[769]);
    const unsigned transparent = static_cast<unsigned>(data[770] << 8 | data[771]);
    if (count >= 1 && count <= static_cast<unsigned>(kPaletteEntries)) {
        palette.count = static_cast<std::uint16_t>(count);
        // Entries past the count are reset to padding so the filter cannot match them.
        std::memset(palette.bytes + 3 * count, kPalettePadding, kPaletteFileSize - 3 * count);
    }
    // A transparent value at or past the count, such as 0xFFFF, leaves palette.transparent
    // unchanged.
    if (transparent < palette.count)
        palette.transparent = static_cast<std::uint16_t>(transparent);
}

}  // namespace

// Text markers are tested before the ACT lengths, so a 768-byte file that begins with "GIMP
// Palette" is tried as GIMP first.
std::optional<PaletteFormat> PaletteFormatOf(const BYTE* head, std::size_t headLength, std::uint64_t length)
{
    const std::string_view text(reinterpret_cast<const char*>(head), headLength);
    // substr(8, 4) is in range because the size was checked first.
    if (text.size() >= kRiffHeader && text.starts_with("RIFF") && text.substr(8, 4) == "PAL ")
        return PaletteFormat::RiffPal;
    const std::string_view first = FirstLine(text);
    if (first == "GIMP Palette")
        return PaletteFormat::Gimp;
    if (first == "JASC-PAL")
        return PaletteFormat::JascPal;
    BYTE entry[3];
    if (ParseHexColour(SkipBlanks(first), entry))
        return PaletteFormat::Hex;
    if (length == kPaletteFileSize)
        return PaletteFormat::Act;
    if (length == kPaletteFileSize + 4)
        return PaletteFormat::ActWithCount;
    return std::nullopt;
}

PaletteLoadResult ReadPaletteFile(const BYTE* data, std::size_t length, Palette& palette, std::string& problem)
{
    problem.clear();
    const std::optional<PaletteFormat> format = PaletteFormatOf(data, length, length);
    if (!format)
        return PaletteLoadResult::WrongSize;
    // The size limit is checked only once a form is recognised; anything unrecognised is
    // WrongSize.
    if (length > kPaletteFileLimit)
        return Refuse(problem, AfxFormat(AfxTr("%1 bytes, more than the 1 MiB a palette file may have"), {std::to_string(length)}));
    palette = Palette{};
    // Padding fills all 256 entries, so any entry a reader leaves alone stays unmatched.
    std::memset(palette.bytes, kPalettePadding, sizeof palette.bytes);
    palette.format = *format;
    const std::string_view text(reinterpret_cast<const char*>(data), length);
    PaletteLoadResult result = PaletteLoadResult::Loaded;
    switch (*format) {
    case PaletteFormat::Act:
    case PaletteFormat::ActWithCount:
        ReadAct(data, length, palette);
        // ACT reading cannot fail, so it returns at once.
        return PaletteLoadResult::Loaded;
    case PaletteFormat::Gimp:
        result = ReadGimp(text, palette, problem);
        break;
    case PaletteFormat::JascPal:
        result = ReadJasc(text, palette, problem);
        break;
    case PaletteFormat::Hex:
        result = ReadHex(text, palette, problem);
        break;
    case PaletteFormat::RiffPal:
        result = ReadRiff(data, length, palette, problem);
        break;
    }
    // Every 768-byte file has always been an ACT table; one that only looks like another
    // form at its start stays one.
    if (result != PaletteLoadResult::Loaded && (length == kPaletteFileSize || length == kPaletteFileSize + 4)) {
        // Resetting discards whatever the failed reader wrote, and ReadAct then copies all 768
        // bytes over it.
        palette = Palette{};
        problem.clear();
        ReadAct(data, length, palette);
        return PaletteLoadResult::Loaded;
    }
    return result;
}
