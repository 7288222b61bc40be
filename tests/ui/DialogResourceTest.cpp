#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogResource.h"

namespace {

constexpr std::uint16_t kFFFF = 0xFFFF;

// A button, an icon and an edit without text: the icon's record ends off a DWORD, so the edit's
// starts after one word of padding.
const AFX_DIALOG_ITEM kItems[] = {
    {AfxControlClass::Button, IDOK, "OK", 10, 20, 30, 12, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON},
    {AfxControlClass::Static, IDC_STATIC, nullptr, 1, 2, 3, 4, WS_CHILD | SS_ICON, 128},
    {AfxControlClass::Edit, 5, nullptr, 0, 0, 1, 1, WS_CHILD},
};
const AFX_DIALOG_TEMPLATE kTemplate = {700, 100, 50, "Ab", WS_POPUP | DS_SHELLFONT, WS_EX_APPWINDOW, "MS", 8, kItems, std::size(kItems)};

TEST(DialogResource, TheExtendedTemplateHoldsTheDialogFontAndEachControlOnADwordBoundary)
{
    const std::vector<std::uint16_t> expected = {
        // DLGTEMPLATEEX: version 1, the extended signature, help id, extended style, style.
        1, kFFFF, 0, 0, 0x0000, 0x0004, 0x0048, 0x8000,
        // Three controls at 0, 0, 100 x 50; no menu, the default class, the title.
        3, 0, 0, 100, 50, 0, 0, u'A', u'b', 0,
        // 8 points, normal weight, not italic, the default character set, the face.
        8, 400, 0x0100, u'M', u'S', 0,
        // The button: help id, extended style, style, the rectangle, id 1, the button class.
        0, 0, 0, 0, 0x0001, 0x5000, 10, 20, 30, 12, 1, 0, kFFFF, 0x0080, u'O', u'K', 0, 0,
        // The icon: id -1, the static class, its icon by number.
        0, 0, 0, 0, 0x0003, 0x4000, 1, 2, 3, 4, kFFFF, kFFFF, kFFFF, 0x0082, kFFFF, 128, 0,
        0,  // padding
        // The edit, with an empty text.
        0, 0, 0, 0, 0x0000, 0x4000, 0, 0, 1, 1, 5, 0, kFFFF, 0x0081, 0, 0,
    };
    EXPECT_EQ(AfxBuildDialogResource(kTemplate), expected);
}

TEST(DialogResource, WithoutDsSetFontThereIsNoFontBlock)
{
    const AFX_DIALOG_TEMPLATE plain = {701, 20, 10, "", WS_POPUP, 0, "MS Shell Dlg", 8, nullptr, 0};
    const std::vector<std::uint16_t> expected = {1, kFFFF, 0, 0, 0, 0, 0x0000, 0x8000, 0, 0, 0, 20, 10, 0, 0, 0};
    EXPECT_EQ(AfxBuildDialogResource(plain), expected);
}

TEST(DialogResource, Utf8BecomesUtf16AndBrokenSequencesBecomeReplacementCharacters)
{
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ASCII", "Filter!", u"Filter!"},
        {"two-byte", "Gr\xC3\xB6\xC3\x9F" "e", u"Gr\u00F6\u00DFe"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        {"four-byte, a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"cut short", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a stray continuation byte", "\x80z", u"\uFFFDz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AfxUtf16FromUtf8(c.utf8), c.utf16) << c.name;
}

}  // namespace
