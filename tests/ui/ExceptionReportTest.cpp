/*
 * Checks that an exception leaving a dialog's command handler is reported in a message box and
 * does not end the dialog. CThrowerDlg's one button counts once before calling m_raise and once
 * after it, so the two counts show the handler starting and never finishing. Each case clicks
 * twice and closes the dialog with Escape, and the script answers both boxes with OK. The script's
 * record of the first box gives the text, caption, icon, owner and modality the framework chose
 * for that kind of exception.
 */
#include <filesystem>
#include <new>

#include "DialogDriver.h"

namespace {

constexpr int IDC_THROW = 10;
constexpr UINT IDD_THROWER = 500;

const AFX_DIALOG_ITEM kThrowerItems[] = {
    {AfxControlClass::Button, IDC_THROW, "Throw", 5, 5, 40, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
};
const AFX_DIALOG_TEMPLATE kThrower = {
    IDD_THROWER, 100, 40, "Thrower", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT, 0, "MS Shell Dlg", 8,
    kThrowerItems, std::size(kThrowerItems),
};

// A dialog whose one command raises whatever the test gives it.
class CThrowerDlg : public CDialog {
public:
    CThrowerDlg() : CDialog(IDD_THROWER) {}

    std::function<void()> m_raise;
    int m_nFinished = 0;
    int m_nStarted = 0;

protected:
    void OnThrow()
    {
        ++m_nStarted;
        m_raise();
        ++m_nFinished;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CThrowerDlg, CDialog)
    ON_BN_CLICKED(IDC_THROW, &CThrowerDlg::OnThrow)
END_MESSAGE_MAP()

// The framework reports what leaves a command in a box of its own, and the dialog goes on.
TEST(ExceptionReport, CommandExceptionsAreShownAndTheDialogStaysOpen)
{
    AfxSetDialogTemplates([](UINT id) -> const AFX_DIALOG_TEMPLATE* { return id == IDD_THROWER ? &kThrower : nullptr; });
    // The box's caption is expected to be the running program's file name, read through
    // /proc/self/exe, which ties this test to Linux.
    const std::string caption = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string text;
        QMessageBox::Icon icon;
        bool systemModal;
    };
    // File errors give a critical box with the path in the text. Memory failures, whether
    // std::bad_alloc or CMemoryException, give the same warning text and are the only cases marked
    // MB_SYSTEMMODAL.
    const Case cases[] = {
        {"file", [] { throw CFileException(CFileException::diskFull, "/data/b.bmp"); }, "Disk full while accessing /data/b.bmp.",
         QMessageBox::Critical, false},
        {"not found", [] { throw CFileException(CFileException::fileNotFound, "/data/p.act"); }, "/data/p.act was not found.",
         QMessageBox::Critical, false},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory.", QMessageBox::Warning, true},
        {"memory", [] { throw CMemoryException(); }, "Out of memory.", QMessageBox::Warning, true},
    };
    for (const Case& c : cases) {
        CThrowerDlg dlg;
        dlg.m_raise = c.raise;
        ModalScript script;
        // One OK for each of the two boxes the clicks raise, so Seen must end up holding exactly
        // two records.
        script.ThenOk();
        script.ThenOk();
        const INT_PTR result = script.Run(dlg, [&](CDialog& d) {
            Click(d, IDC_THROW);
            EXPECT_TRUE(AfxWidgetOf(d.GetSafeHwnd())->isVisible()) << c.name;
            Click(d, IDC_THROW);  // Still answering commands.
            // Escape ends the dialog with IDCANCEL, which shows that neither box closed it.
            QTest::keyClick(AfxWidgetOf(d.GetSafeHwnd()), Qt::Key_Escape);
        });
        EXPECT_EQ(result, IDCANCEL) << c.name;
        EXPECT_EQ(dlg.m_nStarted, 2) << c.name;
        EXPECT_EQ(dlg.m_nFinished, 0) << c.name << ": the rest of the command does not run";
        ASSERT_EQ(script.Seen().size(), 2u) << c.name;
        const ModalRecord& box = script.Seen().front();
        EXPECT_EQ(box.kind, CModalWindow::MessageBox);
        EXPECT_EQ(box.text, c.text) << c.name;
        EXPECT_EQ(box.caption, caption) << c.name;
        EXPECT_EQ(box.icon, c.icon) << c.name;
        EXPECT_TRUE(box.ownedByDialog) << c.name;
        EXPECT_EQ(box.modality, Qt::ApplicationModal) << c.name;
        EXPECT_EQ((box.type & MB_SYSTEMMODAL) != 0, c.systemModal) << c.name;
    }
    // Cleared so that later tests do not find this template.
    AfxSetDialogTemplates(nullptr);
}

}  // namespace
