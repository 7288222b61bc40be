#pragma once
// The main dialog: the status line and the three commands, Browse, Select Palette and
// Filter!, the About and Errors of the Last Run entries of its system menu, and files given
// on the command line or dropped on the window. While Filter! runs, the status line shows
// how far it has got and the window keeps repainting; the buttons are disabled and what the
// user clicks or types meanwhile is dropped, and closing the window stops the run after the
// current file.

#include <memory>
#include <vector>

#include "AfxWin.h"
#include "BatchRun.h"
#include "Palette.h"
#include "resource.h"

// The Browse dialog writes the selection into a buffer of at least this many characters,
// grown to fit whatever is chosen.
constexpr int kSelectionBufferChars = 2048;

class CTavrelDlg : public CDialog {
public:
    enum { IDD = IDD_TAVREL_DIALOG };

    explicit CTavrelDlg(CWnd* pParent = nullptr);
    ~CTavrelDlg() override;

    // Files to open once the dialog shows, as if dropped on it.
    void SetStartupFiles(std::vector<CString> files) { m_startupFiles = std::move(files); }

    DECLARE_MESSAGE_MAP()

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedBrowse();
    void OnBnClickedFilter();
    void OnBnClickedSelectPalette();
    void OnDropFiles(HDROP hDropInfo);
    void OnContextMenu(CWnd* pWnd, CPoint point);
    void OnClose();
    void OnOK() override;
    void OnCancel() override;

    CFileDialog& BrowseDialog();
    // BMP files become the selection and an ACT file is loaded as the palette, as Browse
    // and Select Palette would do with them.
    void OpenFiles(const std::vector<CString>& files);
    void LoadPaletteFile(const CString& path);
    void ShowErrors(const std::vector<CString>& paths, const std::vector<FileResult>& results, const CString& failure);
    BatchResult Run(const std::vector<CString>& paths, std::vector<FileResult>& results);
    void ShowProgress(const BatchProgress& progress);

    HICON m_hIcon;
    CString m_strStatus;
    std::unique_ptr<CFileDialog> m_pFileDialog;  // Browse's dialog, made on the first Browse.
    CString m_strSelection;                      // Its selection buffer.
    std::unique_ptr<Palette> m_pPalette;         // The loaded palette, once there is one.
    std::vector<CString> m_startupFiles;
    std::vector<CString> m_errors;               // "file: reason" for each error of the last run.
    CToolTipCtrl m_toolTip;
    bool m_bRunning = false;         // Filter! is under way.
    bool m_bCloseRequested = false;  // The window was closed during the run.
    std::int64_t m_lastPump = 0;     // When the run last let the window repaint, in ms.
};
