#include "PrintableText.h"

#include <cstdio>

namespace {

// The length of the well-formed UTF-8 character at the start of text (at most left bytes), or 0.
std::size_t Utf8Length(const unsigned char* text, std::size_t left)
{
    const unsigned char lead = text[0];
    std::size_t length = 0;
    unsigned minimum = 0, code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (length > left)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((text[k] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (text[k] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// A backslash is escaped so that an escape in a name cannot be forged. On Windows it separates
// a path's names and is in none of them, so it stays as it is and paths read as Windows writes them.
#ifdef _WIN32
constexpr bool kEscapeBackslash = false;
#else
constexpr bool kEscapeBackslash = true;
#endif

void AppendEscaped(std::string& out, unsigned char byte)
{
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

}  // namespace

std::string Printable(const std::string& text)
{
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = bytes[at];
        if (byte == '\\' && kEscapeBackslash) {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendEscaped(out, byte);
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if (const std::size_t length = Utf8Length(bytes + at, text.size() - at); length == 0) {
            AppendEscaped(out, byte);  // Not UTF-8: shown as the byte it is.
        } else if (length == 2 && byte == 0xC2 && bytes[at + 1] < 0xA0) {
            // A C1 control character (U+0080 to U+009F) can act on a terminal as an escape does.
            AppendEscaped(out, bytes[at]);
            AppendEscaped(out, bytes[at + 1]);
            at += 2;
            continue;
        } else {
            out.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
    }
    return out;
}
