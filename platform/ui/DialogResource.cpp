/*
 * Builds the words of an extended in-memory dialog template. CWords collects 16-bit words, writing
 * DWORDs low half first, strings as NUL-terminated UTF-16 and ordinals as 0xFFFF followed by the
 * value. AfxBuildDialogResource writes the header, then the font block when asked for, then each
 * item from a DWORD boundary. On the way it passes the caption and every control text through
 * AfxTr. AfxUtf16FromUtf8 converts every string.
 */
#include "DialogResource.h"
#include "Translation.h"

namespace {

// The weight and character set the resource compiler writes for a FONT line that gives none.
constexpr std::uint16_t kNormalWeight = 400;
constexpr std::uint8_t kDefaultCharset = 1;

class CWords {
public:
    void Word(std::uint16_t value) { m_words.push_back(value); }
    void Dword(std::uint32_t value)
    {
        // Low word first matches the little-endian DWORD layout; 0x12345678 becomes 0x5678, then
        // 0x1234.
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    void Short(short value) { Word(static_cast<std::uint16_t>(value)); }
    // A NUL-terminated UTF-16 string; null is the empty one.
    void Text(const char* text)
    {
        for (const char16_t unit : AfxUtf16FromUtf8(text ? text : ""))
            Word(static_cast<std::uint16_t>(unit));
        Word(0);
    }
    void Ordinal(std::uint16_t value)
    {
        Word(0xFFFF);
        Word(value);
    }
    void AlignToDword()
    {
        // Counts words from the start of the block, so an even count is a DWORD boundary: seven
        // words get one zero word, six get none.
        if (m_words.size() % 2)
            Word(0);
    }
    std::vector<std::uint16_t> Take() { return std::move(m_words); }

private:
    std::vector<std::uint16_t> m_words;
};

std::uint16_t ClassAtom(AfxControlClass kind)
{
    switch (kind) {
    case AfxControlClass::Button:
        return kAfxButtonAtom;
    case AfxControlClass::Edit:
        return kAfxEditAtom;
    case AfxControlClass::Static:
        return kAfxStaticAtom;
    case AfxControlClass::ListBox:
        return kAfxListBoxAtom;
    }
    // A value outside the listed kinds falls back to the static class.
    return kAfxStaticAtom;
}

}  // namespace

std::u16string AfxUtf16FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    // Reading bytes as unsigned char makes bytes of 0x80 and up compare as 0x80 to 0xFF, not as
    // negative values.
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = byte(at);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t least = 0;
        // The lead byte's high bits give the sequence length. A continuation byte (10xxxxxx) or a
        // byte 0xF8 to 0xFF leaves length 0, which makes it invalid. For example, C3 A9 gives code
        // 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is not below least 0x80, so it yields the
        // one unit 0x00E9.
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        }
        // A sequence that would run past the end of text is invalid.
        bool valid = length != 0 && at + length <= text.size();
        for (std::size_t i = 1; valid && i < length; ++i) {
            valid = (byte(at + i) & 0xC0) == 0x80;
            code = (code << 6) | (byte(at + i) & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode's end are not characters.
        if (valid && (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(u'\uFFFD');
            // Only the lead byte is consumed, and each following byte is tried again as a lead; a
            // truncated E2 82 at the end gives two U+FFFD.
            ++at;
            continue;
        }
        if (code >= 0x10000) {
            // Code points past 0xFFFF become a surrogate pair: for U+1F600 the remainder 0xF600
            // gives 0xD800 + 0x3D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        at += length;
    }
    return out;
}

std::vector<std::uint16_t> AfxBuildDialogResource(const AFX_DIALOG_TEMPLATE& dialogTemplate)
{
    CWords words;
    words.Word(1);       // dlgVer
    words.Word(0xFFFF);  // signature: the extended form
    words.Dword(0);      // helpID
    words.Dword(dialogTemplate.exStyle);
    words.Dword(dialogTemplate.style);
    words.Word(static_cast<std::uint16_t>(dialogTemplate.itemCount));
    // The dialog's own x and y are written as 0.
    words.Short(0);
    words.Short(0);
    words.Short(dialogTemplate.cx);
    words.Short(dialogTemplate.cy);
    words.Word(0);  // no menu
    words.Word(0);  // the dialog manager's own window class
    // A template's texts are English; the dialog manager is given them in the user's language.
    words.Text(dialogTemplate.caption ? AfxTr(dialogTemplate.caption) : nullptr);
    // The dialog manager reads the point size, weight, italic, charset and face only when
    // DS_SETFONT is set, so they are written only then.
    if (dialogTemplate.style & DS_SETFONT) {
        words.Word(dialogTemplate.pointSize);
        words.Word(kNormalWeight);
        // Italic is the low byte and the charset the high byte of one word, so 1 << 8 gives
        // 0x0100.
        words.Word(static_cast<std::uint16_t>(kDefaultCharset << 8));  // italic 0, then the charset
        words.Text(dialogTemplate.fontFace);
    }
    for (std::size_t i = 0; i < dialogTemplate.itemCount; ++i) {
        const AFX_DIALOG_ITEM& item = dialogTemplate.items[i];
        // The header's or the previous item's text can leave an odd word count, and each item must
        // start on a DWORD boundary.
        words.AlignToDword();
        words.Dword(0);  // helpID
        words.Dword(0);  // exStyle
        words.Dword(item.style);
        words.Short(item.x);
        words.Short(item.y);
        words.Short(item.cx);
        words.Short(item.cy);
        words.Dword(static_cast<std::uint32_t>(item.id));
        // The class is written as an ordinal naming a predefined class atom, not as a class name.
        words.Ordinal(ClassAtom(item.windowClass));
        // An icon static names its icon resource by number; every other control has its text.
        if (item.windowClass == AfxControlClass::Static && (item.style & SS_TYPEMASK) == SS_ICON)
            words.Ordinal(static_cast<std::uint16_t>(item.imageId));
        else
            words.Text(item.text ? AfxTr(item.text) : nullptr);
        // A zero count of creation-data bytes ends the item.
        words.Word(0);  // no creation data
    }
    return words.Take();
}
