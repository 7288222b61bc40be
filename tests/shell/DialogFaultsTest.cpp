// Faults met through the dialog: running out of memory in the middle of a batch, and a
// folder removed between Browse and Filter!. The dialog reports each and stays usable, and
// nothing on disk is lost or left behind.

#include <algorithm>

#include "DialogDriver.h"
#include "FilterDriver.h"
#include "FailingNew.h"
#include "ImageRewrite.h"
#include "Sanitizers.h"
#include "TavrelDlg.h"
#include "TestFiles.h"

namespace {

Bytes Image()
{
    return MakeBmp(BmpShape{4, 3}, [](std::uint32_t row, std::uint32_t column) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(60 * column), 255, static_cast<std::uint8_t>(90 * row)};
    });
}

Bytes FilteredImage(const Bytes& palette, int times)
{
    return MakeBmp(BmpShape{4, 3}, [&](std::uint32_t row, std::uint32_t column) {
        std::array<std::uint8_t, 3> bgr{static_cast<std::uint8_t>(60 * column), 255, static_cast<std::uint8_t>(90 * row)};
        for (int i = 0; i < times; ++i)
            bgr = ExpectedFilter(bgr, palette);
        return bgr;
    });
}

Bytes Palette16()
{
    return MakePalette({{0, 225, 0}, {90, 225, 0}, {0, 225, 45}, {180, 225, 120}});
}

ModalScript::Answer Choose(std::vector<std::string> paths)
{
    return [paths](const CModalWindow& window) {
        ASSERT_EQ(window.kind, CModalWindow::FileDialog);
        window.ChooseFiles(std::vector<CString>(paths.begin(), paths.end()));
    };
}

}  // namespace

// An allocation that fails at the second file ends the batch with "Out of memory."; the file
// before it is filtered, it and the one after are untouched, and the next Filter! works.
TEST(DialogFaults, OutOfMemoryIsReportedAndTheDialogStaysUsable)
{
    TempDir dir;
    WriteBytes(dir.path("palette.act"), Palette16());
    WriteBytes(dir.path("a.bmp"), Image());
    WriteBytes(dir.path("c.bmp"), Image());
    const Bytes big = MakeBmp(BmpShape{1000, 700});  // Needs a whole piece.
    WriteBytes(dir.path("big.bmp"), big);

    CTavrelDlg dlg;
    ModalScript script;
    script.Then(Choose({dir.path("a.bmp"), dir.path("big.bmp"), dir.path("c.bmp")}));
    script.Then(Choose({dir.path("palette.act")}));
    script.ThenOk();
    script.Then(Choose({dir.path("a.bmp"), dir.path("c.bmp")}));
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        Click(d, IDC_SELECT_PALETTE);
        {
            const FailingNew failing(kPieceSize / 2);
            ASSERT_TRUE(FilterAndWait(d));
        }
        EXPECT_EQ(ControlText(d, IDC_STATUS), "Files Set!") << "no summary after the exception";
        EXPECT_TRUE(AfxWidgetOf(d.GetSafeHwnd())->isVisible());
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER)->IsWindowEnabled());
        Click(d, IDC_BROWSE);
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "2 file(s) successfully filtered, 0 error(s).");
        d.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(script.Seen().size(), 4u);
    const ModalRecord& box = script.Seen()[2];
    EXPECT_EQ(box.kind, CModalWindow::MessageBox);
    EXPECT_EQ(box.text, "Out of memory.");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(ReadBytes(dir.path("a.bmp")), FilteredImage(Palette16(), 2));
    EXPECT_EQ(ReadBytes(dir.path("c.bmp")), FilteredImage(Palette16(), 1));
    EXPECT_EQ(ReadBytes(dir.path("big.bmp")), big);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "big.bmp", "c.bmp", "palette.act"}));
}

// The chosen files' folder is removed before Filter!: each file is one error, no box
// appears, and nothing is created in its place.
TEST(DialogFaults, AFolderRemovedBetweenBrowseAndFilterCountsEachFile)
{
    TempDir dir;
    WriteBytes(dir.path("palette.act"), Palette16());
    const std::string folder = dir.path("photos");
    std::filesystem::create_directory(folder);
    WriteBytes(folder + "/a.bmp", Image());
    WriteBytes(folder + "/b.bmp", Image());

    CTavrelDlg dlg;
    ModalScript script;
    script.Then(Choose({folder + "/a.bmp", folder + "/b.bmp"}));
    script.Then(Choose({dir.path("palette.act")}));
    script.Run(dlg, [&](CDialog& d) {
        Click(d, IDC_BROWSE);
        Click(d, IDC_SELECT_PALETTE);
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(FilterAndWait(d));
        EXPECT_EQ(ControlText(d, IDC_STATUS), "0 file(s) successfully filtered, 2 error(s).");
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(script.Seen().size(), 2u) << "no message box";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"palette.act"});
}
