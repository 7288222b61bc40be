#pragma once
// The main dialog: the status line and the three commands, Browse, Select Palette and
// Filter!, and the About entry of its system menu.

#include <memory>

#include "AfxWin.h"
#include "Palette.h"
#include "resource.h"

// The Browse dialog writes the selection into a buffer of this many characters.
constexpr int kSelectionBufferChars = 2048;

class CTavrelDlg : public CDialog {
public:
    enum { IDD = IDD_TAVREL_DIALOG };

    explicit CTavrelDlg(CWnd* pParent = nullptr);
    ~CTavrelDlg() override;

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
    void OnClose();

    HICON m_hIcon;
    CString m_strStatus;
    std::unique_ptr<CFileDialog> m_pFileDialog;  // Browse's dialog, made on the first Browse.
    CString m_strSelection;                      // Its selection buffer.
    std::unique_ptr<Palette> m_pPalette;         // The loaded palette, once there is one.
};
