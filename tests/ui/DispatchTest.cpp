/*
 * Drives two dialogs built from in-memory templates with keys and commands, and checks which
 * handler each one reaches. The fixture installs the template lookup for the length of each test,
 * so a CPickerDlg made with IDD_PICKER or IDD_PLAIN finds its controls. CPickerDlg records every
 * handler it runs in m_calls and exchanges m_strName with the edit. From these a case can tell
 * which button Enter reached, whether OnOK saved the controls, and whether the dialog is still
 * open. CHelpApp counts the commands that nothing in the dialog binds.
 */
#include "DialogDriver.h"

namespace {

constexpr UINT IDD_PICKER = 600;
constexpr UINT IDD_PLAIN = 601;
constexpr int IDC_NAME = 10;
constexpr int IDC_APPLY = 11;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;

// One dialog with a default button, one without.
const AFX_DIALOG_ITEM kPickerItems[] = {
    {AfxControlClass::Edit, IDC_NAME, "name", 5, 5, 60, 12, kChild | WS_BORDER},
    {AfxControlClass::Button, IDC_APPLY, "Apply", 70, 5, 40, 12, kChild | BS_DEFPUSHBUTTON},
    {AfxControlClass::Button, IDCANCEL, "Cancel", 70, 20, 40, 12, kChild},
};
const AFX_DIALOG_ITEM kPlainItems[] = {
    {AfxControlClass::Edit, IDC_NAME, nullptr, 5, 5, 60, 12, kChild | WS_BORDER},
    {AfxControlClass::Button, IDC_APPLY, "Apply", 70, 5, 40, 12, kChild},
};
const AFX_DIALOG_TEMPLATE kPicker = {IDD_PICKER, 120, 40, "Picker", kFrame, 0, "MS Shell Dlg", 8, kPickerItems, std::size(kPickerItems)};
const AFX_DIALOG_TEMPLATE kPlain = {IDD_PLAIN, 120, 40, "Plain", kFrame, 0, "MS Shell Dlg", 8, kPlainItems, std::size(kPlainItems)};

const AFX_DIALOG_TEMPLATE* Templates(UINT id)
{
    // Any other id gives nullptr, so a dialog made with an id outside these two finds no template.
    return id == IDD_PICKER ? &kPicker : id == IDD_PLAIN ? &kPlain : nullptr;
}

class CPickerDlg : public CDialog {
public:
    explicit CPickerDlg(UINT id) : CDialog(id) {}

    std::vector<std::string> m_calls;
    CString m_strName;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        // DDX_Text ties IDC_NAME to m_strName both ways; the direction depends on pDX, as
        // UpdateData(TRUE) and UpdateData(FALSE) show in DataExchangeGoesBothWays.
        DDX_Text(pDX, IDC_NAME, m_strName);
    }
    void OnApply() { m_calls.push_back("apply"); }
    // Bound again here, so it wins over the base class's binding of IDCANCEL.
    void OnCancelClicked()
    {
        m_calls.push_back("cancel");
        // Without EndDialog this binding would take Cancel and leave the dialog open, while the
        // cases expect IDCANCEL as the result.
        EndDialog(IDCANCEL);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPickerDlg, CDialog)
    ON_BN_CLICKED(IDC_APPLY, &CPickerDlg::OnApply)
    ON_BN_CLICKED(IDCANCEL, &CPickerDlg::OnCancelClicked)
END_MESSAGE_MAP()

class CHelpApp : public CWinApp {
public:
    int m_nHelp = 0;

protected:
    // Counts instead of showing help, so a test can see how many times the command arrived.
    void OnHelpCommand() { ++m_nHelp; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHelpApp, CWinApp)
    ON_COMMAND(ID_HELP, &CHelpApp::OnHelpCommand)
END_MESSAGE_MAP()

class Dispatch : public testing::Test {
protected:
    // Set before any dialog in the test is built and cleared afterwards, so other tests do not
    // find these templates.
    Dispatch() { AfxSetDialogTemplates(&Templates); }
    ~Dispatch() override { AfxSetDialogTemplates(nullptr); }
};

// Enter clicks the focused push button, else the default one, else sends IDOK; the most
// derived binding of a command wins.
TEST_F(Dispatch, EnterAndEscapeFollowTheFocusAndTheDefaultButton)
{
    struct Case {
        UINT dialog;
        int focus;
        Qt::Key key;
        std::vector<std::string> calls;
        INT_PTR result;  // 0: still open afterwards.
    };
    // With focus on the edit, Enter goes to the default button, Apply, which does not close the
    // dialog. With focus on Cancel, Enter clicks Cancel. Escape goes to IDCANCEL's handler. The
    // plain dialog has no default button, so Enter on its edit ends with IDOK, while Enter on
    // Apply clicks Apply.
    const Case cases[] = {
        {IDD_PICKER, IDC_NAME, Qt::Key_Return, {"apply"}, 0},
        {IDD_PICKER, IDCANCEL, Qt::Key_Return, {"cancel"}, IDCANCEL},
        {IDD_PICKER, IDC_NAME, Qt::Key_Escape, {"cancel"}, IDCANCEL},
        {IDD_PLAIN, IDC_NAME, Qt::Key_Return, {}, IDOK},
        {IDD_PLAIN, IDC_APPLY, Qt::Key_Return, {"apply"}, 0},
    };
    for (const Case& c : cases) {
        CPickerDlg dlg(c.dialog);
        ModalScript script;
        const INT_PTR result = script.Run(dlg, [&](CDialog& d) {
            // Typing first lets the IDOK case show OnOK saving the text, and lets the other cases
            // show that nothing was saved.
            qobject_cast<QLineEdit*>(Control(d, IDC_NAME))->setText("typed");
            QWidget* focus = Control(d, c.focus);
            focus->setFocus();
            QTest::keyClick(focus, c.key);
            // A key that left the dialog open is followed by EndDialog(0) from the event loop, so
            // a result of 0 means the dialog was still open.
            if (AfxWidgetOf(d.GetSafeHwnd()) && AfxWidgetOf(d.GetSafeHwnd())->isVisible())
                QTimer::singleShot(0, AfxWidgetOf(d.GetSafeHwnd()), [&d] { d.EndDialog(0); });
        });
        EXPECT_EQ(result, c.result) << c.dialog << " " << c.focus << " " << c.key;
        EXPECT_EQ(dlg.m_calls, c.calls) << c.dialog << " " << c.focus << " " << c.key;
        if (c.result == IDOK) {
            EXPECT_EQ(dlg.m_strName, "typed") << "OnOK saves the controls into the members";
        } else {
            EXPECT_EQ(dlg.m_strName, "");
        }
    }
}

TEST_F(Dispatch, DataExchangeGoesBothWays)
{
    CPickerDlg dlg(IDD_PICKER);
    dlg.m_strName = "member";
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        EXPECT_EQ(ControlText(d, IDC_NAME), "member") << "OnInitDialog puts the members into the controls";
        qobject_cast<QLineEdit*>(Control(d, IDC_NAME))->setText("typed");
        // TRUE copies the control into the member; FALSE below copies the member back into the
        // control.
        d.UpdateData(TRUE);
        EXPECT_EQ(dlg.m_strName, "typed");
        dlg.m_strName = "other";
        d.UpdateData(FALSE);
        EXPECT_EQ(ControlText(d, IDC_NAME), "other");
        d.EndDialog(IDCANCEL);
    });
}

// A command no window binds goes on to the application, as F1's help command does.
TEST_F(Dispatch, UnhandledCommandsReachTheApplication)
{
    CHelpApp app;
    // Building the CWinApp makes it the application AfxGetApp returns, and unbound commands are
    // routed to it.
    ASSERT_EQ(AfxGetApp(), &app);
    CPickerDlg dlg(IDD_PICKER);
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        // F1 in the edit becomes ID_HELP, which neither the edit nor the dialog binds, so the
        // command reaches CHelpApp.
        QTest::keyClick(Control(d, IDC_NAME), Qt::Key_F1);
        EXPECT_EQ(app.m_nHelp, 1);
        // Sent rather than posted, so OnApply has already run when the next line checks.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED));
        EXPECT_EQ(app.m_nHelp, 1) << "a command the dialog binds stays there";
        EXPECT_EQ(dlg.m_calls, std::vector<std::string>{"apply"});
        d.EndDialog(IDCANCEL);
    });
}

}  // namespace
