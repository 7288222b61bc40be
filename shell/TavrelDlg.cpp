#include "TavrelDlg.h"

#include <vector>

#include "AboutDlg.h"
#include "BatchRun.h"

CTavrelDlg::CTavrelDlg(CWnd* pParent) : CDialog(IDD, pParent), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

CTavrelDlg::~CTavrelDlg() = default;

void CTavrelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
}

BEGIN_MESSAGE_MAP(CTavrelDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BROWSE, &CTavrelDlg::OnBnClickedBrowse)
    ON_BN_CLICKED(IDC_FILTER, &CTavrelDlg::OnBnClickedFilter)
    ON_BN_CLICKED(IDC_SELECT_PALETTE, &CTavrelDlg::OnBnClickedSelectPalette)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

BOOL CTavrelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    UpdateData(TRUE);
    m_strStatus = "Select Files.";
    UpdateData(FALSE);

    // Filter! waits for the first palette.
    GetDlgItem(IDC_FILTER)->EnableWindow(FALSE);
    return TRUE;
}

void CTavrelDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CTavrelDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CTavrelDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CTavrelDlg::OnBnClickedBrowse()
{
    if (!m_pFileDialog) {
        m_pFileDialog = std::make_unique<CFileDialog>(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                                                      "BMP Image (BMP)|*.BMP||", nullptr, 0, TRUE);
    }
    // The dialog writes straight into the selection; a cancelled one leaves it as it was.
    m_pFileDialog->m_ofn.lpstrFile = m_strSelection.GetBufferSetLength(kSelectionBufferChars);
    m_pFileDialog->m_ofn.nMaxFile = kSelectionBufferChars;

    if (m_pFileDialog->DoModal() == IDOK) {
        UpdateData(TRUE);
        m_strStatus = "Files Set!";
        UpdateData(FALSE);
    }
}

void CTavrelDlg::OnBnClickedSelectPalette()
{
    CFileDialog dlgPalette(TRUE, nullptr, nullptr, 0, "ACT Palette (ACT)|*.ACT||", nullptr, 0, TRUE);
    if (dlgPalette.DoModal() != IDOK)
        return;

    // By its full path: the chosen file is the one opened, whatever the current directory
    // and however long its name. A file that cannot be opened raises its real cause.
    if (LoadPalette(dlgPalette.GetPathName(), m_pPalette) == PaletteLoadResult::WrongSize) {
        MessageBox("File size error.", "Tavrel", MB_ICONERROR);
        return;
    }
    GetDlgItem(IDC_FILTER)->EnableWindow(TRUE);
}

void CTavrelDlg::OnBnClickedFilter()
{
    UpdateData(TRUE);

    BatchResult result;
    // No Browse yet, or only cancelled ones: nothing is selected.
    if (!m_pFileDialog || m_pFileDialog->GetPathName().IsEmpty()) {
        MessageBox("Please set files", "Tavrel", MB_ICONERROR);
    } else {
        std::vector<CString> paths;
        POSITION pos = m_pFileDialog->GetStartPosition();
        while (pos)
            paths.push_back(m_pFileDialog->GetNextPathName(pos));
        result = RunBatch(paths, *m_pPalette);
    }

    m_strStatus = FormatBatchSummary(result);
    UpdateData(FALSE);
}

void CTavrelDlg::OnClose()
{
    m_pFileDialog.reset();
    CDialog::OnClose();
}
