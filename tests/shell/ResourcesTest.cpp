/*
 * Checks the program's resources against fixed values: the id numbers, the captions, styles, font
 * and key items of the main and About templates, and the string table and version information. It
 * reads the icon file byte by byte to confirm each size and depth, both from the directory entries
 * and from each image's own header. It also reads the desktop entry's keys from the source tree. A
 * last test runs InitInstance with a modal responder that closes the main dialog and cancels any
 * other window, then checks the main window, the help entry and the registry key.
 */
#include <QFile>
#include <QIcon>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "DialogDriver.h"
#include "Resources.h"
#include "resource.h"
#include "TavrelApp.h"

namespace {

TEST(Resources, IdsKeepTheirNumbers)
{
    // These numbers are fixed so the resources keep the same ids.
    EXPECT_EQ(IDM_ABOUTBOX, 0x0010);
    EXPECT_EQ(IDD_ABOUTBOX, 100);
    EXPECT_EQ(IDS_ABOUTBOX, 101);
    EXPECT_EQ(IDD_TAVREL_DIALOG, 102);
    EXPECT_EQ(IDR_MAINFRAME, 128);
    EXPECT_EQ(IDC_STATUS, 1000);
    EXPECT_EQ(IDC_FILTER, 1001);
    EXPECT_EQ(IDC_BROWSE, 1002);
    EXPECT_EQ(IDC_SELECT_PALETTE, 1003);
}

TEST(Resources, TemplatesCarryTheirCaptionsAndStyles)
{
    const AFX_DIALOG_TEMPLATE* main = AfxFindDialogTemplate(IDD_TAVREL_DIALOG);
    const AFX_DIALOG_TEMPLATE* about = AfxFindDialogTemplate(IDD_ABOUTBOX);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(main->caption, "Tavrel");
    EXPECT_STREQ(about->caption, "About Tavrel");
    // Both dialogs share this frame. Only the main dialog adds WS_VISIBLE and shows in the taskbar
    // as an application window.
    const DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;
    EXPECT_EQ(main->style, frame | WS_VISIBLE);
    EXPECT_EQ(main->exStyle, WS_EX_APPWINDOW);
    EXPECT_EQ(about->style, frame);
    for (const AFX_DIALOG_TEMPLATE* t : {main, about}) {
        EXPECT_STREQ(t->fontFace, "MS Shell Dlg");
        EXPECT_EQ(t->pointSize, 8);
    }
    // Item 0 of the main template is the status field. Every flag in the mask must be set on it.
    const DWORD status = main->items[0].style;
    EXPECT_EQ(status & (WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL), WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL);
    // Every control after the status field can be reached with Tab, and none is a default button.
    for (size_t i = 1; i < main->itemCount; ++i) {
        EXPECT_TRUE(main->items[i].style & WS_TABSTOP);
        EXPECT_FALSE(main->items[i].style & BS_DEFPUSHBUTTON) << "no default button in the main dialog";
    }
    // In the About template, item 3 is the OK button, item 0 the icon and item 1 a text without
    // prefix handling.
    const AFX_DIALOG_ITEM& ok = about->items[3];
    EXPECT_EQ(ok.id, IDOK);
    EXPECT_EQ(ok.style & (BS_DEFPUSHBUTTON | WS_GROUP), BS_DEFPUSHBUTTON | WS_GROUP);
    EXPECT_EQ(about->items[0].style & SS_TYPEMASK, SS_ICON);
    EXPECT_EQ(about->items[0].imageId, static_cast<UINT>(IDR_MAINFRAME));
    EXPECT_TRUE(about->items[1].style & SS_NOPREFIX);
}

TEST(Resources, StringTableAndVersion)
{
    CString text;
    EXPECT_TRUE(text.LoadString(IDS_ABOUTBOX));
    EXPECT_EQ(text, "&About Tavrel...");
    // Loading an id with no string fails and returns false.
    EXPECT_FALSE(text.LoadString(9999));
    ASSERT_NE(AfxGetVersionInfo(), nullptr);
    EXPECT_STREQ(AfxGetVersionInfo()->fileVersion, "1.0.0.1");
    EXPECT_STREQ(AfxGetVersionInfo()->productVersion, "1.0.0.1");
}

// Reads a little-endian number of size bytes starting at at, taking the highest byte first. For
// example, bytes 0x10 and 0x00 give 16.
std::uint32_t Le(const QByteArray& bytes, int at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The icon group: 48, 32 and 16 pixels, each at 4, 8 and 24 bits, as the entries say and as
// each image's own header says.
TEST(Resources, IconHasEverySizeAtEveryDepth)
{
    TestApplication();
    QFile file(TavrelIcon(IDR_MAINFRAME));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    ASSERT_GE(ico.size(), 6);
    // An ICO file starts with a reserved 0 and then type 1, followed by the number of images.
    EXPECT_EQ(Le(ico, 0, 2), 0u);
    EXPECT_EQ(Le(ico, 2, 2), 1u);
    const int count = static_cast<int>(Le(ico, 4, 2));
    std::set<std::pair<int, int>> found;
    for (int i = 0; i < count; ++i) {
        // The directory entries are 16 bytes each and follow the 6-byte header.
        const int entry = 6 + 16 * i;
        // Byte 0 of an entry is the width, byte 6 the bit count, and byte 12 the image's offset in
        // the file.
        const int size = static_cast<std::uint8_t>(ico[entry]);
        const int bits = static_cast<int>(Le(ico, entry + 6, 2));
        const int offset = static_cast<int>(Le(ico, entry + 12, 4));
        // The 40-byte header of each image must lie within the file before its fields are read.
        ASSERT_LE(offset + 40, ico.size());
        EXPECT_EQ(static_cast<int>(Le(ico, offset + 4, 4)), size);
        // An icon image's header gives twice the height, because it counts the mask along with the
        // colour rows.
        EXPECT_EQ(static_cast<int>(Le(ico, offset + 8, 4)), 2 * size);
        EXPECT_EQ(static_cast<int>(Le(ico, offset + 14, 2)), bits);
        found.insert({size, bits});
    }
    std::set<std::pair<int, int>> expected;
    for (int size : {48, 32, 16})
        for (int bits : {4, 8, 24})
            expected.insert({size, bits});
    EXPECT_EQ(found, expected);

    // The same icon, loaded as a Qt icon, must offer all three sizes.
    const QIcon& icon = AfxIconOf(AfxLoadIcon(IDR_MAINFRAME));
    for (int size : {16, 32, 48})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
}

TEST(Resources, DesktopEntry)
{
    std::ifstream in(TAVREL_SOURCE_DIR "/res/tavrel.desktop");
    ASSERT_TRUE(in);
    std::map<std::string, std::string> keys;
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    // Lines without '=' are skipped, and a key given twice keeps its last value.
    while (std::getline(in, line))
        if (const auto at = line.find('='); at != std::string::npos)
            keys[line.substr(0, at)] = line.substr(at + 1);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Tavrel");
    EXPECT_EQ(keys["Exec"], "tavrel %F");
    EXPECT_EQ(keys["Icon"], "tavrel");
    EXPECT_EQ(keys["Categories"], "Graphics;");
    EXPECT_EQ(keys["MimeType"], "image/bmp;application/x-act-palette;application/x-gimp-palette;application/x-jasc-palette;"
                                "application/x-riff-palette;application/x-hex-palette;");
}

// Start-up runs the main dialog as the application's main window and answers FALSE.
TEST(Application, InitInstanceRunsTheDialogAndAnswersFalse)
{
    TestApplication();
    // The application's message map must answer the Help command.
    EXPECT_NE(theApp.FindMessageEntry(WM_COMMAND, 0, ID_HELP), nullptr);
    bool shown = false;
    AfxSetModalResponder([&](const CModalWindow& window) {
        // Only the main dialog is pressed with Escape. Any other modal window that appears is
        // cancelled.
        if (window.kind == CModalWindow::Dialog && window.dialog->GetTemplateID() == IDD_TAVREL_DIALOG) {
            shown = true;
            EXPECT_EQ(AfxGetMainWnd(), window.dialog);
            // The main dialog has no parent widget, so it is a top-level window.
            EXPECT_EQ(AfxWidgetOf(window.hWnd)->parentWidget(), nullptr);
            QTest::keyClick(AfxWidgetOf(window.hWnd), Qt::Key_Escape);
        } else {
            window.End(IDCANCEL);
        }
    });
    // Returns FALSE once the dialog has ended.
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    AfxSetModalResponder(nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(theApp.GetRegistryKey(), "Local AppWizard-Generated Applications");
    // Once the dialog has ended, no main window remains.
    EXPECT_EQ(AfxGetMainWnd(), nullptr) << "the ended dialog is no longer the main window";
}

}  // namespace
