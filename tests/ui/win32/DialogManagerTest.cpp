// The system's dialog manager reads the templates the framework builds.

#include <gtest/gtest.h>

#include <string>

#include "DialogResource.h"

namespace {

constexpr int IDC_STATUS = 1000;
constexpr int IDC_RUN = 1001;
constexpr int IDC_LIST = 1003;

// Four controls, one each of the edit, button, static and list box classes. The button's text and
// the dialog's title are UTF-8 that must reach the windows as the UTF-16 the tests below compare.
const AFX_DIALOG_ITEM kItems[] = {
    {AfxControlClass::Edit, IDC_STATUS, nullptr, 7, 7, 156, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL},
    {AfxControlClass::Button, IDC_RUN, "Filter! \xE2\x82\xAC", 73, 23, 56, 11, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {AfxControlClass::Static, IDC_STATIC, "Version 1.0 & more", 40, 10, 119, 8, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX},
    {AfxControlClass::ListBox, IDC_LIST, nullptr, 7, 40, 100, 50, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT},
};
const AFX_DIALOG_TEMPLATE kTemplate = {100, 224, 95, "Tavrel \xC3\xB6", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT,
                                       WS_EX_APPWINDOW, "MS Shell Dlg", 8, kItems, std::size(kItems)};

// Returns FALSE for every message, so the system's default dialog handling alone decides what is
// made.
INT_PTR CALLBACK NoHandling(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

std::wstring TextOf(HWND hWnd)
{
    wchar_t text[256] = {};
    // A 256-char buffer here and a 64-char one in ClassOf; longer text or class names would be cut
    // off.
    GetWindowTextW(hWnd, text, static_cast<int>(std::size(text)));
    return text;
}

std::wstring ClassOf(HWND hWnd)
{
    wchar_t name[64] = {};
    GetClassNameW(hWnd, name, static_cast<int>(std::size(name)));
    return name;
}

class DialogManager : public testing::Test {
protected:
    void SetUp() override
    {
        m_words = AfxBuildDialogResource(kTemplate);
        // The built words are given to the system as the template directly, with no module
        // resource. A layout the dialog manager rejects shows up as a null handle, reported with
        // GetLastError.
        m_hDlg = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(m_words.data()), nullptr,
                                            &NoHandling, 0);
        ASSERT_NE(m_hDlg, nullptr) << "error " << GetLastError();
    }
    void TearDown() override
    {
        // SetUp may have stopped before a window was made, leaving m_hDlg null.
        if (m_hDlg)
            DestroyWindow(m_hDlg);
    }

    std::vector<std::uint16_t> m_words;
    HWND m_hDlg = nullptr;
};

TEST_F(DialogManager, MakesTheWindowWithItsTitleStylesAndFont)
{
    EXPECT_EQ(TextOf(m_hDlg), L"Tavrel \u00F6");
    const LONG_PTR style = GetWindowLongPtrW(m_hDlg, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(GetWindowLongPtrW(m_hDlg, GWL_EXSTYLE) & WS_EX_APPWINDOW, WS_EX_APPWINDOW);
    LOGFONTW font = {};
    // WM_GETFONT returns the font the dialog was made with, which the template names only because
    // DS_SHELLFONT asks for the font block.
    ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(m_hDlg, WM_GETFONT, 0, 0)), sizeof font, &font), 0);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"MS Shell Dlg");
}

TEST_F(DialogManager, MakesEachControlOfItsClassWithItsTextStyleAndPlace)
{
    const struct {
        int id;
        const wchar_t* className;
        const wchar_t* text;
    } controls[] = {
        {IDC_STATUS, L"Edit", L""},
        {IDC_RUN, L"Button", L"Filter! \u20AC"},
        {IDC_LIST, L"ListBox", L""},
    };
    for (const auto& c : controls) {
        HWND control = GetDlgItem(m_hDlg, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(ClassOf(control), c.className) << c.id;
        EXPECT_EQ(TextOf(control), c.text) << c.id;
    }
    // The label has no id of its own; it is the dialog's third child, in template order.
    HWND label = GetWindow(GetDlgItem(m_hDlg, IDC_RUN), GW_HWNDNEXT);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(ClassOf(label), L"Static");
    EXPECT_EQ(TextOf(label), L"Version 1.0 & more");
    EXPECT_EQ(GetWindowLongPtrW(label, GWL_STYLE) & SS_NOPREFIX, SS_NOPREFIX);
    EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(m_hDlg, IDC_STATUS), GWL_STYLE) & ES_READONLY, ES_READONLY);

    // The button's top-left corner, in the dialog's client area, is its place in dialog units.
    RECT units = {73, 23, 73, 23};
    ASSERT_TRUE(MapDialogRect(m_hDlg, &units));
    RECT placed = {};
    GetWindowRect(GetDlgItem(m_hDlg, IDC_RUN), &placed);
    // The rectangle's two corners go from screen coordinates to the dialog's client coordinates.
    MapWindowPoints(HWND_DESKTOP, m_hDlg, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, units.left);
    EXPECT_EQ(placed.top, units.top);
}

}  // namespace
