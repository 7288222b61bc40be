#pragma once
// A modal dialog built from a template. DoModal makes the window and its controls, calls
// OnInitDialog, and runs the dialog's own loop until EndDialog; the window and its controls
// are gone again when DoModal returns the result code.
//
// Keys are handled here once for every dialog: Enter clicks the focused push button, or else
// the default push button, or else sends IDOK; Escape sends IDCANCEL. IDOK and IDCANCEL reach
// OnOK and OnCancel, and the window's close button sends WM_CLOSE, whose default processing
// sends IDCANCEL. A template with WS_THICKFRAME makes a dialog the user can make larger, not
// smaller than the template, and WM_SIZE tells it its new client size. A right click on the dialog's free area, or Alt+Space, opens its system menu.

#include <functional>
#include <memory>
#include <vector>

#include "CWnd.h"
#include "DialogTemplate.h"

class CDialogWindow;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    CWnd* GetDlgItem(int nID) const override;
    UINT GetTemplateID() const { return m_nIDTemplate; }
    // Dialog units in pixels, each of the four coordinates converted as the dialog's controls
    // were placed.
    void MapDialogRect(LPRECT lpRect) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    friend class CDialogWindow;

    // The steps of DoModal that each system takes its own way. OpenModal makes the window and
    // its controls from the template and sends WM_INITDIALOG, then, unless the dialog ended
    // there, shows the window, makes it active and keeps owner from input; false when the
    // system could not make the window. RunModalLoop runs the dialog's own loop until
    // EndDialog, and ReleaseOwner gives owner its input back before the window goes.
    bool OpenModal(const AFX_DIALOG_TEMPLATE& dialogTemplate, HWND owner);
    void RunModalLoop();
    void ReleaseOwner(HWND owner);
    void CreateFromTemplate(const AFX_DIALOG_TEMPLATE& dialogTemplate);
    void DestroyWindow();
    HWND OwnerWindow() const;
    CWnd* FirstTabStop() const;
    // The id Enter sends: the focused push button, else the default one, else IDOK.
    int EnterCommand() const;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    std::unique_ptr<CDialogWindow> m_pWindow;
    struct Control {
        std::unique_ptr<CWnd> wnd;  // Knows its own kind.
        DWORD style;
    };
    std::vector<Control> m_controls;
    AfxBaseUnits m_baseUnits{};
    std::function<void()> m_endModalLoop;  // Set while DoModal runs its loop.
    unsigned m_nModalRuns = 0;             // How many times DoModal has shown the dialog.
    int m_nModalResult = -1;
    bool m_bEnded = false;
};
