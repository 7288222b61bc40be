/*
 * Tests of the main dialog, each driven through ModalScript: a fresh TestDlg, which lifts the
 * dialog's protected members into reach, is run modally, and the body passed to Run inspects and
 * acts on the live window and then ends it with EndDialog so that Run returns its result. Windows
 * the dialog opens on its own, the system menu and the About box, are answered by callbacks queued
 * with Then before Run, one per window in the order they open.
 */
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include "AboutDlg.h"
#include "DialogDriver.h"
#include "TavrelDlg.h"

namespace {

// The dialog with its members in reach of the tests.
struct TestDlg : CTavrelDlg {
    using CTavrelDlg::m_hIcon;
    using CTavrelDlg::m_pPalette;
    using CTavrelDlg::m_strSelection;
    using CTavrelDlg::m_strStatus;
};

// The Qt widget behind the dialog's handle; once the dialog is destroyed the lookup gives null, as
// checked at the end of the first test.
QWidget* Window(CDialog& dialog)
{
    return AfxWidgetOf(dialog.GetSafeHwnd());
}

TEST(MainDialog, StartsWithTheStatusLineFocusedAndFilterDisabled)
{
    TestDlg dlg;
    // The icon is loaded by the constructor, before any window exists; the checks that follow are
    // of the unopened dialog: empty status and selection, no palette.
    EXPECT_EQ(dlg.m_hIcon, AfxLoadIcon(IDR_MAINFRAME));
    EXPECT_NE(dlg.m_hIcon, nullptr);
    EXPECT_TRUE(dlg.m_strStatus.IsEmpty());
    EXPECT_TRUE(dlg.m_strSelection.IsEmpty());
    EXPECT_EQ(dlg.m_pPalette, nullptr);

    ModalScript script;
    const INT_PTR result = script.Run(dlg, [&](CDialog& d) {
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Select Files.");
        // The member equals the shown text, so the initial data exchange has already run once.
        EXPECT_EQ(dlg.m_strStatus, "Select Files.");
        EXPECT_FALSE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        EXPECT_TRUE(d.GetDlgItem(IDC_BROWSE)->IsWindowEnabled());
        EXPECT_TRUE(d.GetDlgItem(IDC_SELECT_PALETTE)->IsWindowEnabled());
        EXPECT_TRUE(qobject_cast<QLineEdit*>(Control(d, IDC_STATUS))->isReadOnly());
        EXPECT_EQ(Window(d)->focusWidget(), Control(d, IDC_STATUS));
        EXPECT_EQ(Window(d)->windowTitle(), "Tavrel");
        // No button is the default, which keeps Enter from pressing Filter, Browse or Select
        // Palette.
        for (int id : {IDC_FILTER, IDC_BROWSE, IDC_SELECT_PALETTE})
            EXPECT_FALSE(qobject_cast<QPushButton*>(Control(d, id))->isDefault()) << id;

        // A fixed-size window whose frame offers only the close button.
        EXPECT_EQ(Window(d)->minimumSize(), Window(d)->maximumSize());
        const Qt::WindowFlags flags = Window(d)->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(Window(d)->windowIcon().isNull());
        // The large and the small icon are one and the same loaded icon, and WM_QUERYDRAGICON
        // hands it back as the drag cursor.
        EXPECT_EQ(d.GetIcon(TRUE), dlg.m_hIcon);
        EXPECT_EQ(d.GetIcon(FALSE), dlg.m_hIcon);
        EXPECT_EQ(reinterpret_cast<HCURSOR>(d.SendMessage(WM_QUERYDRAGICON)), dlg.m_hIcon);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Run has destroyed the window, not just hidden it: its handle no longer maps to a widget.
    EXPECT_EQ(AfxWidgetOf(dlg.GetSafeHwnd()), nullptr);
}

// How the dialog ends: Enter and Escape from the keyboard, and the title bar's close button.
TEST(MainDialog, EndsOnEnterEscapeAndClose)
{
    struct Case {
        const char* name;
        std::function<void(CDialog&)> act;
        INT_PTR result;
    };
    const Case cases[] = {
        {"Enter on the status line", [](CDialog& d) { QTest::keyClick(Control(d, IDC_STATUS), Qt::Key_Return); }, IDOK},
        {"keypad Enter", [](CDialog& d) { QTest::keyClick(Control(d, IDC_STATUS), Qt::Key_Enter, Qt::KeypadModifier); }, IDOK},
        {"Escape on the status line", [](CDialog& d) { QTest::keyClick(Control(d, IDC_STATUS), Qt::Key_Escape); }, IDCANCEL},
        {"Escape on a button",
         [](CDialog& d) {
             // Focus is moved first so that Escape arrives at a button rather than at the status
             // line.
             Control(d, IDC_BROWSE)->setFocus();
             QTest::keyClick(Control(d, IDC_BROWSE), Qt::Key_Escape);
         },
         IDCANCEL},
        {"close button", [](CDialog& d) { Window(d)->close(); }, IDCANCEL},
        {"Close in the system menu", [](CDialog& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE); }, IDCANCEL},
    };
    // Each case gets its own dialog and script, so a case that leaves the dialog in a changed
    // state cannot affect the next.
    for (const Case& c : cases) {
        TestDlg dlg;
        ModalScript script;
        bool stillOpen = false;
        const INT_PTR result = script.Run(dlg, [&](CDialog& d) {
            c.act(d);
            // Anything that did not end the dialog must not hang the test.
            QTimer::singleShot(0, Window(d), [&] {
                stillOpen = true;
                // -2 matches no expected result, so a case that leaves the dialog open fails both
                // on the result and on stillOpen.
                d.EndDialog(-2);
            });
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_FALSE(stillOpen) << c.name << " did not end the dialog";
        if (c.result == IDOK) {
            // Only the IDOK cases go through OnOK, whose data exchange copies the status text into
            // m_strStatus.
            EXPECT_EQ(dlg.m_strStatus, "Select Files.") << c.name << ": OnOK saves the dialog data";
        }
    }
}

TEST(MainDialog, MessageMapBindsTheHandlersInOrder)
{
    TestDlg dlg;
    // Read through a CCmdTarget reference, so that GetMessageMap is the virtual the framework
    // dispatches through.
    const CCmdTarget& target = dlg;
    struct Binding {
        UINT message, code, id;
    };
    const Binding expected[] = {
        {WM_SYSCOMMAND, 0, 0},
        {WM_PAINT, 0, 0},
        {WM_QUERYDRAGICON, 0, 0},
        {WM_COMMAND, BN_CLICKED, IDC_BROWSE},
        {WM_COMMAND, BN_CLICKED, IDC_FILTER},
        {WM_COMMAND, BN_CLICKED, IDC_SELECT_PALETTE},
        {WM_COMMAND, BN_CLICKED, IDC_PREVIEW},
        {WM_DROPFILES, 0, 0},
        {WM_CONTEXTMENU, 0, 0},
        {WM_INITMENUPOPUP, 0, 0},
        {WM_CLOSE, 0, 0},
        {WM_DESTROY, 0, 0},
        {WM_TIMER, 0, 0},
        {WM_COPYDATA, 0, 0},
        {WM_FILTER_PROGRESS, 0, 0},
        {WM_FILTER_DONE, 0, 0},
        {WM_UNDO_PROGRESS, 0, 0},
        {WM_UNDO_DONE, 0, 0},
    };
    // The table ends at the first entry whose pfn is null; entries are compared position by
    // position, so a reordered map fails as well as a changed one.
    const AFX_MSGMAP_ENTRY* entry = target.GetMessageMap()->lpEntries;
    size_t count = 0;
    for (; entry[count].pfn; ++count) {
        // An extra entry stops the test here, before expected is read past its end.
        ASSERT_LT(count, std::size(expected)) << "more entries than expected";
        EXPECT_EQ(entry[count].nMessage, expected[count].message) << count;
        EXPECT_EQ(entry[count].nCode, expected[count].code) << count;
        EXPECT_EQ(entry[count].nID, expected[count].id) << count;
    }
    // Catches a map shorter than expected, which the loop alone would pass.
    EXPECT_EQ(count, std::size(expected));
}

TEST(MainDialog, SystemMenuEndsWithTheAboutErrorsAndUndoEntries)
{
    TestDlg dlg;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        CMenu* menu = d.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        const UINT count = menu->GetMenuItemCount();
        ASSERT_EQ(count, 5u);
        CString text;
        menu->GetMenuString(0, text, MF_BYPOSITION);
        EXPECT_EQ(text, "&Close");
        EXPECT_EQ(menu->GetMenuItemID(0), SC_CLOSE);
        EXPECT_EQ(menu->GetMenuState(1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
        menu->GetMenuString(2, text, MF_BYPOSITION);
        EXPECT_EQ(text, "&About Tavrel...");
        EXPECT_EQ(menu->GetMenuItemID(2), static_cast<UINT>(IDM_ABOUTBOX));
        menu->GetMenuString(3, text, MF_BYPOSITION);
        EXPECT_EQ(text, "&Errors of the Last Run...");
        EXPECT_EQ(menu->GetMenuItemID(3), static_cast<UINT>(IDM_ERRORS));
        // With no run yet the Errors entry is grayed; the test does not check the Undo entry's
        // state.
        EXPECT_EQ(menu->GetMenuState(3, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED) << "no run yet, so no errors";
        menu->GetMenuString(4, text, MF_BYPOSITION);
        EXPECT_EQ(text, "&Undo Last Run...");
        EXPECT_EQ(menu->GetMenuItemID(4), static_cast<UINT>(IDM_UNDO));
        d.EndDialog(IDCANCEL);
    });
}

// The About box, reached as the user reaches it: the system menu from a right click on the
// dialog's free area, its About entry, then the box's own OK button.
TEST(MainDialog, AboutBoxOpensFromTheSystemMenuAndClosesWithOk)
{
    TestDlg dlg;
    ModalScript script;
    QStringList menuTexts;
    bool aboutChecked = false;
    // The first queued callback answers the system menu: it records each entry, a separator as
    // "-", and ends the menu with IDM_ABOUTBOX as if that entry were clicked.
    script.Then([&](const CModalWindow& menu) {
        ASSERT_EQ(menu.kind, CModalWindow::Menu);
        for (QAction* action : AfxWidgetOf(menu.hWnd)->actions())
            menuTexts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        menu.End(IDM_ABOUTBOX);
    });
    // The second callback answers the About box that the chosen entry opens.
    script.Then([&](const CModalWindow& about) {
        ASSERT_EQ(about.kind, CModalWindow::Dialog);
        ASSERT_NE(dynamic_cast<CAboutDlg*>(about.dialog), nullptr);
        EXPECT_EQ(AfxWidgetOf(about.hWnd)->windowTitle(), "About Tavrel");
        EXPECT_EQ(AfxWidgetOf(about.hWnd)->parentWidget(), AfxWidgetOf(dlg.GetSafeHwnd())) << "owned by the main dialog";
        QStringList texts;
        int icons = 0;
        for (QLabel* label : AfxWidgetOf(about.hWnd)->findChildren<QLabel*>()) {
            // A label holding a pixmap counts as the icon; every other label contributes its text,
            // in the order findChildren returns them.
            if (!label->pixmap().isNull())
                ++icons;
            else
                texts << label->text();
        }
        EXPECT_EQ(icons, 1);
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts[0], "Tavrel Version 1.0");
        EXPECT_EQ(texts[1], "BMP palette filter");
        auto* ok = qobject_cast<QPushButton*>(Control(*about.dialog, IDOK));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "OK");
        EXPECT_TRUE(ok->isDefault());
        aboutChecked = true;
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    const INT_PTR result = script.Run(dlg, [&](CDialog& d) {
        // (2, 2) is free area: in the layout test the nearest control begins at (12, 11).
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), Window(d)->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(Window(d), &click);
        // Back here only once the About box has closed.
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(top->isVisible() && top->windowTitle() == "About Tavrel");
        EXPECT_EQ(AfxWidgetOf(d.GetSafeHwnd())->isVisible(), true);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(aboutChecked);
    EXPECT_EQ(menuTexts, (QStringList{"&Close", "-", "&About Tavrel...", "&Errors of the Last Run...", "&Undo Last Run..."}));
}

TEST(MainDialog, AltSpaceOpensTheSystemMenuAndARightClickOnAControlDoesNot)
{
    TestDlg dlg;
    ModalScript script;
    // Counts the menus opened; End(0) dismisses each without a choice.
    int menus = 0;
    script.Then([&](const CModalWindow& menu) {
        EXPECT_EQ(menu.kind, CModalWindow::Menu);
        ++menus;
        menu.End(0);
    });
    script.Run(dlg, [&](CDialog& d) {
        QWidget* browse = Control(d, IDC_BROWSE);
        QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(3, 3), browse->mapToGlobal(QPoint(3, 3)));
        // A right click on a control is not taken as a right click on the dialog, so no menu
        // opens.
        QApplication::sendEvent(browse, &onButton);
        EXPECT_EQ(menus, 0);
        // Alt+Space opens the system menu at once, so the count is 1 as soon as keyClick returns.
        QTest::keyClick(Control(d, IDC_STATUS), Qt::Key_Space, Qt::AltModifier);
        EXPECT_EQ(menus, 1);
        d.EndDialog(IDCANCEL);
    });
}

// Minimised, the dialog paints its icon centred: x = (width - 32 + 1) / 2, likewise y.
TEST(MainDialog, PaintsTheIconCentredWhenMinimised)
{
    TestDlg dlg;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        QWidget* window = Window(d);
        window->showMinimized();
        // The dialog must report itself iconic before painting, for its paint to draw the icon
        // rather than the normal face.
        ASSERT_TRUE(d.IsIconic());
        QImage painted(window->size(), QImage::Format_ARGB32);
        // Magenta marks every pixel that render leaves untouched.
        painted.fill(Qt::magenta);
        // DrawWindowBackground makes render include the erased background, which is checked at (1,
        // 1) below.
        window->render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);

        const QImage icon = AfxIconOf(dlg.m_hIcon).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(32, 32));
        // For a 392 by 67 window, as in the layout test, x = (392 - 32 + 1) / 2 = 180 and y = (67
        // - 32 + 1) / 2 = 18.
        const int x = (window->width() - 32 + 1) / 2;
        const int y = (window->height() - 32 + 1) / 2;
        int compared = 0;
        for (int row = 0; row < 32; ++row)
            for (int column = 0; column < 32; ++column)
                if (qAlpha(icon.pixel(column, row)) == 255) {
                    ASSERT_EQ(painted.pixel(x + column, y + row), icon.pixel(column, row)) << column << "," << row;
                    ++compared;
                }
        // More than 800 of the 1024 pixels must have been compared, so the check cannot pass on a
        // nearly transparent icon.
        EXPECT_GT(compared, 800);
        // The erased background shows around it, not the controls.
        EXPECT_EQ(QColor(painted.pixel(1, 1)), window->palette().window().color());

        // Restoring the window must clear the iconic state again.
        window->showNormal();
        EXPECT_FALSE(d.IsIconic());
        d.EndDialog(IDCANCEL);
    });
}

}  // namespace
