// The real main dialog on Win32: what it shows at start, its system menu and About box, its
// commands through the framework's seam, drops, a run on its own thread over real files, and
// the Preview window over real files.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "AboutDlg.h"
#include "BatchRun.h"
#include "Palette.h"
#include "PreviewDlg.h"
#include "TavrelDlg.h"
#include "UndoRun.h"
#include "PaletteFiles.h"
#include "RequiredSkip.h"
#include "TestFiles.h"
#include "Win32Dialogs.h"

// After the framework's headers, whose names the system's common dialog macros would take.
#include <oleacc.h>

namespace {

namespace fs = std::filesystem;

struct TestDlg : CTavrelDlg {
    using CTavrelDlg::m_errors;
    using CTavrelDlg::m_hIcon;
    using CTavrelDlg::m_pPalette;
};

class MainDialog : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = MakeUniqueFolder(fs::temp_directory_path());
        // The runs' kept originals, and what an undo finds, are the test's own.
        wchar_t old[MAX_PATH] = {};
        if (GetEnvironmentVariableW(L"LOCALAPPDATA", old, MAX_PATH) > 0)
            m_localAppData = old;
        m_local = MakeUniqueFolder(fs::temp_directory_path());
        SetEnvironmentVariableW(L"LOCALAPPDATA", fs::u8path(m_local).wstring().c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_localAppData ? m_localAppData->c_str() : nullptr);
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(m_folder);
        fs::remove_all(m_local);
    }

    // A file in the test's folder, by a UTF-8 name.
    std::string Put(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_folder + "\\" + name;
        std::ofstream(fs::u8path(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static Bytes Get(const std::string& path)
    {
        std::ifstream in(fs::u8path(path), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_folder;
    std::string m_local;  // LOCALAPPDATA, where the runs keep originals.
    std::optional<std::wstring> m_localAppData;
};

// The last entries of the window's system menu, as the system has them.
std::vector<std::wstring> MenuTail(HWND hWnd, int count)
{
    HMENU menu = ::GetSystemMenu(hWnd, FALSE);
    std::vector<std::wstring> tail;
    const int items = GetMenuItemCount(menu);
    for (int i = std::max(0, items - count); i < items; ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, static_cast<int>(std::size(text)), MF_BYPOSITION);
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        tail.push_back((state & MF_SEPARATOR) ? L"-" : std::wstring(text) + ((state & MF_GRAYED) ? L" (grayed)" : L""));
    }
    return tail;
}

// Waits out the double-click time of the click before, as a second press of the user's would.
void ClickFilter(CWnd& dialog)
{
    Wait(static_cast<int>(GetDoubleClickTime()) + 50);
    Click(dialog, IDC_FILTER);
}

TEST_F(MainDialog, StartsWithTheStatusLineFocusedFilterDisabledAndItsOwnSystemMenuEntries)
{
    TestDlg dlg;
    ASSERT_NE(dlg.m_hIcon, nullptr);
    ModalScript script;
    const INT_PTR result = script.Run(dlg, [&](CDialog& d) {
        HWND window = d.GetSafeHwnd();
        EXPECT_EQ(WindowTitle(window), L"Tavrel");
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.");
        EXPECT_EQ(GetFocus(), Control(d, IDC_STATUS));
        EXPECT_TRUE(GetWindowLongPtrW(Control(d, IDC_STATUS), GWL_STYLE) & ES_READONLY);
        EXPECT_FALSE(IsWindowEnabled(Control(d, IDC_FILTER)));
        EXPECT_TRUE(IsWindowEnabled(Control(d, IDC_BROWSE)));
        EXPECT_TRUE(IsWindowEnabled(Control(d, IDC_SELECT_PALETTE)));
        EXPECT_FALSE(IsWindowEnabled(Control(d, IDC_PREVIEW)));
        for (int id : {IDC_FILTER, IDC_BROWSE, IDC_SELECT_PALETTE, IDC_PREVIEW})
            EXPECT_EQ(GetWindowLongPtrW(Control(d, id), GWL_STYLE) & BS_DEFPUSHBUTTON, 0) << id;
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)), dlg.m_hIcon);
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), dlg.m_hIcon);
        EXPECT_EQ(MenuTail(window, 4), (std::vector<std::wstring>{L"-", L"&About Tavrel...", L"&Errors of the Last Run... (grayed)",
                                                                  L"&Undo Last Run... (grayed)"}));
        EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
        // Enter on the status line is OK, which ends the program.
        PostMessageW(Control(d, IDC_STATUS), WM_KEYDOWN, VK_RETURN, 1);
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(MainDialog, TheAboutEntryOpensTheAboutBoxOverTheDialog)
{
    TestDlg dlg;
    ModalScript script;
    HWND about = nullptr;
    HWND owner = nullptr;
    script.Then([&](const CModalWindow& window) {
        about = window.hWnd;
        owner = GetWindow(window.hWnd, GW_OWNER);
        const HWND icon = GetWindow(window.hWnd, GW_CHILD);
        EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
        EXPECT_EQ(WindowTitle(GetWindow(icon, GW_HWNDNEXT)), L"Tavrel Version 1.0");
        window.End(IDOK);
    });
    HWND main = nullptr;
    script.Run(dlg, [&](CDialog& d) {
        main = d.GetSafeHwnd();
        PostMessageW(main, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        EXPECT_TRUE(RunLoopUntil([&] { return script.Seen().size() == 1; }, 10000));
        d.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(script.Seen().size(), 1u);
    EXPECT_EQ(script.Seen()[0].kind, CModalWindow::Dialog);
    EXPECT_EQ(script.Seen()[0].shownCaption, L"About Tavrel");
    EXPECT_EQ(owner, main);
}

TEST_F(MainDialog, PalettesAreRefusedByTheirSizeOrCauseAndFilterWithoutFilesSaysSo)
{
    const std::string wrong = Put("wrong.act", Bytes(771, 0));
    const std::string good = Put("good.act", GreyLevelPalette());
    const std::string missing = m_folder + "\\gone.act";
    TestDlg dlg;
    ModalScript script;
    const auto choose = [&script](const std::string& path) {
        script.Then([path](const CModalWindow& window) { window.ChooseFiles({CString(path)}); });
    };
    choose(wrong);
    script.ThenOk();  // File size error.
    choose(missing);
    script.ThenOk();  // Not found.
    choose(good);
    script.ThenOk();  // Please set files.
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_FALSE(IsWindowEnabled(Control(d, IDC_FILTER)));
        EXPECT_EQ(dlg.m_pPalette, nullptr);
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_EQ(dlg.m_pPalette, nullptr);
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_TRUE(IsWindowEnabled(Control(d, IDC_FILTER)));
        ASSERT_NE(dlg.m_pPalette, nullptr);
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.");
        ClickFilter(d);
        EXPECT_TRUE(RunLoopUntil([&] { return ControlText(d, IDC_STATUS) == "0 file(s) successfully filtered, 0 error(s)."; }, 10000));
        d.EndDialog(IDCANCEL);
    });
    const std::vector<ModalRecord>& seen = script.Seen();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].kind, CModalWindow::FileDialog);
    EXPECT_EQ(seen[1].text, "File size error.");
    EXPECT_EQ(seen[1].shownCaption, L"Tavrel");
    EXPECT_EQ(seen[1].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(seen[3].text, missing + " was not found.");
    EXPECT_EQ(seen[3].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(seen[5].text, "Please set files");
    EXPECT_EQ(seen[5].shownCaption, L"Tavrel");
}

// Files from outside that cannot be chosen are told in one box, the first ten and then how
// many more, in the run's words; a name beyond the code page is chosen as it is.
TEST_F(MainDialog, RefusedFilesFromOutsideGiveOneBoxThatNamesTenAndCountsTheRest)
{
    const std::string image = Put("\xCE\xB1\xE2\x82\xAC.bmp", MakeBmp(BmpShape{2, 2}));  // Alpha and the euro sign, in UTF-8.
    std::vector<CString> files;
    std::string expected;
    for (int i = 0; i < 30; ++i) {
        const std::string missing = m_folder + "\\missing-" + std::to_string(i) + ".bmp";
        files.emplace_back(missing);
        if (i < 10)
            expected += (i ? "\n" : "") + missing + ": no such file";
    }
    expected += "\nand 20 more";
    files.emplace_back(image);
    TestDlg dlg;
    dlg.SetStartupFiles(files);
    ModalScript script;
    script.ThenOk();
    std::string status;
    script.Run(dlg, [&](CDialog& d) {
        status = ControlText(d, IDC_STATUS);
        d.EndDialog(IDCANCEL);
    });
    const std::vector<ModalRecord>& seen = script.Seen();
    ASSERT_EQ(seen.size(), 1u) << "one box for all the refusals";
    EXPECT_EQ(seen[0].text, expected);
    EXPECT_EQ(seen[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(status, "Files Set!") << "the file that can be chosen is chosen";
}

// Select Palette offers the palette files, then all files, takes each form by its content
// and refuses a broken one with where and why, keeping the palette in force.
TEST_F(MainDialog, SelectPaletteTakesEachFormAndRefusesABrokenOneWithWhereAndWhy)
{
    const std::vector<palettes::Colour> colours = palettes::LevelColours(5);
    const std::pair<std::string, Bytes> forms[] = {
        {"photoshop.act", palettes::Act772(colours, 5, 2)}, {"p.gpl", palettes::Gimp(colours, "\r\n", true)},
        {"jasc.pal", palettes::Jasc(colours, "\r\n")},       {"riff.pal", palettes::Riff(colours)},
        {"p.hex", palettes::Hex(colours, "\r\n")},
    };
    const std::string broken = Put("broken.gpl", palettes::Text("GIMP Palette\r\nName: p\r\nColumns: 2\r\n# two\r\n0 0 0 Black\r\n15 15 15\r\n1 2\r\n"));
    static const char kOffered[] = "Palettes (*.act;*.gpl;*.pal;*.hex)\0*.act;*.gpl;*.pal;*.hex\0All files\0*\0";
    const std::string offered(kOffered, sizeof kOffered - 1);
    TestDlg dlg;
    ModalScript script;
    for (const auto& [name, bytes] : forms)
        script.Then([&offered, path = Put(name, bytes)](const CModalWindow& window) {
            ASSERT_EQ(window.kind, CModalWindow::FileDialog);
            EXPECT_EQ(std::string(window.fileDialog->m_ofn.lpstrFilter, offered.size() + 1), offered + std::string(1, '\0'));
            window.ChooseFiles({CString(path)});
        });
    script.Then([&broken](const CModalWindow& window) { window.ChooseFiles({CString(broken)}); });
    script.ThenOk();
    int loaded = 0;
    script.Run(dlg, [&](CDialog& d) {
        for (const auto& [name, bytes] : forms) {
            Click(d, IDC_SELECT_PALETTE);
            ASSERT_NE(dlg.m_pPalette, nullptr) << name;
            EXPECT_EQ(Bytes(dlg.m_pPalette->bytes, dlg.m_pPalette->bytes + kPaletteFileSize), palettes::Table(colours)) << name;
            EXPECT_EQ(dlg.m_pPalette->count, 5) << name;
            EXPECT_TRUE(IsWindowEnabled(Control(d, IDC_FILTER))) << name;
            ++loaded;
        }
        const Palette* kept = dlg.m_pPalette.get();
        Click(d, IDC_SELECT_PALETTE);
        EXPECT_EQ(dlg.m_pPalette.get(), kept);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(loaded, 5);
    const std::vector<ModalRecord>& seen = script.Seen();
    ASSERT_EQ(seen.size(), std::size(forms) + 2);
    EXPECT_EQ(seen.back().text, broken + ": line 7: not three numbers from 0 to 255");
    EXPECT_EQ(seen.back().shownCaption, L"Tavrel");
    EXPECT_EQ(seen.back().type, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(MainDialog, FilterRunsTheChosenFilesOnItsOwnThreadAndCountsEachOutcome)
{
    const BmpShape shape{7, 5};
    const Bytes original = MakeBmp(shape);
    const Bytes palette = GreyLevelPalette();
    const std::string a = Put("a.bmp", original);
    const std::string b = Put("b \xC3\xA9t\xC3\xA9.bmp", original);
    const std::string locked = Put("read-only.bmp", original);
    SetFileAttributesW(fs::u8path(locked).c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string act = Put("p.act", palette);

    TestDlg dlg;
    ModalScript script;
    script.Then([&](const CModalWindow& window) { window.ChooseFiles({CString(act)}); });
    script.Then([&](const CModalWindow& window) { window.ChooseFiles({CString(a), CString(b), CString(locked)}); });
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        Click(d, IDC_BROWSE);
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!");
        ClickFilter(d);
        EXPECT_TRUE(RunLoopUntil([&] { return ControlText(d, IDC_STATUS) == "2 file(s) successfully filtered, 1 error(s)."; }, 20000))
            << ControlText(d, IDC_STATUS);
        EXPECT_EQ(ControlText(d, IDC_FILTER), "Filter!");
        EXPECT_TRUE(IsWindowEnabled(Control(d, IDC_BROWSE)));
        // The error is listed: the Errors entry is offered now.
        HMENU menu = ::GetSystemMenu(d.GetSafeHwnd(), FALSE);
        EXPECT_FALSE(GetMenuState(menu, IDM_ERRORS, MF_BYCOMMAND) & MF_GRAYED);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(Get(a), FilteredBmp(original, shape, palette));
    EXPECT_EQ(Get(b), FilteredBmp(original, shape, palette));
    EXPECT_EQ(Get(locked), original);
    SetFileAttributesW(fs::u8path(locked).c_str(), FILE_ATTRIBUTE_NORMAL);
    // Nothing is left beside the files.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 4);
}

// With nothing kept, Undo Last Run stays grayed, and its command, come by another way, says
// there is nothing to undo in the dialog's one kind of box.
TEST_F(MainDialog, UndoLastRunWithNothingKeptIsGrayedAndSaysSo)
{
    TestDlg dlg;
    ModalScript script;
    script.ThenOk();
    UINT state = 0;
    script.Run(dlg, [&](CDialog& d) {
        state = GetMenuState(::GetSystemMenu(d.GetSafeHwnd(), FALSE), IDM_UNDO, MF_BYCOMMAND);
        PostMessageW(d.GetSafeHwnd(), WM_SYSCOMMAND, IDM_UNDO, 0);
        EXPECT_TRUE(RunLoopUntil([&] { return script.Seen().size() == 1; }, 10000));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.");
        d.EndDialog(IDCANCEL);
    });
    EXPECT_NE(state, static_cast<UINT>(-1)) << "no Undo Last Run entry";
    EXPECT_EQ(state & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    ASSERT_EQ(script.Seen().size(), 1u);
    EXPECT_EQ(script.Seen()[0].text, "There is no kept run to undo.");
    EXPECT_EQ(script.Seen()[0].type, static_cast<UINT>(MB_ICONERROR));
}

// What the system menu's Undo Last Run showed when the system opened the menu; the timer that
// reads it closes the menu again.
HWND g_menuOwner = nullptr;
std::optional<UINT> g_undoShown;

void CALLBACK ReadTheShownMenu(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!FindWindowW(L"#32768", nullptr))
        return;
    g_undoShown = GetMenuState(::GetSystemMenu(g_menuOwner, FALSE), IDM_UNDO, MF_BYCOMMAND);
    KillTimer(nullptr, id);
    EndMenu();
}

// The dialog waits while another program keeps a run: the system menu, opened from the
// keyboard as a user does, offers Undo Last Run once it shows.
TEST_F(MainDialog, TheSystemMenuOffersARunAnotherProgramKeptWhileTheDialogWaited)
{
    const std::string a = Put("a.bmp", MakeBmp(BmpShape{7, 5}));
    const std::string act = Put("p.act", GreyLevelPalette());
    TestDlg dlg;
    ModalScript script;
    UINT atStart = 0;
    g_undoShown.reset();
    script.Run(dlg, [&](CDialog& d) {
        atStart = GetMenuState(::GetSystemMenu(d.GetSafeHwnd(), FALSE), IDM_UNDO, MF_BYCOMMAND);
        std::unique_ptr<Palette> palette;
        ASSERT_EQ(LoadPalette(act.c_str(), palette), PaletteLoadResult::Loaded);
        BatchOptions keeping;
        keeping.keepOriginals = true;
        keeping.paletteName = "p.act";
        ASSERT_EQ(RunBatch({CString(a)}, *palette, nullptr, keeping).filtered, 1);
        g_menuOwner = d.GetSafeHwnd();
        SetTimer(nullptr, 0, 100, ReadTheShownMenu);
        PostMessageW(d.GetSafeHwnd(), WM_SYSCOMMAND, SC_KEYMENU, ' ');
        EXPECT_TRUE(RunLoopUntil([] { return g_undoShown.has_value(); }, 10000)) << "the system menu never showed";
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(atStart & MF_GRAYED, static_cast<UINT>(MF_GRAYED)) << "nothing was kept when the dialog started";
    ASSERT_TRUE(g_undoShown.has_value());
    EXPECT_EQ(*g_undoShown & MF_GRAYED, 0u);
    EXPECT_TRUE(script.Seen().empty());
}

// A run's kept originals come back through Undo Last Run: the entry is offered after the run,
// the question names the count, and Yes restores each file on the undo's own thread.
TEST_F(MainDialog, UndoLastRunRestoresWhatTheRunKept)
{
    const BmpShape shape{7, 5};
    const Bytes original = MakeBmp(shape);
    const Bytes palette = GreyLevelPalette();
    const std::string a = Put("a.bmp", original);
    const std::string b = Put("b \xC3\xA9t\xC3\xA9.bmp", original);
    const std::string act = Put("p.act", palette);

    TestDlg dlg;
    ModalScript script;
    script.Then([&](const CModalWindow& window) { window.ChooseFiles({CString(act)}); });
    script.Then([&](const CModalWindow& window) { window.ChooseFiles({CString(a), CString(b)}); });
    bool kept = false;
    UINT offered = 0;
    std::string question, summary;
    std::vector<CString> errorsAfterTheRun;
    Bytes filteredA;
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        Click(d, IDC_BROWSE);
        ClickFilter(d);
        ASSERT_TRUE(RunLoopUntil([&] { return ControlText(d, IDC_STATUS) == "2 file(s) successfully filtered, 0 error(s)."; }, 20000))
            << ControlText(d, IDC_STATUS);
        filteredA = Get(a);
        errorsAfterTheRun = dlg.m_errors;
        kept = NextRunToUndo().has_value();
        offered = GetMenuState(::GetSystemMenu(d.GetSafeHwnd(), FALSE), IDM_UNDO, MF_BYCOMMAND) & MF_GRAYED;
        script.Then([&](const CModalWindow& box) {
            question = box.text.str();
            box.End(IDYES);
        });
        PostMessageW(d.GetSafeHwnd(), WM_SYSCOMMAND, IDM_UNDO, 0);
        EXPECT_TRUE(RunLoopUntil([&] { return ControlText(d, IDC_FILTER) == "Filter!" && script.Seen().size() == 3; }, 20000));
        summary = ControlText(d, IDC_STATUS);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(filteredA, FilteredBmp(original, shape, palette));
    EXPECT_TRUE(kept) << "the run kept no originals";
    EXPECT_EQ(offered, 0u);
    EXPECT_TRUE(errorsAfterTheRun.empty()) << errorsAfterTheRun.front().str();
    EXPECT_EQ(question, "Restore the 2 file(s) of the last run to what they were before it?");
    EXPECT_EQ(summary, "2 file(s) restored, 0 error(s).");
    EXPECT_EQ(Get(a), original);
    EXPECT_EQ(Get(b), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 3) << "nothing is left beside the files";
}

TEST_F(MainDialog, PreviewWaitsForBothFilesAndAPalette)
{
    const std::string image = Put("a.bmp", MakeBmp({2, 2}));
    const std::string act = Put("p.act", GreyLevelPalette());
    const struct {
        int first, second;
        std::string firstChoice, secondChoice;
    } orders[] = {
        {IDC_SELECT_PALETTE, IDC_BROWSE, act, image},
        {IDC_BROWSE, IDC_SELECT_PALETTE, image, act},
    };
    for (const auto& order : orders) {
        TestDlg dlg;
        ModalScript script;
        for (const std::string& choice : {order.firstChoice, order.secondChoice})
            script.Then([choice](const CModalWindow& window) { window.ChooseFiles({CString(choice)}); });
        script.Run(dlg, [&](CDialog& d) {
            Click(d, order.first);
            EXPECT_FALSE(IsWindowEnabled(Control(d, IDC_PREVIEW))) << order.firstChoice;
            Click(d, order.second);
            EXPECT_TRUE(IsWindowEnabled(Control(d, IDC_PREVIEW))) << order.firstChoice;
            d.EndDialog(IDCANCEL);
        });
    }
}

// What the Preview window shows of one file.
struct PreviewShown {
    size_t index;
    std::string position, name, summary, note;
    std::vector<std::string> shares;  // Under the 16 swatches.
    bool previous, next;              // Whether each button is enabled.
};

// The shares under the swatches: the given ones first, then 0% for each other entry.
std::vector<std::string> Shares(std::vector<std::string> first)
{
    first.resize(16, "0%");
    return first;
}

// The colour at the centre of source pixel column, row (from the top) of a width x height
// picture drawn in rect.
COLORREF PictureColour(const ClientPixels& pixels, const CRect& rect, int width, int height, int column, int row)
{
    return pixels.At(rect.left + (2 * column + 1) * rect.Width() / (2 * width), rect.top + (2 * row + 1) * rect.Height() / (2 * height));
}

TEST_F(MainDialog, PreviewShowsEachFileBeforeAndAfterWithItsSharesAndWritesNothing)
{
    // Entries 0 and 1 are red and green as the filter makes them; the 14 others are black.
    const Bytes palette = MakePalette({{225, 0, 0}, {0, 225, 0}});
    using Bgr = std::array<std::uint8_t, 3>;
    constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlack{0, 0, 0}, kGrey{100, 100, 100}, kDarkGrey{51, 51, 51};
    // 5 x 2, its top row stored last: 4 red (entry 0), 3 green (entry 1), 1 black (entry 2,
    // the first black one) and 2 grey, which reduce to 75 and turn black. 8 of 10 match.
    const Bgr oneTop[] = {kRed, kRed, kRed, kRed, kGreen}, oneBottom[] = {kGreen, kGreen, kBlack, kGrey, kGrey};
    const Bytes one = MakeBmp({5, 2}, [&](std::uint32_t row, std::uint32_t column) { return row == 1 ? oneTop[column] : oneBottom[column]; });
    // 3 x 1: 1 green of 3; dark grey reduces to 45 and turns black.
    const Bgr twoRow[] = {kDarkGrey, kGreen, kDarkGrey};
    const Bytes two = MakeBmp({3, 1}, [&](std::uint32_t, std::uint32_t column) { return twoRow[column]; });
    BmpShape eightBitShape{2, 2};
    eightBitShape.bitCount = 8;
    const Bytes eightBit = MakeBmp(eightBitShape);
    const std::vector<std::string> paths = {Put("one \xC3\xA9.bmp", one), Put("two.bmp", two), Put("eight-bit.bmp", eightBit)};
    const std::vector<Bytes> originals = {one, two, eightBit};
    const std::string act = Put("p.act", palette);
    const std::string refusal = "not a 24-bit uncompressed BMP";

    const PreviewShown first{0, "1 of 3", "one \xC3\xA9.bmp", "80% of the pixels match the palette; 20% turn black.", "",
                             Shares({"40%", "30%", "10%"}), false, true};
    const PreviewShown second{1, "2 of 3", "two.bmp", "33% of the pixels match the palette; 67% turn black.", "", Shares({"0%", "33%"}), true, true};
    const PreviewShown third{2, "3 of 3", "eight-bit.bmp", "", "This file would not be filtered: " + refusal + ".", std::vector<std::string>(16),
                             true, false};
    // A button, or none, and what shows after it; a disabled button's click changes nothing.
    const struct {
        int button;
        const PreviewShown& shown;
    } steps[] = {
        {0, first}, {IDC_PREVIEW_PREVIOUS, first}, {IDC_PREVIEW_NEXT, second}, {IDC_PREVIEW_NEXT, third},
        {IDC_PREVIEW_NEXT, third}, {IDC_PREVIEW_PREVIOUS, second}, {IDC_PREVIEW_PREVIOUS, first},
    };

    TestDlg dlg;
    ModalScript script;
    script.Then([&](const CModalWindow& window) { window.ChooseFiles({CString(act)}); });
    script.Then([&](const CModalWindow& window) { window.ChooseFiles(std::vector<CString>(paths.begin(), paths.end())); });
    std::vector<COLORREF> colours;
    script.Then([&](const CModalWindow& window) {
        auto& preview = static_cast<CPreviewDlg&>(*window.dialog);
        EXPECT_EQ(ControlText(preview, IDC_PREVIEW_PALETTE), "Palette: p.act, 256 colours (768-byte ACT)");
        for (const auto& step : steps) {
            if (step.button)
                Click(preview, step.button);
            const PreviewShown& want = step.shown;
            ASSERT_TRUE(RunLoopUntil([&] { return !preview.IsMakingPreview(); }, 20000)) << want.name;
            EXPECT_EQ(preview.CurrentFile(), want.index);
            EXPECT_EQ(ControlText(preview, IDC_PREVIEW_POSITION), want.position);
            EXPECT_EQ(ControlText(preview, IDC_PREVIEW_NAME), want.name);
            EXPECT_EQ(ControlText(preview, IDC_PREVIEW_SUMMARY), want.summary) << want.name;
            EXPECT_EQ(ControlText(preview, IDC_PREVIEW_NOTE), want.note) << want.name;
            EXPECT_EQ(IsWindowVisible(Control(preview, IDC_PREVIEW_NOTE)) != FALSE, !want.note.empty()) << want.name;
            std::vector<std::string> shares;
            for (int k = 0; k < 16; ++k)
                shares.push_back(ControlText(preview, IDC_PREVIEW_SHARE + k));
            EXPECT_EQ(shares, want.shares) << want.name;
            EXPECT_EQ(IsWindowEnabled(Control(preview, IDC_PREVIEW_PREVIOUS)) != FALSE, want.previous) << want.name;
            EXPECT_EQ(IsWindowEnabled(Control(preview, IDC_PREVIEW_NEXT)) != FALSE, want.next) << want.name;
            EXPECT_EQ(preview.BeforeRect().Width() == 0, want.index == 2) << want.name;
        }
        // The first file's top-left and bottom-right pixels, before and after.
        UpdateWindow(window.hWnd);
        const ClientPixels pixels(window.hWnd);
        for (const CRect& rect : {preview.BeforeRect(), preview.AfterRect()})
            for (const auto& [column, row] : {std::pair{0, 0}, std::pair{4, 1}})
                colours.push_back(PictureColour(pixels, rect, 5, 2, column, row));
        Click(preview, IDCANCEL);
    });
    script.Then([&](const CModalWindow& window) { window.ChooseFiles({CString(paths[2])}); });
    HWND main = nullptr;
    script.Run(dlg, [&](CDialog& d) {
        main = d.GetSafeHwnd();
        Click(d, IDC_SELECT_PALETTE);
        Click(d, IDC_BROWSE);
        Click(d, IDC_PREVIEW);
        // Nothing was written, nothing was added, and no file is held open.
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(Get(paths[i]), originals[i]) << paths[i];
            HANDLE file = CreateFileW(fs::u8path(paths[i]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(file, INVALID_HANDLE_VALUE) << paths[i] << " is still open: " << GetLastError();
            if (file != INVALID_HANDLE_VALUE)
                CloseHandle(file);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 4);
        EXPECT_TRUE(IsWindowEnabled(Control(d, IDC_PREVIEW)));
        // The run refuses the 8-bit file for the reason the preview gave.
        Click(d, IDC_BROWSE);
        ClickFilter(d);
        EXPECT_TRUE(RunLoopUntil([&] { return ControlText(d, IDC_STATUS) == "0 file(s) successfully filtered, 1 error(s)."; }, 20000))
            << ControlText(d, IDC_STATUS);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.m_errors, std::vector<CString>{CString(paths[2] + ": " + refusal)});
    ASSERT_GE(script.Seen().size(), 3u);
    EXPECT_EQ(script.Seen()[2].kind, CModalWindow::Dialog);
    EXPECT_EQ(script.Seen()[2].shownCaption, L"Preview");
    EXPECT_EQ(script.Seen()[2].owner, main);
    // Red and grey as they are, then as filtered: red reduced, grey turned black.
    EXPECT_EQ(colours, (std::vector<COLORREF>{RGB(255, 0, 0), RGB(100, 100, 100), RGB(225, 0, 0), RGB(0, 0, 0)}));
}

// A run long enough to be stopped: files of 4 MB, and a short double-click time, so that a
// press soon after the start is a Stop and not the start's second click.
class LongRun : public MainDialog {
protected:
    void SetUp() override
    {
        MainDialog::SetUp();
        m_doubleClick = GetDoubleClickTime();
        SetDoubleClickTime(100);
        m_original = MakeBmp(m_shape);
        for (int i = 0; i < 40; ++i)
            m_files.push_back(Put("big-" + std::to_string(100 + i) + ".bmp", m_original));
        m_palette = Put("p.act", GreyLevelPalette());
    }
    void TearDown() override
    {
        SetDoubleClickTime(m_doubleClick);
        MainDialog::TearDown();
    }

    // Chooses the palette and the files, and starts the run.
    void Start(ModalScript& script)
    {
        script.Then([this](const CModalWindow& window) { window.ChooseFiles({CString(m_palette)}); });
        script.Then([this](const CModalWindow& window) {
            std::vector<CString> files(m_files.begin(), m_files.end());
            window.ChooseFiles(files);
        });
    }
    // How many files, from the first, were filtered; every one after them must be untouched.
    size_t FilteredPrefix()
    {
        const Bytes filtered = FilteredBmp(m_original, m_shape, GreyLevelPalette());
        size_t done = 0;
        while (done < m_files.size() && Get(m_files[done]) == filtered)
            ++done;
        for (size_t i = done; i < m_files.size(); ++i)
            EXPECT_EQ(Get(m_files[i]), m_original) << m_files[i];
        // Nothing is left beside the files, and no run touched a file twice.
        EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator())), m_files.size() + 1);
        return done;
    }

    const BmpShape m_shape{1024, 1365};
    Bytes m_original;
    std::vector<std::string> m_files;
    std::string m_palette;
    UINT m_doubleClick = 0;
};

// What a screen reader reads of a control through MSAA: its role and its name, and what the
// system answered.
struct Msaa {
    HRESULT made = E_FAIL;
    long role = -1;
    std::string name;
};

Msaa MsaaOf(HWND control)
{
    Msaa read;
    IAccessible* accessible = nullptr;
    read.made = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, reinterpret_cast<void**>(&accessible));
    if (FAILED(read.made) || !accessible)
        return read;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (SUCCEEDED(accessible->get_accName(self, &name)) && name)
        read.name = Utf8(std::wstring(name, SysStringLen(name)));
    SysFreeString(name);
    VARIANT role;
    VariantInit(&role);
    if (SUCCEEDED(accessible->get_accRole(self, &role)) && role.vt == VT_I4)
        read.role = role.lVal;
    accessible->Release();
    return read;
}

// The Preview's pictures and swatches are painted by the dialog; each is a static control of
// its own over what is painted, whose text is its name, so that screen readers read it through
// MSAA as they read the buttons. Wine's accessibility layer gives no object for a dialog's
// controls: there the names are read as MSAA's standard proxy takes them, from the controls.
TEST_F(MainDialog, ScreenReadersReadThePreviewsPaintedPartsByName)
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const std::string image = Put("sunset.bmp", MakeBmp({4, 2}, [](std::uint32_t row, std::uint32_t column) {
        return row == 1 && column < 2 ? std::array<std::uint8_t, 3>{0, 0, 255} : std::array<std::uint8_t, 3>{100, 100, 100};
    }));
    Palette palette;
    palette.count = 2;
    const BYTE colours[] = {225, 0, 0, 0, 225, 0};
    std::memcpy(palette.bytes, colours, sizeof colours);
    CPreviewDlg preview({CString(image)}, palette, "warm.hex");
    ModalScript script;
    const int ids[] = {IDC_PREVIEW_BEFORE_PICTURE, IDC_PREVIEW_AFTER_PICTURE, IDC_PREVIEW_SWATCH, IDC_PREVIEW_SWATCH + 1, IDCANCEL};
    std::vector<Msaa> read;
    std::vector<std::string> texts, classes;
    std::vector<DWORD> kinds;
    std::vector<bool> shown;
    script.Run(preview, [&](CDialog&) {
        ASSERT_TRUE(RunLoopUntil([&] { return !preview.IsMakingPreview(); }, 20000));
        for (const int id : ids) {
            HWND control = Control(preview, id);
            read.push_back(MsaaOf(control));
            wchar_t text[256] = {}, name[64] = {};
            GetWindowTextW(control, text, static_cast<int>(std::size(text)));
            GetClassNameW(control, name, static_cast<int>(std::size(name)));
            texts.push_back(Utf8(text));
            classes.push_back(Utf8(name));
            kinds.push_back(static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)) & SS_TYPEMASK);
        }
        for (int k = 0; k < 16; ++k)
            shown.push_back(IsWindowVisible(Control(preview, IDC_PREVIEW_SWATCH + k)) != FALSE);
        preview.EndDialog(IDCANCEL);
    });
    CoUninitialize();
    ASSERT_EQ(read.size(), 5u);
    const char* const names[] = {"Before: sunset.bmp, 4 by 2", "After: sunset.bmp, 4 by 2", "Entry 0: #E10000, 25% of the pixels",
                                 "Entry 1: #00E100, 0% of the pixels", "Close"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[i], names[i]);
        EXPECT_EQ(classes[i], "Static") << names[i];
        EXPECT_EQ(kinds[i], static_cast<DWORD>(SS_OWNERDRAW)) << names[i] << ": its text would be drawn";
    }
    std::vector<bool> expected(16, false);
    expected[0] = expected[1] = true;
    EXPECT_EQ(shown, expected) << "only a 2-colour palette's swatches are there to be read";
    if (FAILED(read[4].made) && WineVersion()) {
        std::printf("MSAA gives no object for a dialog's controls under Wine %s (0x%08lx); read from the controls instead\n",
                    WineVersion(), static_cast<unsigned long>(read[4].made));
        return;
    }
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(read[i].name, names[i]);
        EXPECT_TRUE(read[i].role == ROLE_SYSTEM_STATICTEXT || read[i].role == ROLE_SYSTEM_GRAPHIC) << names[i] << ": role " << read[i].role;
    }
    EXPECT_EQ(read[4].name, names[4]);
    EXPECT_EQ(read[4].role, ROLE_SYSTEM_PUSHBUTTON);
}

TEST_F(LongRun, StopEndsTheRunAfterTheFileUnderWayAndTheWindowStays)
{
    TestDlg dlg;
    ModalScript script;
    Start(script);
    std::string summary, progress;
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        Click(d, IDC_BROWSE);
        Click(d, IDC_FILTER);
        EXPECT_EQ(ControlText(d, IDC_FILTER), "Stop");
        EXPECT_FALSE(IsWindowEnabled(Control(d, IDC_BROWSE)));
        EXPECT_FALSE(IsWindowEnabled(Control(d, IDC_SELECT_PALETTE)));
        EXPECT_FALSE(IsWindowEnabled(Control(d, IDC_PREVIEW)));
        Wait(150);
        // The file under way by its name alone: the status line is short.
        progress = ControlText(d, IDC_STATUS);
        Click(d, IDC_FILTER);
        EXPECT_TRUE(RunLoopUntil([&] { return ControlText(d, IDC_FILTER) == "Filter!"; }, 60000));
        summary = ControlText(d, IDC_STATUS);
        EXPECT_TRUE(IsWindowEnabled(Control(d, IDC_BROWSE)));
        EXPECT_TRUE(IsWindowEnabled(Control(d, IDC_PREVIEW)));
        d.EndDialog(IDCANCEL);
    });
    const size_t done = FilteredPrefix();
    EXPECT_LT(done, m_files.size()) << "the run ended before Stop";
    EXPECT_EQ(summary, std::to_string(done) + " file(s) successfully filtered, 0 error(s).");
    EXPECT_TRUE(std::regex_match(progress, std::regex(R"(Filtering [0-9]+ of 40: big-1[0-9][0-9]\.bmp( \([0-9]+%\))?)"))) << progress;
}

TEST_F(LongRun, ClosingDuringARunEndsTheDialogAfterTheFileUnderWay)
{
    TestDlg dlg;
    ModalScript script;
    Start(script);
    bool stillRunning = false;
    const INT_PTR result = script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        Click(d, IDC_BROWSE);
        Click(d, IDC_FILTER);
        Wait(150);
        stillRunning = ControlText(d, IDC_FILTER) == "Stop";
        // The title bar's close, twice: the second asks nothing more.
        PostMessageW(d.GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageW(d.GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_TRUE(stillRunning) << "the run ended before the close";
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_LT(FilteredPrefix(), m_files.size());
}

}  // namespace
