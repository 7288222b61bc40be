#include <cstdlib>

#include <QFontInfo>
#include <QFontMetrics>

#include "AboutDlg.h"
#include "DialogDriver.h"
#include "TavrelDlg.h"

namespace {

// The dialogs are laid out in dialog units, converted with the base units of the dialog's
// font. The expectations are worked out by hand for the one font every machine running these
// tests has (fonts-dejavu-core): DejaVu Sans at 8 points on a 96 dpi screen, 11 pixels, whose
// A-Z a-z run is 353 pixels wide and whose lines are 13 high. Base units are then
// (353 / 26 + 1) / 2 = 7 across and 13 down, so x = units * 7 / 4 and y = units * 13 / 8,
// each rounded to the nearest pixel, halves up.
constexpr const char* kFontFamily = "DejaVu Sans";
constexpr int kFontPixels = 11, kAlphabetWidth = 353, kLineHeight = 13, kDpi = 96;

struct Placement {
    UINT dialog;
    int id;     // IDC_STATIC: the static at position index among the dialog's controls.
    int index;
    QRect pixels;  // Where the control must be; the template's x, y, cx, cy in dialog units beside it.
};

// Every control of both dialogs.
const Placement kPlacements[] = {
    {IDD_TAVREL_DIALOG, IDC_STATUS, 0, {12, 11, 273, 20}},  // 7, 7, 156, 12
    {IDD_TAVREL_DIALOG, IDC_FILTER, 1, {128, 37, 98, 18}},  // 73, 23, 56, 11
    {IDD_TAVREL_DIALOG, IDC_BROWSE, 2, {289, 11, 91, 18}},  // 165, 7, 52, 11
    {IDD_TAVREL_DIALOG, IDC_SELECT_PALETTE, 3, {12, 37, 98, 18}},  // 7, 23, 56, 11
    {IDD_TAVREL_DIALOG, IDC_PREVIEW, 4, {289, 37, 91, 18}},  // 165, 23, 52, 11
    {IDD_ABOUTBOX, IDC_STATIC, 0, {19, 28, 35, 33}},  // 11, 17, 20, 20
    {IDD_ABOUTBOX, IDC_STATIC, 1, {70, 16, 208, 13}},  // 40, 10, 119, 8
    {IDD_ABOUTBOX, IDC_STATIC, 2, {70, 41, 208, 13}},  // 40, 25, 119, 8
    {IDD_ABOUTBOX, IDOK, 3, {312, 11, 88, 26}},  // 178, 7, 50, 16
};

// windowPixels: the client area of a dialogUnits template, by the same rule.
void CheckLayout(CDialog& dialog, QSize windowPixels)
{
    QWidget* window = AfxWidgetOf(dialog.GetSafeHwnd());
    const QFont font = window->font();
    EXPECT_EQ(font.pointSize(), 8);
    EXPECT_EQ(QFontInfo(font).styleHint(), QFont::SansSerif);
    // The hand-worked numbers hold for this font only.
    const QFontMetrics metrics(font);
    ASSERT_EQ(QFontInfo(font).family(), QString::fromLatin1(kFontFamily));
    ASSERT_EQ(window->logicalDpiY(), kDpi);
    ASSERT_EQ(QFontInfo(font).pixelSize(), kFontPixels);
    ASSERT_EQ(metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")), kAlphabetWidth);
    ASSERT_EQ(metrics.height(), kLineHeight);
    EXPECT_EQ(window->size(), windowPixels);
    // Run again at the desktop's 150% and 200% (QT_SCALE_FACTOR): the same rectangles in the
    // window's own units, each of them that many pixels on the screen.
    if (const char* scale = std::getenv("QT_SCALE_FACTOR")) {
        EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), std::atof(scale));
    }

    const QList<QWidget*> controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    int checked = 0;
    for (const Placement& p : kPlacements) {
        if (p.dialog != dialog.GetTemplateID())
            continue;
        QWidget* control = p.id == IDC_STATIC ? controls.value(p.index) : Control(dialog, p.id);
        ASSERT_NE(control, nullptr) << p.id << " #" << p.index;
        EXPECT_EQ(control, controls.value(p.index)) << "tab order: " << p.id << " #" << p.index;
        EXPECT_EQ(control->geometry(), p.pixels) << "dialog " << p.dialog << " control " << p.id << " #" << p.index;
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
        CheckLayout(*about.dialog, QSize(411, 89));  // 235 x 55 units.
        aboutChecked = true;
        about.End(IDOK);
    });
    script.Run(dlg, [&](CDialog& d) {
        CheckLayout(d, QSize(392, 67));  // 224 x 41 units.
        d.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(aboutChecked);
}

}  // namespace
