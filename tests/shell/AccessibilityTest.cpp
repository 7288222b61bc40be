// The dialogs as a screen reader meets them, read through Qt's accessibility layer, which is
// what AT-SPI is served from: every control's role and name, the painted parts of the Preview
// named in words, and the status line's changes during a run told as text changes.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QImage>
#include <QPalette>

#include <cstring>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "FilterDriver.h"
#include "PreviewDlg.h"
#include "TavrelDlg.h"
#include "TestFiles.h"

namespace {

struct Node {
    QAccessible::Role role;
    std::string name;
    std::string description;
    bool invisible;
};

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The window's accessible children, as a screen reader walks them, by the widget they stand
// for.
std::map<const QObject*, Node> Tree(CWnd& dialog)
{
    std::map<const QObject*, Node> nodes;
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(AfxWidgetOf(dialog.GetSafeHwnd()));
    EXPECT_NE(window, nullptr);
    if (!window)
        return nodes;
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    CString title;
    dialog.GetWindowText(title);
    EXPECT_EQ(Utf8(window->text(QAccessible::Name)), title.str());
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        if (!child)
            continue;
        EXPECT_EQ(child->parent()->object(), window->object()) << "child " << i << " does not lead back to its window";
        nodes[child->object()] = Node{child->role(), Utf8(child->text(QAccessible::Name)), Utf8(child->text(QAccessible::Description)),
                                      child->state().invisible != 0};
    }
    return nodes;
}

Node NodeOf(CWnd& dialog, int id)
{
    const std::map<const QObject*, Node> tree = Tree(dialog);
    const auto found = tree.find(Control(dialog, id));
    EXPECT_NE(found, tree.end()) << "control " << id << " is not in the accessible tree";
    return found == tree.end() ? Node{QAccessible::NoRole, "", "", true} : found->second;
}

ModalScript::Answer Choose(std::vector<std::string> paths)
{
    return [paths](const CModalWindow& window) {
        ASSERT_EQ(window.kind, CModalWindow::FileDialog);
        window.ChooseFiles(std::vector<CString>(paths.begin(), paths.end()));
    };
}

}  // namespace

TEST(Accessibility, TheMainWindowsControlsHaveTheirRolesAndNames)
{
    CTavrelDlg dlg;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        const std::map<const QObject*, Node> tree = Tree(d);
        EXPECT_EQ(tree.size(), 5u);
        const Node status = NodeOf(d, IDC_STATUS);
        EXPECT_EQ(status.role, QAccessible::EditableText);
        EXPECT_EQ(status.name, "Select Files.");
        const std::pair<int, const char*> buttons[] = {
            {IDC_FILTER, "Filter!"}, {IDC_BROWSE, "Browse"}, {IDC_SELECT_PALETTE, "Select Palette"}, {IDC_PREVIEW, "Preview..."}};
        for (const auto& [id, name] : buttons) {
            const Node button = NodeOf(d, id);
            EXPECT_EQ(button.role, QAccessible::Button) << name;
            EXPECT_EQ(button.name, name);
        }
        d.EndDialog(IDCANCEL);
    });
}

// The status line is known by what it says, through a run too: a screen reader that reads
// it hears the run's progress and then its summary. (That each change is told as a text change
// is seen over AT-SPI, which the offscreen platform has none of.)
TEST(Accessibility, TheStatusLinesNameFollowsItThroughARun)
{
    const TempDir dir;
    const BmpShape large{.width = 2000, .height = 2000};
    for (const char* name : {"a.bmp", "b.bmp"})
        WriteBytes(dir.path(name), MakeBmp(large));
    WriteBytes(dir.path("palette.act"), SearchedPalette({{225, 0, 0}}));
    CTavrelDlg dlg;
    ModalScript script;
    script.Then(Choose({dir.path("palette.act")}));
    script.Then(Choose({dir.path("a.bmp"), dir.path("b.bmp")}));
    std::set<std::string> during;
    std::string chosen, after;
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_SELECT_PALETTE);
        Click(d, IDC_BROWSE);
        chosen = NodeOf(d, IDC_STATUS).name;
        ClickFilter(d);
        ASSERT_TRUE(RunLoopUntil([&] {
            if (IsRunning(d)) {
                const Node status = NodeOf(d, IDC_STATUS);
                EXPECT_EQ(status.name, ControlText(d, IDC_STATUS));
                during.insert(status.name);
            }
            return !IsRunning(d);
        }));
        after = NodeOf(d, IDC_STATUS).name;
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(chosen, "Files Set!");
    during.erase("Files Set!");
    EXPECT_FALSE(during.empty()) << "the run's progress was never read";
    for (const std::string& name : during)
        EXPECT_TRUE(name.rfind("Filtering 1 of 2: a.bmp", 0) == 0 || name.rfind("Filtering 2 of 2: b.bmp", 0) == 0) << name;
    EXPECT_EQ(after, "2 file(s) successfully filtered, 0 error(s).");
}

// The pictures and the swatches are painted, not controls: each is known by name, a swatch by
// its entry, its colour in hex and its share, and its tip gives the hex value; swatches past a
// short palette's colours are not there to be read.
TEST(Accessibility, ThePreviewsPaintedPartsAreNamedInWords)
{
    const TempDir dir;
    using Bgr = std::array<std::uint8_t, 3>;
    const Bgr red{0, 0, 255}, green{0, 255, 0}, grey{100, 100, 100}, white{255, 255, 255};
    WriteBytes(dir.path("sunset.bmp"), MakeBmp(BmpShape{4, 2}, [&](std::uint32_t row, std::uint32_t column) {
                   if (row == 1)
                       return column < 2 ? red : green;
                   return column == 0 ? white : grey;
               }));
    const std::vector<CString> paths{CString(dir.path("sunset.bmp"))};
    Palette palette;
    palette.count = 3;
    const BYTE colours[] = {225, 0, 0, 0, 225, 0, 225, 225, 225};
    std::memcpy(palette.bytes, colours, sizeof colours);
    CPreviewDlg preview(paths, palette, "warm.hex");
    ModalScript script;
    script.Run(preview, [&](CDialog&) {
        ASSERT_TRUE(RunLoopUntil([&] { return !preview.IsMakingPreview(); }, 60000));
        const Node before = NodeOf(preview, IDC_PREVIEW_BEFORE_PICTURE), after = NodeOf(preview, IDC_PREVIEW_AFTER_PICTURE);
        EXPECT_EQ(before.role, QAccessible::Graphic);
        EXPECT_EQ(before.name, "Before: sunset.bmp, 4 by 2");
        EXPECT_FALSE(before.invisible);
        EXPECT_EQ(after.role, QAccessible::Graphic);
        EXPECT_EQ(after.name, "After: sunset.bmp, 4 by 2");
        // Where the pictures are painted, so that a magnifier or a pointer finds them there.
        const CRect beforeRect = preview.BeforeRect();
        EXPECT_EQ(Control(preview, IDC_PREVIEW_BEFORE_PICTURE)->geometry(),
                  QRect(beforeRect.left, beforeRect.top, beforeRect.Width(), beforeRect.Height()));

        const char* const swatches[] = {"Entry 0: #E10000, 25% of the pixels", "Entry 1: #00E100, 25% of the pixels",
                                        "Entry 2: #E1E1E1, 13% of the pixels"};
        const char* const hex[] = {"#E10000", "#00E100", "#E1E1E1"};
        for (int k = 0; k < 3; ++k) {
            const Node swatch = NodeOf(preview, IDC_PREVIEW_SWATCH + k);
            EXPECT_EQ(swatch.role, QAccessible::Graphic) << k;
            EXPECT_EQ(swatch.name, swatches[k]);
            EXPECT_EQ(swatch.description, hex[k]) << "the swatch's tip";
            EXPECT_FALSE(swatch.invisible) << k;
            EXPECT_EQ(NodeOf(preview, IDC_PREVIEW_SHARE + k).description, hex[k]) << "the share's tip";
        }
        for (int k = 3; k < 16; ++k) {
            const std::map<const QObject*, Node> tree = Tree(preview);
            const auto found = tree.find(Control(preview, IDC_PREVIEW_SWATCH + k));
            EXPECT_TRUE(found == tree.end() || found->second.invisible) << "swatch " << k << " of a 3-colour palette can be read";
        }
        // The summary is read as it is shown.
        const Node summary = NodeOf(preview, IDC_PREVIEW_SUMMARY);
        EXPECT_EQ(summary.role, QAccessible::StaticText);
        EXPECT_EQ(summary.name, "63% of the pixels match the palette; 37% turn black.");
        preview.EndDialog(IDCANCEL);
    });
}

// In a dark theme and in a light high-contrast one, a swatch of the background's own colour
// still shows: its frame is the theme's text colour with a ring of the face colour inside, and
// each picture has a frame of the text colour just outside it.
TEST(Accessibility, SwatchesAndPicturesKeepAFrameInAnyTheme)
{
    struct Theme {
        const char* name;
        QColor face, text;
    };
    const Theme themes[] = {{"dark", QColor(0x1E, 0x1E, 0x1E), QColor(0xF0, 0xF0, 0xF0)},
                            {"high contrast", QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x00, 0x00)}};
    const QPalette original = QApplication::palette();
    const TempDir dir;
    WriteBytes(dir.path("a.bmp"), MakeBmp(BmpShape{2, 2}));
    for (const Theme& theme : themes) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, theme.face);
        palette.setColor(QPalette::WindowText, theme.text);
        QApplication::setPalette(palette);
        // The first entry is the face colour itself, the worst case for a swatch.
        Palette colours;
        colours.count = 2;
        const BYTE entries[] = {static_cast<BYTE>(theme.face.red()), static_cast<BYTE>(theme.face.green()), static_cast<BYTE>(theme.face.blue()),
                                225, 0, 0};
        std::memcpy(colours.bytes, entries, sizeof entries);
        CPreviewDlg preview({CString(dir.path("a.bmp"))}, colours, "p.hex");
        ModalScript script;
        script.Run(preview, [&](CDialog&) {
            ASSERT_TRUE(RunLoopUntil([&] { return !preview.IsMakingPreview(); }, 60000));
            const QImage shown = AfxWidgetOf(preview.GetSafeHwnd())->grab().toImage();
            const auto at = [&](int x, int y) { return QColor(shown.pixel(x, y)); };
            for (int k = 0; k < 2; ++k) {
                const QRect swatch = Control(preview, IDC_PREVIEW_SWATCH + k)->geometry();
                ASSERT_GE(swatch.width(), 6) << theme.name;
                EXPECT_EQ(at(swatch.left(), swatch.top()), theme.text) << theme.name << ": swatch " << k << "'s frame";
                EXPECT_EQ(at(swatch.right(), swatch.bottom()), theme.text) << theme.name << ": swatch " << k << "'s frame";
                EXPECT_EQ(at(swatch.left() + 1, swatch.center().y()), theme.face) << theme.name << ": swatch " << k << "'s ring";
                const BYTE* entry = colours.bytes + 3 * k;
                EXPECT_EQ(at(swatch.center().x(), swatch.center().y()), QColor(entry[0], entry[1], entry[2])) << theme.name << ": swatch " << k;
            }
            for (const CRect& picture : {preview.BeforeRect(), preview.AfterRect()}) {
                ASSERT_GT(picture.Width(), 0);
                EXPECT_EQ(at(picture.left - 1, picture.top + picture.Height() / 2), theme.text) << theme.name << ": a picture's frame";
                EXPECT_EQ(at(picture.right, picture.top + picture.Height() / 2), theme.text) << theme.name << ": a picture's frame";
            }
            preview.EndDialog(IDCANCEL);
        });
    }
    QApplication::setPalette(original);
}
