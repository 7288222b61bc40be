// The framework's windows on Win32: the dialog manager's keys and commands reaching the message
// map, data exchange, posted messages and timers, the system menu, message boxes and the
// exception report, the open-file dialog, drops, tooltips and lists, the hand-over of files
// between starts, resizable dialogs, moved and hidden controls, and painted colours.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "AfxInstance.h"
#include "AfxReport.h"
#include "TestFiles.h"
#include "Win32Dialogs.h"

namespace {

// Template ids that Templates resolves; CDialog's constructor is given one of these, and any other
// id finds no template.
constexpr UINT IDD_PICKER = 600;
constexpr UINT IDD_CANVAS = 601;
constexpr int IDC_NAME = 10;
constexpr int IDC_APPLY = 11;
constexpr int IDC_LIST = 12;
// A system-menu command id whose low four bits are zero, as Win32 requires, since the system uses
// those bits; masking nID with 0xFFF0 in OnSysCommand therefore still yields exactly this value.
constexpr UINT IDM_EXTRA = 0x0040;
// The name box of the Explorer-style open dialog: a combo box, or an edit in older dialogs
// (dlgs.h, whose neighbours would clash with the framework's own OPENFILENAME).
constexpr int kNameCombo = 0x047c;
constexpr int kNameEdit = 0x0480;

// What a drop carries, as shlobj.h lays it out: the offset of the paths, and how they are written.
struct DropHeader {
    // Offset in bytes from the start of the block to the first path; MakeDrop sets it to
    // sizeof(DropHeader), so the paths follow the header directly.
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    // Nonzero means the paths are UTF-16; pt and fNC stay zero because MakeDrop allocates zeroed
    // memory.
    BOOL fWide;
};

// Shared by every control of both templates, so each starts visible and in the tab order.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// Has no WS_THICKFRAME, so the picker keeps its size; kCanvas adds that style to become resizable.
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;

// Each item gives its class, id, text, then x, y, width and height in dialog units, then its
// style; the canvas test confirms this order by mapping the label's template rectangle.
const AFX_DIALOG_ITEM kPickerItems[] = {
    {AfxControlClass::Edit, IDC_NAME, "name", 5, 5, 60, 12, kChild | WS_BORDER | ES_AUTOHSCROLL},
    {AfxControlClass::Button, IDC_APPLY, "Apply", 70, 5, 40, 12, kChild | BS_PUSHBUTTON},
    {AfxControlClass::ListBox, IDC_LIST, nullptr, 5, 20, 105, 40, kChild | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT},
};
// The caption is written as UTF-8 bytes, and the close-button test reads the title back in its
// UTF-16 form; the size is 120 by 65 dialog units.
const AFX_DIALOG_TEMPLATE kPicker = {IDD_PICKER, 120, 65, "Picker \xC3\xA9", kFrame, 0, "MS Shell Dlg", 8, kPickerItems, std::size(kPickerItems)};

// A dialog the user may make larger, with room to paint away from its two controls.
const AFX_DIALOG_ITEM kCanvasItems[] = {
    {AfxControlClass::Static, IDC_NAME, "label", 100, 70, 50, 8, kChild | SS_LEFT},
    {AfxControlClass::Button, IDC_APPLY, "Apply", 100, 82, 50, 12, kChild | BS_PUSHBUTTON},
};
// The resize test maps exactly 160 by 100 dialog units and expects the client area to match them,
// so changing these sizes changes what it expects.
const AFX_DIALOG_TEMPLATE kCanvas = {IDD_CANVAS, 160, 100, "Canvas", kFrame | WS_THICKFRAME, 0, "MS Shell Dlg", 8, kCanvasItems, std::size(kCanvasItems)};

// Both fixtures install this lookup in SetUp; any id other than the two templates gets nullptr.
const AFX_DIALOG_TEMPLATE* Templates(UINT id)
{
    return id == IDD_PICKER ? &kPicker : id == IDD_CANVAS ? &kCanvas : nullptr;
}

// Registering the same string always returns the same id, so ON_REGISTERED_MESSAGE below and
// PostMessage in the tests agree on the message.
const UINT WM_TEST_POSTED = RegisterWindowMessage("Tavrel.Test.Posted");

// Every handler appends a short tag to m_calls in the order it runs, so each test can compare the
// whole sequence of calls.
class CPickerDlg : public CDialog {
public:
    CPickerDlg() : CDialog(IDD_PICKER) {}

    std::vector<std::string> m_calls;
    CString m_strName;
    // m_dropped is filled by OnDropFiles and m_handedOver by OnCopyData; each keeps paths in
    // arrival order.
    std::vector<CString> m_dropped;
    std::vector<CString> m_handedOver;
    // Tests use this hook to end the dialog or to throw from inside the command handler.
    std::function<void()> m_onApply;

protected:
    // The base class runs first; returning TRUE lets the system put focus on the first tab stop.
    // DragAcceptFiles sets WS_EX_ACCEPTFILES, which the drop test checks for.
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (CMenu* menu = GetSystemMenu(FALSE)) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_EXTRA, "&Extra \xE2\x82\xAC...");
        }
        DragAcceptFiles(TRUE);
        return TRUE;
    }
    // DDX_Text links IDC_NAME to m_strName: UpdateData(FALSE) copies the member into the edit, and
    // UpdateData(TRUE) reads the edit back into it.
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Text(pDX, IDC_NAME, m_strName);
    }
    // "apply" is recorded before the hook runs, so it is still recorded when the hook throws, as
    // the message-box test expects.
    void OnApply()
    {
        m_calls.push_back("apply");
        if (m_onApply)
            m_onApply();
    }
    // Every other command goes to the base class, so SC_CLOSE still ends the dialog as Cancel.
    void OnSysCommand(UINT nID, LPARAM lParam)
    {
        if ((nID & 0xFFF0) == IDM_EXTRA)
            m_calls.push_back("extra");
        else
            CDialog::OnSysCommand(nID, lParam);
    }
    // The timer is killed before anything is recorded, so a repeating 20 ms timer records only
    // once and m_calls stops at four entries.
    void OnTimer(UINT_PTR nIDEvent)
    {
        KillTimer(nIDEvent);
        m_calls.push_back("timer " + std::to_string(nIDEvent));
    }
    // wParam carries the sequence number the posting thread sends, which shows the order of
    // arrival.
    LRESULT OnPosted(WPARAM wParam, LPARAM)
    {
        m_calls.push_back("posted " + std::to_string(wParam));
        return 0;
    }
    // Asking for index 0xFFFFFFFF returns the number of paths. For each path, a query with a null
    // buffer returns its length in characters without the terminator. DragFinish then releases the
    // drop's memory, including a block made by MakeDrop.
    void OnDropFiles(HDROP hDrop)
    {
        const UINT count = DragQueryFile(hDrop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::string path(DragQueryFile(hDrop, i, nullptr, 0), '\0');
            // The string already holds a terminator after its characters, so the buffer size
            // passed is one more than its length.
            DragQueryFile(hDrop, i, path.data(), static_cast<UINT>(path.size() + 1));
            m_dropped.emplace_back(path);
        }
        DragFinish(hDrop);
    }
    // Only kAfxOpenFilesData is taken. Anything else returns FALSE and leaves m_handedOver
    // unchanged. The payload is a run of nul-terminated paths, so "C:\x.bmp\0C:\y.act\0" gives two
    // entries.
    BOOL OnCopyData(CWnd*, COPYDATASTRUCT* data)
    {
        if (!data || data->dwData != kAfxOpenFilesData)
            return FALSE;
        const char* at = static_cast<const char*>(data->lpData);
        const char* end = at + data->cbData;
        while (at < end) {
            const char* nul = std::find(at, end, '\0');
            m_handedOver.emplace_back(std::string(at, nul));
            at = nul + 1;
        }
        return TRUE;
    }

    DECLARE_MESSAGE_MAP()
};

// The registered message is matched by the value WM_TEST_POSTED held at static initialisation.
BEGIN_MESSAGE_MAP(CPickerDlg, CDialog)
    ON_BN_CLICKED(IDC_APPLY, &CPickerDlg::OnApply)
    ON_WM_SYSCOMMAND()
    ON_WM_TIMER()
    ON_WM_DROPFILES()
    ON_WM_COPYDATA()
    ON_REGISTERED_MESSAGE(WM_TEST_POSTED, &CPickerDlg::OnPosted)
END_MESSAGE_MAP()

// Records each WM_SIZE and paints what the test asks for.
class CCanvasDlg : public CDialog {
public:
    CCanvasDlg() : CDialog(IDD_CANVAS) {}

    // The defaulted equality lets the resize test compare a whole recorded WM_SIZE in one
    // expectation.
    struct Size {
        UINT type;
        int cx, cy;
        bool operator==(const Size&) const = default;
    };
    std::vector<Size> m_sizes;
    // Called with the paint DC; when it is empty, painting only validates the window.
    std::function<void(CDC&)> m_paint;

protected:
    void OnSize(UINT nType, int cx, int cy) { m_sizes.push_back(Size{nType, cx, cy}); }
    // CPaintDC begins and ends the paint, which validates the update region even when m_paint is
    // empty; the invalidation test relies on this to find no update region afterwards.
    void OnPaint()
    {
        CPaintDC dc(this);
        if (m_paint)
            m_paint(dc);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCanvasDlg, CDialog)
    ON_WM_SIZE()
    ON_WM_PAINT()
END_MESSAGE_MAP()

SIZE WindowSize(HWND hWnd)
{
    // Screen coordinates, including frame and caption, so this is the outer size.
    RECT rect{};
    GetWindowRect(hWnd, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

SIZE ClientSize(HWND hWnd)
{
    // A client rectangle always starts at 0,0, so right and bottom are the width and height.
    RECT rect{};
    GetClientRect(hWnd, &rect);
    return SIZE{rect.right, rect.bottom};
}

// Where a control is in its dialog's client area.
RECT PlaceInParent(HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    // With a null source, MapWindowPoints converts from screen coordinates to the parent's client
    // coordinates; the RECT is passed as its two corner POINTs.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Returning an array lets EXPECT_EQ compare and print rectangles.
std::array<LONG, 4> Corners(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

class Framework : public testing::Test {
protected:
    // Runs before each test so that constructing CDialog with IDD_PICKER or IDD_CANVAS finds its
    // template.
    void SetUp() override { AfxSetDialogTemplates(&Templates); }
};

// A key as the user types it on the focused control.
void Type(CWnd& dialog, int id, WPARAM key)
{
    HWND control = Control(dialog, id);
    // As the dialog manager moves the focus, which makes a focused push button the default.
    SendMessageW(dialog.GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    // Posted rather than sent, so the keys pass through the modal loop's dialog manager. The
    // key-up lParam sets the previous-state and transition bits with a repeat count of 1.
    PostMessageW(control, WM_KEYDOWN, key, 1);
    PostMessageW(control, WM_KEYUP, key, 0xC0000001);
    Wait(50);
}

TEST_F(Framework, KeysAndButtonsReachTheMessageMapThroughTheDialogManager)
{
    // Escape on the edit cancels without calling any handler. Enter on the edit gives IDOK. Enter
    // on Apply clicks it, and the hook ends the dialog with IDCANCEL, so that result can be told
    // apart from Enter's IDOK.
    const struct {
        WPARAM key;
        int focus;
        INT_PTR result;
        std::vector<std::string> calls;
    } cases[] = {
        {VK_ESCAPE, IDC_NAME, IDCANCEL, {}},
        // No default button: Enter on the edit is OK; on a push button it clicks that button.
        {VK_RETURN, IDC_NAME, IDOK, {}},
        {VK_RETURN, IDC_APPLY, IDCANCEL, {"apply"}},
    };
    for (const auto& c : cases) {
        CPickerDlg dlg;
        ModalScript script;
        dlg.m_onApply = [&dlg] { dlg.EndDialog(IDCANCEL); };
        const INT_PTR result = script.Run(dlg, [&](CDialog& d) { Type(d, c.focus, c.key); });
        EXPECT_EQ(result, c.result) << c.key << " on " << c.focus;
        EXPECT_EQ(dlg.m_calls, c.calls) << c.key << " on " << c.focus;
        // After Run the window has been destroyed, so the object no longer holds a handle.
        EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    }
}

TEST_F(Framework, TheCloseButtonEndsLikeCancelAndDataExchangeGoesBothWays)
{
    CPickerDlg dlg;
    ModalScript script;
    const INT_PTR result = script.Run(dlg, [&](CDialog& d) {
        EXPECT_EQ(WindowTitle(d.GetSafeHwnd()), L"Picker \u00E9");
        // The member is written as UTF-8, and the control is read back as UTF-16 to check the
        // conversion in both directions.
        dlg.m_strName = "na\xC3\xAFve \xE2\x82\xAC";
        d.UpdateData(FALSE);
        EXPECT_EQ(WindowTitle(Control(d, IDC_NAME)), L"na\u00EFve \u20AC");
        SetWindowTextW(Control(d, IDC_NAME), L"typed \u00FC");
        d.UpdateData(TRUE);
        EXPECT_EQ(dlg.m_strName, "typed \xC3\xBC");
        // The system's close, as the title bar's button sends it.
        PostMessageW(d.GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    // SC_CLOSE masked with 0xFFF0 is not IDM_EXTRA, so OnSysCommand passes it on and the base
    // class ends the dialog as Cancel.
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(Framework, PostedMessagesFromAnotherThreadAndTimersArriveInTurn)
{
    CPickerDlg dlg;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        // Joined before SetTimer, so all three posts are queued first; Win32 hands out WM_TIMER
        // only when no posted message is waiting, which gives the order posted 1, 2, 3, then the
        // timer.
        std::thread([&d] {
            for (WPARAM i = 1; i <= 3; ++i)
                d.PostMessage(WM_TEST_POSTED, i);
        }).join();
        // With a window and a nonzero id, SetTimer returns that same id.
        EXPECT_EQ(d.SetTimer(7, 20), 7u);
        EXPECT_TRUE(RunLoopUntil([&] { return dlg.m_calls.size() == 4; }, 5000));
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.m_calls, (std::vector<std::string>{"posted 1", "posted 2", "posted 3", "timer 7"}));
    // Once the window is gone nothing can be posted to it.
    EXPECT_FALSE(dlg.PostMessage(WM_TEST_POSTED, 4));
}

TEST_F(Framework, TheSystemMenuIsTheWindowsOwnAndItsEntriesReachOnSysCommand)
{
    CPickerDlg dlg;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        HMENU menu = ::GetSystemMenu(d.GetSafeHwnd(), FALSE);
        ASSERT_NE(menu, nullptr);
        // At least 3 items are needed: the system's own entries, the separator and IDM_EXTRA,
        // which OnInitDialog appends last.
        const int count = GetMenuItemCount(menu);
        ASSERT_GE(count, 3);
        EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_EXTRA);
        wchar_t text[64] = {};
        GetMenuStringW(menu, count - 1, text, static_cast<int>(std::size(text)), MF_BYPOSITION);
        EXPECT_EQ(std::wstring(text), L"&Extra \u20AC...");
        EXPECT_TRUE(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);
        // The framework's menu reads what the system's holds, close among it.
        CMenu* mirror = d.GetSystemMenu(FALSE);
        EXPECT_EQ(mirror->GetMenuItemCount(), static_cast<UINT>(count));
        // GetMenuState returns -1 for an item that is not there, so any other value shows that
        // SC_CLOSE is present.
        EXPECT_NE(mirror->GetMenuState(SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));

        // Posted as a menu choice would arrive; only the masked id reaches OnSysCommand's
        // comparison.
        PostMessageW(d.GetSafeHwnd(), WM_SYSCOMMAND, IDM_EXTRA, 0);
        EXPECT_TRUE(RunLoopUntil([&] { return !dlg.m_calls.empty(); }, 5000));
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.m_calls, std::vector<std::string>{"extra"});
}

TEST_F(Framework, MessageBoxesAndTheExceptionReportAreOwnedBoxesWithTheirIcons)
{
    CPickerDlg dlg;
    dlg.m_onApply = [] { throw CFileException(CFileException::diskFull, "C:\\data\\b.bmp"); };
    ModalScript script;
    // Three answers for three boxes in order: the direct MessageBox, the report of the exception
    // Apply throws, and the report of the memory exception.
    script.ThenOk();
    script.ThenOk();
    script.ThenOk();
    HWND shown = nullptr;
    script.Run(dlg, [&](CDialog& d) {
        shown = d.GetSafeHwnd();
        EXPECT_EQ(d.MessageBox("Please set files", "Tavrel", MB_ICONERROR), IDOK);
        Click(d, IDC_APPLY);
        AfxReportException(&d, std::make_exception_ptr(CMemoryException()));
        d.EndDialog(IDOK);
    });
    ASSERT_EQ(script.Seen().size(), 3u);
    const ModalRecord& set = script.Seen()[0];
    EXPECT_EQ(set.kind, CModalWindow::MessageBox);
    EXPECT_EQ(set.text, "Please set files");
    EXPECT_EQ(set.shownCaption, L"Tavrel");
    EXPECT_EQ(set.type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(set.owner, shown);
    const ModalRecord& disk = script.Seen()[1];
    EXPECT_EQ(disk.text, "Disk full while accessing C:\\data\\b.bmp.");
    EXPECT_EQ(disk.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    // With no caption, the executable's base name.
    EXPECT_EQ(disk.shownCaption, L"tavrel_ui_framework_tests");
    const ModalRecord& memory = script.Seen()[2];
    EXPECT_EQ(memory.text, "Out of memory.");
    // Only the out-of-memory report is system-modal and uses the exclamation icon; the file error
    // uses MB_ICONERROR.
    EXPECT_EQ(memory.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL));
    // The command's exception ended the command, not the dialog.
    EXPECT_EQ(dlg.m_calls, std::vector<std::string>{"apply"});
}

// A question is the system's Yes/No box, and each answer comes back as the button's id, whether
// the box is ended through the seam or its button is clicked.
TEST_F(Framework, AQuestionIsAnsweredYesOrNo)
{
    CPickerDlg dlg;
    ModalScript script;
    std::vector<bool> hasYesAndNo;
    // Builds a responder for one box. It records whether the box has Yes and No but no OK, then
    // ends it through the seam or by posting the BN_CLICKED command a real click would send, with
    // the button's handle as lParam.
    const auto answer = [&](int id, bool byButton) {
        // id and byButton are captured by value because the responder runs after answer has
        // returned; only hasYesAndNo is shared by reference.
        return [&hasYesAndNo, id, byButton](const CModalWindow& box) {
            hasYesAndNo.push_back(GetDlgItem(box.hWnd, IDYES) && GetDlgItem(box.hWnd, IDNO) && !GetDlgItem(box.hWnd, IDOK));
            if (byButton)
                PostMessageW(box.hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box.hWnd, id)));
            else
                box.End(id);
        };
    };
    // Responders are used in the order the boxes appear: Yes through the seam, No through the
    // seam, then Yes by a click.
    script.Then(answer(IDYES, false));
    script.Then(answer(IDNO, false));
    script.Then(answer(IDYES, true));
    std::vector<int> answers;
    script.Run(dlg, [&](CDialog& d) {
        for (int i = 0; i < 3; ++i)
            answers.push_back(d.MessageBox("Restore the 3 file(s)?", "Tavrel", MB_YESNO | MB_ICONQUESTION));
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(answers, (std::vector<int>{IDYES, IDNO, IDYES}));
    EXPECT_EQ(hasYesAndNo, (std::vector<bool>{true, true, true}));
    ASSERT_EQ(script.Seen().size(), 3u);
    EXPECT_EQ(script.Seen()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

TEST_F(Framework, ListsAndTipsKeepTheirTexts)
{
    CPickerDlg dlg;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        auto* list = static_cast<CListBox*>(d.GetDlgItem(IDC_LIST));
        ASSERT_NE(list, nullptr);
        // AddString returns the zero-based index; with no LBS_SORT in the template, strings are
        // appended in order.
        EXPECT_EQ(list->AddString("C:\\a\\\xC3\xA4.bmp: not a 24-bit BMP"), 0);
        EXPECT_EQ(list->AddString("second"), 1);
        EXPECT_EQ(list->GetCount(), 2);
        CString line;
        list->GetText(0, line);
        EXPECT_EQ(line, "C:\\a\\\xC3\xA4.bmp: not a 24-bit BMP");
        EXPECT_EQ(SendMessageW(Control(d, IDC_LIST), LB_GETCURSEL, 0, 0), 0);
        list->ResetContent();
        EXPECT_EQ(list->GetCount(), 0);

        CToolTipCtrl tip;
        // The tooltip is owned by the dialog; AddTool registers the name control as a tool with
        // its text, and UpdateTipText with "" leaves GetText returning an empty string.
        ASSERT_TRUE(tip.Create(&d));
        CWnd* name = d.GetDlgItem(IDC_NAME);
        EXPECT_TRUE(tip.AddTool(name, "2 errors: \xE2\x80\xA6"));
        CString text;
        tip.GetText(text, name);
        EXPECT_EQ(text, "2 errors: \xE2\x80\xA6");
        tip.UpdateTipText("", name);
        tip.GetText(text, name);
        EXPECT_TRUE(text.IsEmpty());
        d.EndDialog(IDOK);
    });
}

// A drop as Explorer makes one: the paths in UTF-16 after a DROPFILES header.
HGLOBAL MakeDrop(const std::vector<std::wstring>& paths)
{
    // Each path is followed by its terminator, then one more nul ends the list; {"a", "bc"} gives
    // a\0bc\0\0, six characters.
    std::wstring list;
    for (const std::wstring& path : paths)
        list += path + L'\0';
    list += L'\0';
    // GHND allocates moveable, zeroed memory, so pt and fNC are zero; OnDropFiles releases the
    // block through DragFinish.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DropHeader) + list.size() * sizeof(wchar_t));
    auto* drop = static_cast<DropHeader*>(GlobalLock(memory));
    drop->pFiles = sizeof(DropHeader);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DropHeader), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return memory;
}

TEST_F(Framework, DroppedFilesArriveInUtf8AndOnlyWhileTheWindowTakesThem)
{
    CPickerDlg dlg;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        EXPECT_TRUE(GetWindowLongPtrW(d.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
        // The drop handle goes in wParam, as the system sends it; the paths are UTF-16 here and
        // UTF-8 in m_dropped.
        PostMessageW(d.GetSafeHwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({L"C:\\pics\\\u00E9t\u00E9.bmp", L"C:\\p.act"})), 0);
        EXPECT_TRUE(RunLoopUntil([&] { return dlg.m_dropped.size() == 2; }, 5000));
        d.DragAcceptFiles(FALSE);
        EXPECT_FALSE(GetWindowLongPtrW(d.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.m_dropped, (std::vector<CString>{"C:\\pics\\\xC3\xA9t\xC3\xA9.bmp", "C:\\p.act"}));
}

TEST_F(Framework, FilesAreHandedToTheListeningWindowOfThisUserOnly)
{
    CPickerDlg dlg;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        // With nobody listening under this name, hand-over fails; once the dialog listens, the
        // same call succeeds and the paths reach OnCopyData.
        EXPECT_FALSE(AfxHandToRunningInstance("tavrel-test", {"C:\\x.bmp"}));
        AfxListenForInstances("tavrel-test", &d);
        EXPECT_TRUE(AfxHandToRunningInstance("tavrel-test", {"C:\\x.bmp", "C:\\\xC3\xBC.act"}));
        // Data that does not say who sent it is refused.
        char bytes[] = "C:\\forged.bmp";
        // sizeof bytes includes the terminating nul, so the payload is shaped like a real one; a
        // result of 0 shows it was refused.
        COPYDATASTRUCT data{kAfxOpenFilesData, sizeof bytes, bytes};
        EXPECT_EQ(SendMessageW(d.GetSafeHwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
        AfxListenForInstances("tavrel-test", nullptr);
        // After listening stops, hand-over fails again, and m_handedOver keeps only the two paths
        // handed over earlier.
        EXPECT_FALSE(AfxHandToRunningInstance("tavrel-test", {"C:\\y.bmp"}));
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.m_handedOver, (std::vector<CString>{"C:\\x.bmp", "C:\\\xC3\xBC.act"}));
}

TEST_F(Framework, AResizableDialogGrowsAsAskedTellsOnSizeAndNeverShrinksBelowItsTemplate)
{
    CCanvasDlg dlg;
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        HWND window = d.GetSafeHwnd();
        EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME);
        // The client area is the template's, mapped as its controls were.
        CRect units{0, 0, 160, 100};
        // MapDialogRect converts dialog units to pixels using the dialog's font, as the template's
        // controls were placed.
        d.MapDialogRect(units);
        const SIZE made = WindowSize(window), client = ClientSize(window);
        EXPECT_EQ(client.cx, units.right);
        EXPECT_EQ(client.cy, units.bottom);
        // The system asks the dialog how small the user may make it.
        MINMAXINFO limits{};
        // Sent directly to read the dialog's answer: its minimum tracking size equals the window
        // as created, so the template is the smallest size.
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        EXPECT_EQ(limits.ptMinTrackSize.x, made.cx);
        EXPECT_EQ(limits.ptMinTrackSize.y, made.cy);

        // Sizes asked for relative to the template's; each axis gets at least the template's.
        const struct {
            int dx, dy;
            bool byMoveWindow;
        } cases[] = {
            {60, 40, false}, {0, 25, true}, {-30, 0, false}, {25, -20, true}, {-200, -100, false}, {-1, -1, true},
        };
        for (const auto& c : cases) {
            if (c.byMoveWindow) {
                RECT place{};
                // MoveWindow needs a position, so the current top-left corner is kept.
                GetWindowRect(window, &place);
                ::MoveWindow(window, place.left, place.top, made.cx + c.dx, made.cy + c.dy, TRUE);
            } else {
                SetWindowPos(window, nullptr, 0, 0, made.cx + c.dx, made.cy + c.dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            const int grownX = std::max(0, c.dx), grownY = std::max(0, c.dy);
            const SIZE now = WindowSize(window), nowClient = ClientSize(window);
            EXPECT_EQ(now.cx, made.cx + grownX) << c.dx << ", " << c.dy;
            EXPECT_EQ(now.cy, made.cy + grownY) << c.dx << ", " << c.dy;
            // The frame does not change size, so the client area grows by the same pixels as the
            // window.
            EXPECT_EQ(nowClient.cx, client.cx + grownX) << c.dx << ", " << c.dy;
            EXPECT_EQ(nowClient.cy, client.cy + grownY) << c.dx << ", " << c.dy;
            ASSERT_FALSE(dlg.m_sizes.empty());
            // The last WM_SIZE must report a restored window and the new client size.
            EXPECT_EQ(dlg.m_sizes.back(), (CCanvasDlg::Size{SIZE_RESTORED, nowClient.cx, nowClient.cy})) << c.dx << ", " << c.dy;
        }
        d.EndDialog(IDOK);
    });
}

TEST_F(Framework, ControlsMoveHideAndShowAndAnInvalidatedDialogIsPaintedWhole)
{
    CCanvasDlg dlg;
    int paints = 0;
    dlg.m_paint = [&paints](CDC&) { ++paints; };
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        HWND window = d.GetSafeHwnd();
        CWnd* label = d.GetDlgItem(IDC_NAME);
        ASSERT_NE(label, nullptr);
        HWND hLabel = Control(d, IDC_NAME);
        // The label's template rectangle as corners: x 100 plus width 50 gives 150, and y 70 plus
        // height 8 gives 78.
        CRect units{100, 70, 150, 78};
        d.MapDialogRect(units);
        EXPECT_EQ(Corners(PlaceInParent(hLabel)), Corners(units));
        // Takes x, y, width and height: 10 + 70 gives right 80, and 20 + 15 gives bottom 35.
        label->MoveWindow(10, 20, 70, 15);
        EXPECT_EQ(Corners(PlaceInParent(hLabel)), (std::array<LONG, 4>{10, 20, 80, 35}));
        // The CRect form takes corners, so the result equals the rectangle given.
        label->MoveWindow(CRect{5, 6, 45, 26});
        EXPECT_EQ(Corners(PlaceInParent(hLabel)), (std::array<LONG, 4>{5, 6, 45, 26}));

        // Each answers whether the control was visible before.
        const struct {
            int command;
            BOOL wasVisible;
            BOOL visible;
        } steps[] = {{SW_HIDE, TRUE, FALSE}, {SW_HIDE, FALSE, FALSE}, {SW_SHOW, FALSE, TRUE}, {SW_SHOW, TRUE, TRUE}};
        for (const auto& step : steps) {
            // ShowWindow returns whether the control was visible before, so hiding twice returns
            // TRUE, then FALSE.
            EXPECT_EQ(label->ShowWindow(step.command) != FALSE, step.wasVisible != FALSE) << step.command;
            EXPECT_EQ(label->IsWindowVisible() != FALSE, step.visible != FALSE) << step.command;
            EXPECT_EQ(::IsWindowVisible(hLabel) != FALSE, step.visible != FALSE) << step.command;
        }
        // A shown control of a hidden dialog is not visible.
        ::ShowWindow(window, SW_HIDE);
        // IsWindowVisible also needs every ancestor visible, while the control's own WS_VISIBLE
        // style stays set.
        EXPECT_FALSE(label->IsWindowVisible());
        EXPECT_TRUE(GetWindowLongPtrW(hLabel, GWL_STYLE) & WS_VISIBLE);
        ::ShowWindow(window, SW_SHOW);
        EXPECT_TRUE(label->IsWindowVisible());

        // Paints anything pending, so the update region is empty before Invalidate.
        UpdateWindow(window);
        RECT update{};
        EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
        // Without a rectangle, Invalidate marks the whole client area, which GetUpdateRect then
        // reports.
        d.Invalidate();
        ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(Corners(update), Corners(client));
        const int before = paints;
        // Exactly one paint follows, and CPaintDC validates the region, leaving no update
        // rectangle.
        UpdateWindow(window);
        EXPECT_EQ(paints, before + 1);
        EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
        d.EndDialog(IDOK);
    });
}

// A rectangle of one colour.
struct Patch {
    RECT rect;
    COLORREF colour;
};

TEST_F(Framework, FilledRectanglesAndStretchedPixelsAreDrawnInExactlyTheirColoursAndPlaces)
{
    constexpr COLORREF kFill = RGB(12, 34, 56);
    // As top-down 24-bit DIBs: blue, green, red, each row padded to 8 bytes.
    constexpr COLORREF kLeft = RGB(200, 30, 40), kRight = RGB(10, 220, 130);
    // Top-down rows of 24-bit pixels in blue, green, red order: 40, 30, 200 is kLeft and 130, 220,
    // 10 is kRight. Six bytes are padded to 8, and the 0xEE padding must never show.
    const BYTE twoByOne[] = {40, 30, 200, 130, 220, 10, 0xEE, 0xEE};
    constexpr COLORREF kTopLeft = RGB(255, 0, 0), kTopRight = RGB(0, 255, 0), kBottomLeft = RGB(0, 0, 255), kBottomRight = RGB(250, 250, 5);
    // Row 0 holds red then green; row 1 holds blue then kBottomRight, each row padded to 8 bytes.
    const BYTE twoByTwo[] = {0, 0, 255, 0, 255, 0, 0xEE, 0xEE, 255, 0, 0, 5, 250, 250, 0xEE, 0xEE};
    // No colour blended from two neighbours may appear: each half or quarter is its pixel's alone.
    const Patch expected[] = {
        {{10, 10, 30, 20}, kFill},
        {{40, 10, 60, 30}, kLeft},
        {{60, 10, 80, 30}, kRight},
        {{90, 10, 110, 20}, kTopLeft},
        {{110, 10, 130, 20}, kTopRight},
        {{90, 20, 110, 30}, kBottomLeft},
        {{110, 20, 130, 30}, kBottomRight},
    };

    CCanvasDlg dlg;
    std::vector<BOOL> drawn;
    // May run more than once, for the first paint and after Invalidate; each run adds two results,
    // so the last two belong to the latest paint.
    dlg.m_paint = [&](CDC& dc) {
        dc.FillSolidRect(CRect{10, 10, 30, 20}, kFill);
        drawn.push_back(dc.StretchPixels(CRect{40, 10, 80, 30}, 2, 1, twoByOne));
        // Two by two pixels stretched over 40 by 20 gives each pixel a 20 by 10 quarter; the 2 by
        // 1 picture gets 20 by 20 halves.
        drawn.push_back(dc.StretchPixels(CRect{90, 10, 130, 30}, 2, 2, twoByTwo));
    };
    ModalScript script;
    script.Run(dlg, [&](CDialog& d) {
        HWND window = d.GetSafeHwnd();
        d.Invalidate();
        UpdateWindow(window);
        ASSERT_EQ(drawn.size() % 2, 0u);
        ASSERT_FALSE(drawn.empty());
        EXPECT_TRUE(drawn[drawn.size() - 2]);
        EXPECT_TRUE(drawn.back());

        const ClientPixels pixels(window);
        // Taken at 2, 2, outside every patch, as the colour expected everywhere else.
        const COLORREF background = pixels.At(2, 2);
        for (const Patch& patch : expected)
            ASSERT_NE(background, patch.colour);
        // Every pixel of the patches and of a margin of 5 around them.
        int wrong = 0;
        // Covers the patches, which span x 10 to 130 and y 10 to 30, plus a margin of 5.
        for (int y = 5; y < 35; ++y)
            for (int x = 5; x < 135; ++x) {
                COLORREF want = background;
                for (const Patch& patch : expected)
                    if (x >= patch.rect.left && x < patch.rect.right && y >= patch.rect.top && y < patch.rect.bottom)
                        want = patch.colour;
                const COLORREF seen = pixels.At(x, y);
                // Every wrong pixel is counted, but only the first five are reported.
                if (seen != want && ++wrong <= 5)
                    ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << seen << ", not " << want;
            }
        EXPECT_EQ(wrong, 0);
        d.EndDialog(IDOK);
    });
}

class FileDialog : public testing::Test {
protected:
    void SetUp() override
    {
        AfxSetDialogTemplates(&Templates);
        // Each test gets its own new folder, removed again in TearDown.
        m_folder = MakeUniqueFolder(std::filesystem::temp_directory_path());
    }
    void TearDown() override
    {
        // Out of the folder a choice made current, so that it can go.
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(m_folder);
    }

    std::string Make(const std::string& name)
    {
        const std::string path = m_folder + "\\" + name;
        const Bytes bytes = MakeBmp({1, 1});
        // u8path treats the name as UTF-8, so non-ASCII names reach the file system intact; each
        // file is a 1 by 1 BMP.
        std::ofstream(std::filesystem::u8path(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::vector<std::string> Paths(const CFileDialog& dialog)
    {
        std::vector<std::string> paths;
        // Positions run from GetStartPosition until GetNextPathName leaves a null position.
        for (POSITION pos = dialog.GetStartPosition(); pos;)
            paths.push_back(dialog.GetNextPathName(pos).str());
        return paths;
    }

    std::string m_folder;
};

TEST_F(FileDialog, TheRealDialogTakesATypedSelectionOfAnySize)
{
    const int kFiles = 200;
    // 200 names of 150 characters: far more than the dialog's first buffer holds, and as many as Wine's dialog takes typed.
    std::vector<std::string> expected;
    std::wstring typed;
    for (int i = 0; i < kFiles; ++i) {
        // "image-", a four-digit number from 1000 to 1199, "-", 134 x's and ".bmp". Each is typed
        // quoted with a trailing space, 152 characters, so 200 names need 30400.
        const std::string name = "image-" + std::to_string(1000 + i) + "-" + std::string(134, 'x') + ".bmp";
        expected.push_back(Make(name));
        typed += L"\"" + Wide(name) + L"\" ";
    }
    // Written but never typed, so the selection must hold only the BMPs.
    Make("other.txt");
    CString buffer;
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, "BMP Image (BMP)|*.BMP||");
    // Starts with 2048 characters; the typed text is far longer, so nMaxFile must grow above
    // 30000.
    dialog.SetSelectionBuffer(buffer, 2048);
    ASSERT_TRUE(dialog.SetSelection({CString(expected.front())}));

    std::optional<ModalRecord> seen;
    // Runs when the file dialog appears: it records the window, types into the name box and posts
    // IDOK, as pressing Open would.
    AfxSetModalResponder([&](const CModalWindow& window) {
        seen = ModalRecord{window.kind, window.caption.str(), {}, 0, WindowTitle(window.hWnd), nullptr};
        // The name box of the Explorer-style dialog, typed into as the user types.
        HWND box = GetDlgItem(window.hWnd, kNameCombo);
        if (!box)
            box = GetDlgItem(window.hWnd, kNameEdit);
        ASSERT_NE(box, nullptr);
        SetWindowTextW(box, typed.c_str());
        PostMessageW(window.hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    const INT_PTR result = dialog.DoModal();
    // Cleared so that no later modal window is answered by this responder.
    AfxSetModalResponder(nullptr);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, CModalWindow::FileDialog);
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(Paths(dialog), expected);
    EXPECT_GT(dialog.m_ofn.nMaxFile, 30000u);
    // The chosen folder becomes the current one.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_folder));
}

TEST_F(FileDialog, ACancelledOrSeamAnsweredDialogWritesOnlyAChoice)
{
    const std::string a = Make("a.bmp");
    const std::string b = Make("b \xC3\xA9.bmp");
    CString buffer;
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, "BMP Image (BMP)|*.BMP||");
    dialog.SetSelectionBuffer(buffer, 2048);

    ASSERT_TRUE(dialog.SetSelection({CString(a), CString(b)}));
    // Answers through the seam instead of typing; the choice must read the same as a typed one.
    AfxSetModalResponder([&](const CModalWindow& window) { window.ChooseFiles({CString(a), CString(b)}); });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The folder, then each name, with Windows' separator.
    EXPECT_EQ(dialog.GetPathName(), m_folder);
    EXPECT_EQ(Paths(dialog), (std::vector<std::string>{a, b}));

    AfxSetModalResponder([](const CModalWindow& window) { window.End(IDCANCEL); });
    // A cancelled dialog leaves the previous choice in place.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    AfxSetModalResponder(nullptr);
    EXPECT_EQ(Paths(dialog), (std::vector<std::string>{a, b}));

    // A path that is not an existing file is not chosen.
    EXPECT_FALSE(dialog.SetSelection({CString(m_folder + "\\missing.bmp")}));
    EXPECT_EQ(Paths(dialog), (std::vector<std::string>{a, b}));
}

}  // namespace
