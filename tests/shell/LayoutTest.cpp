#include <QFontInfo>
#include <QFontMetrics>

#include "AboutDlg.h"
#include "DialogDriver.h"
#include "TavrelDlg.h"

namespace {

struct Placement {
    UINT dialog;
    int id;     // IDC_STATIC: the static at position index among the dialog's controls.
    int index;
    int x, y, cx, cy;
};

// Every control of both dialogs, in dialog units.
const Placement kPlacements[] = {
    {IDD_TAVREL_DIALOG, IDC_STATUS, 0, 7, 7, 156, 12},
    {IDD_TAVREL_DIALOG, IDC_FILTER, 1, 73, 23, 56, 11},
    {IDD_TAVREL_DIALOG, IDC_BROWSE, 2, 165, 7, 52, 11},
    {IDD_TAVREL_DIALOG, IDC_SELECT_PALETTE, 3, 7, 23, 56, 11},
    {IDD_ABOUTBOX, IDC_STATIC, 0, 11, 17, 20, 20},
    {IDD_ABOUTBOX, IDC_STATIC, 1, 40, 10, 119, 8},
    {IDD_ABOUTBOX, IDC_STATIC, 2, 40, 25, 119, 8},
    {IDD_ABOUTBOX, IDOK, 3, 178, 7, 50, 16},
};

// The dialog manager's conversion: base units from the dialog font, each number rounded.
QRect Expected(const QFont& font, int x, int y, int cx, int cy)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (width / 26 + 1) / 2;
    const int baseY = metrics.height();
    const auto h = [&](int units) { return (units * baseX + 2) / 4; };
    const auto v = [&](int units) { return (units * baseY + 4) / 8; };
    return QRect(h(x), v(y), h(cx), v(cy));
}

void CheckLayout(CDialog& dialog, QSize dialogUnits)
{
    QWidget* window = dialog.GetSafeHwnd();
    const QFont font = window->font();
    EXPECT_EQ(font.pointSize(), 8);
    EXPECT_EQ(QFontInfo(font).styleHint(), QFont::SansSerif);
    EXPECT_EQ(window->size(), Expected(font, 0, 0, dialogUnits.width(), dialogUnits.height()).size());

    const QList<QWidget*> controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    int checked = 0;
    for (const Placement& p : kPlacements) {
        if (p.dialog != dialog.GetTemplateID())
            continue;
        QWidget* control = p.id == IDC_STATIC ? controls.value(p.index) : Control(dialog, p.id);
        ASSERT_NE(control, nullptr) << p.id << " #" << p.index;
        EXPECT_EQ(control, controls.value(p.index)) << "tab order: " << p.id << " #" << p.index;
        EXPECT_EQ(control->geometry(), Expected(font, p.x, p.y, p.cx, p.cy)) << "dialog " << p.dialog << " control " << p.id << " #" << p.index;
        ++checked;
    }
    EXPECT_EQ(checked, controls.size());
}

TEST(Layout, EveryControlSitsAtItsTemplateRectangle)
{
    CTavrelDlg dlg;
    ModalScript script;
    bool aboutChecked = false;
    script.Then([&](const CModalWindow& about) {
        CheckLayout(*about.dialog, QSize(235, 55));
        aboutChecked = true;
        about.End(IDOK);
    });
    script.Run(dlg, [&](CDialog& d) {
        CheckLayout(d, QSize(224, 41));
        d.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(aboutChecked);
}

}  // namespace
