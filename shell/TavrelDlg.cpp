#include "TavrelDlg.h"

#include <sys/stat.h>

#include <strings.h>

#include <chrono>
#include <cstring>
#include <exception>

#include "AboutDlg.h"
#include "AfxReport.h"
#include "ErrorsDlg.h"
#include "OutcomeReasons.h"

namespace {

bool HasExtension(const CString& path, const char* extension)
{
    const std::string& text = path.str();
    const size_t length = std::strlen(extension);
    return text.size() > length && ::strcasecmp(text.c_str() + text.size() - length, extension) == 0;
}

bool IsExistingFile(const CString& path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The most of the errors a tooltip lists; the Errors of the Last Run box has them all.
constexpr size_t kToolTipLines = 10;

// How often a run lets the window repaint, and from what size a file's own progress shows.
constexpr std::int64_t kPumpMilliseconds = 50;
constexpr std::uint64_t kLargeFileBytes = std::uint64_t{4} << 20;

std::int64_t NowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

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
    ON_WM_DROPFILES()
    ON_WM_CONTEXTMENU()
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
        CString strErrorsMenu;
        strErrorsMenu.LoadString(IDS_ERRORS);
        if (!strErrorsMenu.IsEmpty())
            pSysMenu->AppendMenu(MF_STRING | MF_GRAYED, IDM_ERRORS, strErrorsMenu);
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    UpdateData(TRUE);
    m_strStatus = "Select Files.";
    UpdateData(FALSE);

    // Filter! waits for the first palette.
    GetDlgItem(IDC_FILTER)->EnableWindow(FALSE);

    m_toolTip.Create(this);
    m_toolTip.AddTool(GetDlgItem(IDC_STATUS));
    DragAcceptFiles(TRUE);

    if (!m_startupFiles.empty()) {
        // Reported as a command would report it, and the dialog opens all the same.
        try {
            OpenFiles(m_startupFiles);
        } catch (...) {
            AfxReportException(this, std::current_exception());
        }
    }
    return TRUE;
}

void CTavrelDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_ERRORS) {
        if (!m_errors.empty()) {
            CErrorsDlg dlgErrors(m_errors, this);
            dlgErrors.DoModal();
        }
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

CFileDialog& CTavrelDlg::BrowseDialog()
{
    if (!m_pFileDialog) {
        m_pFileDialog = std::make_unique<CFileDialog>(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                                                      "BMP Image (BMP)|*.BMP||", nullptr, 0, TRUE);
    }
    // The dialog writes straight into the selection, growing it to fit; a cancelled one
    // leaves it as it was.
    m_pFileDialog->SetSelectionBuffer(m_strSelection, kSelectionBufferChars);
    return *m_pFileDialog;
}

void CTavrelDlg::OnBnClickedBrowse()
{
    if (BrowseDialog().DoModal() == IDOK) {
        UpdateData(TRUE);
        m_strStatus = "Files Set!";
        UpdateData(FALSE);
    }
}

void CTavrelDlg::LoadPaletteFile(const CString& path)
{
    // By its full path: the chosen file is the one opened, whatever the current directory
    // and however long its name. A file that cannot be opened raises its real cause.
    if (LoadPalette(path, m_pPalette) == PaletteLoadResult::WrongSize) {
        MessageBox("File size error.", "Tavrel", MB_ICONERROR);
        return;
    }
    GetDlgItem(IDC_FILTER)->EnableWindow(TRUE);
}

void CTavrelDlg::OnBnClickedSelectPalette()
{
    CFileDialog dlgPalette(TRUE, nullptr, nullptr, 0, "ACT Palette (ACT)|*.ACT||", nullptr, 0, TRUE);
    if (dlgPalette.DoModal() != IDOK)
        return;
    LoadPaletteFile(dlgPalette.GetPathName());
}

void CTavrelDlg::OpenFiles(const std::vector<CString>& files)
{
    std::vector<CString> images;
    const CString* palette = nullptr;
    for (const CString& file : files) {
        if (HasExtension(file, ".act")) {
            palette = &file;
        } else if (!HasExtension(file, ".bmp")) {
            CString text;
            text.Format("%s is neither a BMP image nor an ACT palette.", static_cast<const char*>(file));
            MessageBox(text, "Tavrel", MB_ICONERROR);
        } else if (!IsExistingFile(file)) {
            MessageBox(CFileException(CFileException::fileNotFound, file).GetErrorMessage(), "Tavrel", MB_ICONERROR);
        } else {
            images.push_back(file);
        }
    }
    if (!images.empty() && BrowseDialog().SetSelection(images)) {
        UpdateData(TRUE);
        m_strStatus = "Files Set!";
        UpdateData(FALSE);
    }
    if (palette)
        LoadPaletteFile(*palette);
}

void CTavrelDlg::OnDropFiles(HDROP hDropInfo)
{
    std::vector<CString> files;
    const UINT count = DragQueryFile(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        CString path;
        const UINT length = DragQueryFile(hDropInfo, i, nullptr, 0);
        DragQueryFile(hDropInfo, i, path.GetBufferSetLength(static_cast<int>(length) + 1), length + 1);
        path.ReleaseBuffer();
        files.push_back(path);
    }
    DragFinish(hDropInfo);
    OpenFiles(files);
}

void CTavrelDlg::ShowErrors(const std::vector<CString>& paths, const std::vector<FileResult>& results, const CString& failure)
{
    m_errors.clear();
    for (size_t i = 0; i < results.size() && i < paths.size(); ++i)
        if (const std::string reason = OutcomeReason(results[i]); !reason.empty())
            m_errors.push_back(paths[i] + ": " + CString(reason));
    if (!failure.IsEmpty())
        m_errors.push_back(failure);

    CString tip;
    for (size_t i = 0; i < m_errors.size() && i < kToolTipLines; ++i)
        tip += (i ? "\n" : "") + m_errors[i];
    if (m_errors.size() > kToolTipLines) {
        CString more;
        more.Format("\n... and %d more: see Errors of the Last Run in the window's menu.",
                    static_cast<int>(m_errors.size() - kToolTipLines));
        tip += more;
    }
    m_toolTip.UpdateTipText(tip, GetDlgItem(IDC_STATUS));
    if (CMenu* pSysMenu = GetSystemMenu(FALSE))
        pSysMenu->EnableMenuItem(IDM_ERRORS, MF_BYCOMMAND | (m_errors.empty() ? MF_GRAYED : MF_ENABLED));
}

void CTavrelDlg::ShowProgress(const BatchProgress& progress)
{
    const std::int64_t now = NowMilliseconds();
    if (!progress.currentPath || now - m_lastPump < kPumpMilliseconds)
        return;
    m_lastPump = now;
    CString text;
    text.Format("Filtering %d of %d: %s", static_cast<int>(progress.filesDone + 1), static_cast<int>(progress.filesTotal),
                BaseName(progress.currentPath));
    if (progress.currentLength >= kLargeFileBytes) {
        CString part;
        part.Format(" (%d%%)", static_cast<int>(progress.currentDone * 100 / progress.currentLength));
        text += part;
    }
    GetDlgItem(IDC_STATUS)->SetWindowText(text);
    AfxPumpMessages(FALSE);
}

BatchResult CTavrelDlg::Run(const std::vector<CString>& paths, std::vector<FileResult>& results)
{
    static const int kButtons[] = {IDC_BROWSE, IDC_SELECT_PALETTE, IDC_FILTER};
    for (const int id : kButtons)
        GetDlgItem(id)->EnableWindow(FALSE);
    m_bRunning = true;
    m_lastPump = 0;
    // What the user did during the run falls on disabled buttons and guarded handlers here,
    // so nothing of it is replayed once the buttons work again.
    const auto end = [this] {
        AfxPumpMessages(TRUE);
        m_bRunning = false;
        for (const int id : kButtons)
            GetDlgItem(id)->EnableWindow(TRUE);
    };
    BatchOptions options;
    options.progress = [this](const BatchProgress& progress) { ShowProgress(progress); };
    options.stop = [this] { return m_bCloseRequested; };
    try {
        const BatchResult result = RunBatch(paths, *m_pPalette, &results, options);
        end();
        return result;
    } catch (...) {
        end();
        UpdateData(FALSE);  // The status line as it was before the run.
        throw;
    }
}

void CTavrelDlg::OnBnClickedFilter()
{
    // Reached only once a palette is loaded, but a command may come by other ways too.
    if (!m_pPalette || m_bRunning)
        return;
    UpdateData(TRUE);

    BatchResult result;
    // No Browse yet, or only cancelled ones: nothing is selected.
    if (!m_pFileDialog || m_pFileDialog->GetPathName().IsEmpty()) {
        MessageBox("Please set files", "Tavrel", MB_ICONERROR);
        ShowErrors({}, {}, CString());
    } else {
        std::vector<CString> paths;
        POSITION pos = m_pFileDialog->GetStartPosition();
        while (pos)
            paths.push_back(m_pFileDialog->GetNextPathName(pos));
        std::vector<FileResult> results;
        try {
            result = Run(paths, results);
        } catch (...) {
            // The file the run ended at, in the words the framework's report gives it.
            const CString& failing = results.size() < paths.size() ? paths[results.size()] : CString();
            ShowErrors(paths, results, failing + ": " + AfxExceptionText(std::current_exception()));
            throw;
        }
        ShowErrors(paths, results, CString());
    }

    m_strStatus = FormatBatchSummary(result);
    UpdateData(FALSE);
    if (m_bCloseRequested)
        OnClose();
}

void CTavrelDlg::OnContextMenu(CWnd* pWnd, CPoint point)
{
    if (!m_bRunning)
        CDialog::OnContextMenu(pWnd, point);
}

void CTavrelDlg::OnOK()
{
    if (!m_bRunning)
        CDialog::OnOK();
}

void CTavrelDlg::OnCancel()
{
    if (!m_bRunning)
        CDialog::OnCancel();
}

void CTavrelDlg::OnClose()
{
    // Closing during a run waits for the file under way; the run then ends and closes.
    if (m_bRunning) {
        m_bCloseRequested = true;
        return;
    }
    m_pFileDialog.reset();
    CDialog::OnClose();
}
