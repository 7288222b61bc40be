// The Preview window as the user meets it: opened from Preview..., each chosen file before
// and after with the palette's swatches and shares, refused files in the run's words, a window
// that grows, stays free while a large file is read, and leaves every file as it was.

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <QPushButton>

#include <fstream>

#include "DialogDriver.h"
#include "FilterDriver.h"
#include "PreviewDlg.h"
#include "TavrelDlg.h"
#include "PaletteFiles.h"
#include "TestFiles.h"

namespace {

using Bgr = std::array<std::uint8_t, 3>;

// Colours are stored as blue, green, red bytes, the same order ShownAt returns. kGrey is the one
// colour here that the test palette does not match, so it becomes black in the After picture.
const Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kGrey{100, 100, 100}, kWhite{255, 255, 255};

// Red, green and white are searched; grey reduces to 75, 75, 75, which is not.
Bytes TestPalette()
{
    // The share controls follow this order: share 0 is red, share 1 is green and share 2 is white.
    // For example, c.bmp has one white pixel out of three, so it shows 33% in the third share.
    return SearchedPalette({{225, 0, 0}, {0, 225, 0}, {225, 225, 225}});
}

// Answers the next modal window in a script. That window must be a file dialog, and the given
// paths are chosen in it. The lambda keeps its own copy of the paths.
ModalScript::Answer Choose(std::vector<std::string> paths)
{
    return [paths](const CModalWindow& window) {
        ASSERT_EQ(window.kind, CModalWindow::FileDialog);
        window.ChooseFiles(std::vector<CString>(paths.begin(), paths.end()));
    };
}

// a.bmp: 2 x 2, red and green over grey and white; b.bmp: 8 bits a pixel, which the run
// refuses; c.bmp: 1 x 3, white over grey over grey.
class PreviewFiles {
public:
    PreviewFiles()
    {
        // The palette goes into the same folder as the images, which is why ExpectUntouched lists
        // palette.act among the folder's names.
        WriteBytes(m_dir.path("palette.act"), TestPalette());
        // Rows from the bottom: the file's row 1 is the picture's top.
        WriteBytes(Path("a.bmp"), MakeBmp(BmpShape{2, 2}, [](std::uint32_t row, std::uint32_t column) {
                       // Worked case: file row 1, column 0 is the picture's top-left pixel, so it
                       // is red. That is what QuarterOf(before, 0, 0) checks later.
                       return row == 1 ? (column == 0 ? kRed : kGreen) : (column == 0 ? kGrey : kWhite);
                   }));
        // The 8 bits a pixel are what make the run refuse this file. The Preview then shows a note
        // instead of a picture for it.
        WriteBytes(Path("b.bmp"), MakeBmp(BmpShape{4, 4, 40, 8}));
        // With three rows stored from the bottom, file row 2 is the top row. So the picture is
        // white on top and grey below.
        WriteBytes(Path("c.bmp"), MakeBmp(BmpShape{1, 3}, [](std::uint32_t row, std::uint32_t) { return row == 2 ? kWhite : kGrey; }));
        // The bytes are read back after writing, so ExpectUntouched compares each file against
        // exactly what is on disk.
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            m_originals.push_back(ReadBytes(Path(name)));
    }
    std::string Path(const std::string& name) const { return m_dir.path(name); }
    std::vector<std::string> Images() const { return {Path("a.bmp"), Path("b.bmp"), Path("c.bmp")}; }
    // Every file as it was, nothing added, and no lock left on any.
    void ExpectUntouched() const
    {
        const char* names[] = {"a.bmp", "b.bmp", "c.bmp"};
        // The three names are kept in the same order as m_originals, so index i pairs each file
        // with its saved bytes.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ReadBytes(Path(names[i])), m_originals[i]) << names[i];
            // If the file cannot be opened, fd is -1 and the flock below fails, so a missing file
            // is also reported.
            const int fd = ::open(Path(names[i]).c_str(), O_RDONLY);
            // A non-blocking exclusive flock fails at once if another open file already holds a
            // flock lock on it. Success therefore means no such lock remains.
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << names[i] << " is still locked";
            ::close(fd);
        }
        // Any extra file left in the folder, such as a copy or a temporary file, makes this list
        // differ.
        EXPECT_EQ(m_dir.names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "palette.act"}));
    }
    const TempDir& Dir() const { return m_dir; }

private:
    TempDir m_dir;
    std::vector<Bytes> m_originals;
};

// Gets the Preview object behind a modal window. A window of any other kind is reported, together
// with its caption.
CPreviewDlg& PreviewOf(const CModalWindow& window)
{
    auto* preview = dynamic_cast<CPreviewDlg*>(window.dialog);
    EXPECT_NE(preview, nullptr) << "not the Preview window: " << window.caption.str();
    return *preview;
}

bool Made(CPreviewDlg& preview)
{
    // Runs the event loop until the Preview stops making a preview, with a generous limit for slow
    // file reads. Returns false if the limit passes first.
    return RunLoopUntil([&] { return !preview.IsMakingPreview(); }, 60000);
}

std::vector<std::string> Shares(CPreviewDlg& preview)
{
    std::vector<std::string> shares;
    // There are 16 share controls, with consecutive ids starting at IDC_PREVIEW_SHARE.
    for (int k = 0; k < 16; ++k)
        shares.push_back(ControlText(preview, IDC_PREVIEW_SHARE + k));
    return shares;
}

std::vector<std::string> SharesOf(std::vector<std::string> first)
{
    // Pads the list to 16 entries with "0%". For example, {"25%","25%","25%"} gains 13 entries of
    // "0%", because a 256-colour palette shows 0% for colours no pixel uses.
    first.resize(16, "0%");
    return first;
}

bool Enabled(CWnd& window, int id)
{
    // Returns true when the control with this id accepts input.
    return window.GetDlgItem(id)->IsWindowEnabled() != FALSE;
}

// The colour the window shows at a point of its client area.
Bgr ShownAt(CPreviewDlg& preview, int x, int y)
{
    // Renders the window as it is currently painted, rather than reading the screen.
    const QImage image = AfxWidgetOf(preview.GetSafeHwnd())->grab().toImage();
    // The grab has a pixel for each of the screen's: twice as many each way at 200%.
    const qreal ratio = image.devicePixelRatio();
    // Scales the point by the grab's pixel ratio. For example, point (10, 20) reads pixel (20, 40)
    // at a ratio of 2.
    const QRgb pixel = image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    // Qt gives red, green and blue separately; they are reordered here so the result compares
    // directly with the Bgr constants.
    return {static_cast<std::uint8_t>(qBlue(pixel)), static_cast<std::uint8_t>(qGreen(pixel)), static_cast<std::uint8_t>(qRed(pixel))};
}

// Each quarter of a picture's rectangle, at its centre.
Bgr QuarterOf(CPreviewDlg& preview, const CRect& rect, int column, int row)
{
    // Column and row are each 0 or 1. The point is left + width·(2c+1)/4, so in a 100-wide
    // rectangle the two centres are at 25 and 75.
    return ShownAt(preview, rect.left + rect.Width() * (2 * column + 1) / 4, rect.top + rect.Height() * (2 * row + 1) / 4);
}

}  // namespace

TEST(PreviewDialog, PreviewWaitsForFilesAndAPaletteAndForTheRun)
{
    const PreviewFiles files;
    // This large file sits among the chosen files so the run is still going when the button is
    // checked right after ClickFilter.
    const BmpShape large{2000, 2000};
    WriteBytes(files.Path("large.bmp"), MakeBmp(large));
    CTavrelDlg dlg;
    ModalScript script;
    // Answers are used in order. The palette dialog opens first because Select Palette is clicked
    // first; Browse opens the second dialog.
    script.Then(Choose({files.Path("palette.act")}));
    script.Then(Choose({files.Path("large.bmp"), files.Path("a.bmp")}));
    std::vector<bool> enabled;
    script.Run(dlg, [&](CDialog& d) {
        EXPECT_EQ(ControlText(d, IDC_PREVIEW), "Preview...");
        enabled.push_back(Enabled(d, IDC_PREVIEW));
        Click(d, IDC_SELECT_PALETTE);
        enabled.push_back(Enabled(d, IDC_PREVIEW));
        Click(d, IDC_BROWSE);
        enabled.push_back(Enabled(d, IDC_PREVIEW));
        ClickFilter(d);
        ASSERT_TRUE(IsRunning(d));
        enabled.push_back(Enabled(d, IDC_PREVIEW));
        ASSERT_TRUE(RunLoopUntil([&] { return !IsRunning(d); }));
        enabled.push_back(Enabled(d, IDC_PREVIEW));
        d.EndDialog(IDCANCEL);
    });
    // Preview is enabled only when both a palette and files are chosen and no run is in progress.
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, true, false, true})) << "none, palette, files, during the run, after it";
}

TEST(PreviewDialog, ShowsEachChosenFileBeforeAndAfterWithThePalettesShares)
{
    const PreviewFiles files;
    CTavrelDlg dlg;
    ModalScript script;
    // These answers match the order of clicks below: Browse first, then Select Palette.
    script.Then(Choose(files.Images()));
    script.Then(Choose({files.Path("palette.act")}));
    bool previewed = false;
    script.Then([&](const CModalWindow& window) {
        CPreviewDlg& p = PreviewOf(window);
        EXPECT_EQ(window.caption, "Preview");
        ASSERT_TRUE(Made(p));
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_NAME), "a.bmp");
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_POSITION), "1 of 3");
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_PALETTE), "Palette: palette.act, 256 colours (768-byte ACT)");
        // Red, green and white match the palette, but grey does not. That gives 3 of 4 pixels at
        // 75%, and 1 of 4 turned black at 25%.
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_SUMMARY), "75% of the pixels match the palette; 25% turn black.");
        EXPECT_EQ(Shares(p), SharesOf({"25%", "25%", "25%"}));
        // On the first file, Previous is disabled while Next is enabled.
        EXPECT_FALSE(Enabled(p, IDC_PREVIEW_PREVIOUS));
        EXPECT_TRUE(Enabled(p, IDC_PREVIEW_NEXT));
        EXPECT_FALSE(p.GetDlgItem(IDC_PREVIEW_NOTE)->IsWindowVisible());
        // The pictures as painted: the file's own colours, then the palette's and black.
        const CRect before = p.BeforeRect(), after = p.AfterRect();
        ASSERT_GT(before.Width(), 0);
        EXPECT_EQ(before.Width(), before.Height()) << "a square image is drawn square";
        EXPECT_LT(before.right, after.left);
        EXPECT_EQ(QuarterOf(p, before, 0, 0), kRed);
        EXPECT_EQ(QuarterOf(p, before, 1, 0), kGreen);
        EXPECT_EQ(QuarterOf(p, before, 0, 1), kGrey);
        EXPECT_EQ(QuarterOf(p, before, 1, 1), kWhite);
        // Each matched colour is drawn with the palette's 225 value. For example, red (0, 0, 255)
        // becomes (0, 0, 225) in blue-green-red order.
        EXPECT_EQ(QuarterOf(p, after, 0, 0), (Bgr{0, 0, 225}));
        EXPECT_EQ(QuarterOf(p, after, 1, 0), (Bgr{0, 225, 0}));
        // The grey quarter has no palette match, so it is drawn black.
        EXPECT_EQ(QuarterOf(p, after, 0, 1), (Bgr{0, 0, 0}));
        EXPECT_EQ(QuarterOf(p, after, 1, 1), (Bgr{225, 225, 225}));

        Click(p, IDC_PREVIEW_NEXT);
        ASSERT_TRUE(Made(p));
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_NAME), "b.bmp");
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_POSITION), "2 of 3");
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_NOTE), "This file would not be filtered: not a 24-bit uncompressed BMP.");
        EXPECT_TRUE(p.GetDlgItem(IDC_PREVIEW_NOTE)->IsWindowVisible());
        // A refused file gets a zero-width picture.
        EXPECT_EQ(p.BeforeRect().Width(), 0) << "a refused file has no picture";
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_SUMMARY), "");
        // A refused file shows all shares empty, not "0%".
        EXPECT_EQ(Shares(p), std::vector<std::string>(16, ""));
        EXPECT_TRUE(Enabled(p, IDC_PREVIEW_PREVIOUS));

        Click(p, IDC_PREVIEW_NEXT);
        ASSERT_TRUE(Made(p));
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_POSITION), "3 of 3");
        // c.bmp has one white pixel and two grey ones. That gives 1 of 3, shown as 33%, and 2 of 3
        // turned black, shown as 67%.
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_SUMMARY), "33% of the pixels match the palette; 67% turn black.");
        EXPECT_EQ(Shares(p), SharesOf({"0%", "0%", "33%"}));
        EXPECT_FALSE(Enabled(p, IDC_PREVIEW_NEXT));
        // The 1 × 3 picture is scaled into whole pixels, so a height within 3 of three times the
        // width is accepted.
        EXPECT_NEAR(p.BeforeRect().Width() * 3, p.BeforeRect().Height(), 3) << "a 1 x 3 image is drawn three times as tall";

        Click(p, IDC_PREVIEW_PREVIOUS);
        ASSERT_TRUE(Made(p));
        EXPECT_EQ(ControlText(p, IDC_PREVIEW_POSITION), "2 of 3");
        // Escape closes the Preview, and the main dialog's script continues after the Preview
        // click.
        QTest::keyClick(AfxWidgetOf(p.GetSafeHwnd()), Qt::Key_Escape);
        previewed = true;
    });
    std::string statusAfter;
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        Click(d, IDC_SELECT_PALETTE);
        // The Preview opens as a modal window and is handled by the third answer in the script.
        Click(d, IDC_PREVIEW);
        statusAfter = ControlText(d, IDC_STATUS);
        d.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(previewed);
    // Opening and closing the Preview must leave the status text set by choosing files.
    EXPECT_EQ(statusAfter, "Files Set!") << "the preview changed the main window";
    files.ExpectUntouched();
}

// Made larger, the window keeps its controls at their edges and the pictures grow with their
// proportions kept; it is never smaller than its template.
TEST(PreviewDialog, GrowsWithItsWindow)
{
    const PreviewFiles files;
    // The Preview is built directly from one path and a palette, without going through the main
    // window.
    const std::vector<CString> paths{CString(files.Path("c.bmp"))};
    Palette palette;
    // Copies the palette file's bytes into the Palette the Preview takes.
    std::memcpy(palette.bytes, TestPalette().data(), kPaletteFileSize);
    CPreviewDlg preview(paths, palette, "palette.act");
    ModalScript script;
    script.Run(preview, [&](CDialog&) {
        ASSERT_TRUE(Made(preview));
        QWidget* window = AfxWidgetOf(preview.GetSafeHwnd());
        const QSize made = window->size();
        // The window's minimum size equals its first size, so it can grow but never shrink below
        // that.
        EXPECT_EQ(window->minimumSize(), made);
        EXPECT_GT(window->maximumSize().width(), made.width()) << "the window cannot be made larger";
        const QRect next = Control(preview, IDC_PREVIEW_NEXT)->geometry();
        const QRect summary = Control(preview, IDC_PREVIEW_SUMMARY)->geometry();
        const QRect close = Control(preview, IDCANCEL)->geometry();
        const CRect picture = preview.BeforeRect();

        window->resize(made.width() + 300, made.height() + 200);
        // Gives the window time to lay out its controls after the resize.
        QTest::qWait(20);
        // Next keeps to the right edge, so it moves 300 to the right and does not change size.
        EXPECT_EQ(Control(preview, IDC_PREVIEW_NEXT)->geometry(), next.translated(300, 0));
        // The summary keeps to the bottom and stretches across. Its top and bottom move down 200,
        // and its right edge moves 300.
        EXPECT_EQ(Control(preview, IDC_PREVIEW_SUMMARY)->geometry(), summary.adjusted(0, 200, 300, 200));
        EXPECT_EQ(Control(preview, IDCANCEL)->geometry(), close.translated(300, 200));
        const CRect grown = preview.BeforeRect();
        // The picture takes all 200 of the extra height. Its width follows from the 1:3
        // proportions.
        EXPECT_EQ(grown.Height(), picture.Height() + 200);
        EXPECT_NEAR(grown.Width() * 3, grown.Height(), 3) << "the proportions were not kept";
        // The top quarter of the grown picture still falls in the white row.
        EXPECT_EQ(QuarterOf(preview, grown, 1, 0), kWhite);
        preview.EndDialog(IDCANCEL);
    });
}

// While a large file is read the window takes input: Next moves on before the first preview
// is made, and closing ends the reading.
TEST(PreviewDialog, StaysFreeWhileALargeFileIsRead)
{
    const PreviewFiles files;
    const std::string large = files.Path("large.bmp");
    {
        // The header of a 1 × 1 BMP is cut to its 54 bytes. Its width and height fields, at
        // offsets 18 and 22, are then overwritten with the large size.
        Bytes header = MakeBmp(BmpShape{1, 1});
        header.resize(54);
        const std::uint32_t width = 12288, height = 16384;
        PutU32(header, 18, width);
        PutU32(header, 22, height);
        std::ofstream out(large, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), 54);
        // Seeks to the last byte of the pixel data and writes a single zero. The file reaches its
        // full length, Stride(width) × 16384 bytes after the header, without the bytes in between
        // being written. The offset is computed in 64 bits.
        out.seekp(static_cast<std::streamoff>(54 + std::uint64_t{Stride(width)} * height - 1));
        out.put('\0');
    }
    Palette palette;
    std::memcpy(palette.bytes, TestPalette().data(), kPaletteFileSize);
    // Runs twice: once pressing Next while the large file is read, and once closing the window
    // while it is read.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed while reading" : "Next while reading");
        CPreviewDlg preview({CString(large), CString(files.Path("a.bmp"))}, palette, "palette.act");
        ModalScript script;
        bool makingAtTheClick = false;
        script.Run(preview, [&](CDialog&) {
            // This callback runs once the window takes input. If the preview is already made by
            // then, the large file was read before input was accepted.
            makingAtTheClick = preview.IsMakingPreview();
            EXPECT_EQ(ControlText(preview, IDC_PREVIEW_NOTE), "Making the preview...");
            if (close) {
                QTest::keyClick(AfxWidgetOf(preview.GetSafeHwnd()), Qt::Key_Escape);
                return;
            }
            // Next is pressed before the large file's preview exists. The Preview must then show
            // a.bmp, with its usual 75% summary.
            Click(preview, IDC_PREVIEW_NEXT);
            ASSERT_TRUE(Made(preview));
            EXPECT_EQ(ControlText(preview, IDC_PREVIEW_NAME), "a.bmp");
            EXPECT_EQ(ControlText(preview, IDC_PREVIEW_SUMMARY), "75% of the pixels match the palette; 25% turn black.");
            preview.EndDialog(IDCANCEL);
        });
        EXPECT_TRUE(makingAtTheClick) << "the large file was read before the window took input";
        // After either way of leaving, a non-blocking exclusive lock on the large file must
        // succeed.
        const int fd = ::open(large.c_str(), O_RDONLY);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the large file is still held";
        ::close(fd);
    }
}

// A palette of fewer than 16 colours shows the shares of its own colours only, and the label
// names its form, count and transparent index.
TEST(PreviewDialog, NamesThePalettesFormAndSharesOnlyItsRealColours)
{
    const PreviewFiles files;
    // Each case writes these three colours in a different palette format.
    const std::vector<palettes::Colour> colours = {{225, 0, 0}, {0, 225, 0}, {225, 225, 225}};
    const struct {
        std::string name;
        Bytes file;
        std::string label;
    } cases[] = {
        {"pico.hex", palettes::Hex(colours), "Palette: pico.hex, 3 colours (HEX)"},
        {"web.act", palettes::Act772(colours, 3, 1), "Palette: web.act, 3 colours (772-byte ACT), transparent index 1"},
        {"p.gpl", palettes::Gimp(colours), "Palette: p.gpl, 3 colours (GIMP)"},
    };
    std::vector<std::string> shown;
    for (const auto& c : cases) {
        WriteBytes(files.Path(c.name), c.file);
        CTavrelDlg dlg;
        ModalScript script;
        script.Then(Choose(files.Images()));
        script.Then(Choose({files.Path(c.name)}));
        // The case is captured by reference, which is valid because the script runs to completion
        // inside this loop step.
        script.Then([&](const CModalWindow& window) {
            CPreviewDlg& p = PreviewOf(window);
            ASSERT_TRUE(Made(p));
            shown.push_back(ControlText(p, IDC_PREVIEW_PALETTE));
            EXPECT_EQ(ControlText(p, IDC_PREVIEW_SUMMARY), "75% of the pixels match the palette; 25% turn black.");
            // With fewer than 16 colours, the shares after the third are empty, not the "0%" that
            // SharesOf gives for the 256-colour ACT.
            std::vector<std::string> shares(16, "");
            shares[0] = shares[1] = shares[2] = "25%";
            EXPECT_EQ(Shares(p), shares) << c.name;
            window.End(IDCANCEL);
        });
        script.Run(dlg, [&](CDialog& d) {
            Click(d, IDC_BROWSE);
            Click(d, IDC_SELECT_PALETTE);
            Click(d, IDC_PREVIEW);
            d.EndDialog(IDCANCEL);
        });
    }
    // Checks that each case reached its Preview before the labels are compared.
    ASSERT_EQ(shown.size(), std::size(cases));
    for (size_t k = 0; k < shown.size(); ++k)
        EXPECT_EQ(shown[k], cases[k].label);
}
