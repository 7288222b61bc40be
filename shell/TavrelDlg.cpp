#include "TavrelDlg.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <cstring>
#include <exception>

#include "AboutDlg.h"
#include "AfxReport.h"
#include "ChosenFile.h"
#include "ErrorsDlg.h"
#include "FullPath.h"
#include "OutcomeReasons.h"
#include "PreviewDlg.h"
#include "PrintableText.h"
#include "Translation.h"
#include "UndoRun.h"

namespace {

bool HasExtension(const CString& path, const char* extension)
{
    const std::string& text = path.str();
    const size_t length = std::strlen(extension);
    if (text.size() <= length)
        return false;
    // ASCII letters only, as the C locale compares them.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(text.end() - static_cast<std::ptrdiff_t>(length), text.end(), extension,
                      [&lower](char a, char b) { return lower(a) == lower(b); });
}

// A name as the dialog shows it: escaped as the command line prints it, so that a byte that is
// not UTF-8 shows as the byte it is and two names never look alike.
CString Shown(const CString& name)
{
    return CString(Printable(name.str()));
}

// The most of the errors a tooltip lists; the Errors of the Last Run box has them all.
constexpr size_t kToolTipLines = 10;

// The most refusals of one hand-over that its box names; it counts the rest.
constexpr size_t kRefusalLines = 10;
// How much of a name a refusal shows: a name far beyond what the system opens would only
// make the box slow to lay out and too wide to read.
constexpr size_t kShownNameBytes = 300;

// name shown in a refusal, cut short after kShownNameBytes at a character's start.
std::string ShownInRefusal(const CString& name)
{
    std::string shown = Printable(name.str());
    if (shown.size() <= kShownNameBytes)
        return shown;
    size_t cut = kShownNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
        --cut;
    shown.resize(cut);
    return shown + "...";
}

// From what size a file's own progress shows.
constexpr std::uint64_t kLargeFileBytes = std::uint64_t{4} << 20;

// Files from outside that arrive while a window of the dialog's own is open wait for it,
// looked at again this often.
constexpr UINT_PTR kPendingFilesTimer = 1;
constexpr UINT kPendingFilesMilliseconds = 250;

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
    ON_BN_CLICKED(IDC_PREVIEW, &CTavrelDlg::OnBnClickedPreview)
    ON_WM_DROPFILES()
    ON_WM_CONTEXTMENU()
    ON_WM_INITMENUPOPUP()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_WM_COPYDATA()
    ON_REGISTERED_MESSAGE(WM_FILTER_PROGRESS, &CTavrelDlg::OnFilterProgress)
    ON_REGISTERED_MESSAGE(WM_FILTER_DONE, &CTavrelDlg::OnFilterDone)
    ON_REGISTERED_MESSAGE(WM_UNDO_PROGRESS, &CTavrelDlg::OnUndoProgress)
    ON_REGISTERED_MESSAGE(WM_UNDO_DONE, &CTavrelDlg::OnUndoDone)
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
        CString strUndoMenu;
        strUndoMenu.LoadString(IDS_UNDO);
        if (!strUndoMenu.IsEmpty())
            pSysMenu->AppendMenu(MF_STRING | MF_GRAYED, IDM_UNDO, strUndoMenu);
    }
    UpdateUndoEntry();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    SetStatus(AfxTr("Select Files."));

    // Filter! waits for the first palette.
    GetDlgItem(IDC_FILTER)->EnableWindow(FALSE);
    GetDlgItem(IDC_FILTER)->GetWindowText(m_strFilterCaption);
    UpdatePreviewButton();

    m_toolTip.Create(this);
    m_toolTip.AddTool(GetDlgItem(IDC_STATUS));
    DragAcceptFiles(TRUE);
    AfxListenForInstances(kInstanceName, this);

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
    } else if ((nID & 0xFFF0) == IDM_UNDO) {
        OnUndoLastRun();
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
                                                      CString(AfxTr("BMP Image (BMP)")) + "|*.BMP||", nullptr, 0, TRUE);
    }
    // The dialog writes straight into the selection, growing it to fit; a cancelled one
    // leaves it as it was.
    m_pFileDialog->SetSelectionBuffer(m_strSelection, kSelectionBufferChars);
    return *m_pFileDialog;
}

void CTavrelDlg::SetStatus(const CString& text)
{
    UpdateData(TRUE);
    m_strStatus = text;
    UpdateData(FALSE);
}

void CTavrelDlg::ShowError(const CString& text)
{
    MessageBox(text, "Tavrel", MB_ICONERROR);
}

void CTavrelDlg::OnBnClickedBrowse()
{
    if (BrowseDialog().DoModal() == IDOK)
        SetStatus(AfxTr("Files Set!"));
    UpdatePreviewButton();
}

std::vector<CString> CTavrelDlg::ChosenFiles() const
{
    std::vector<CString> paths;
    if (!m_pFileDialog || m_pFileDialog->GetPathName().IsEmpty())
        return paths;
    POSITION pos = m_pFileDialog->GetStartPosition();
    while (pos)
        paths.push_back(m_pFileDialog->GetNextPathName(pos));
    return paths;
}

void CTavrelDlg::UpdatePreviewButton()
{
    const bool ready = !IsBusy() && m_pPalette && m_pFileDialog && !m_pFileDialog->GetPathName().IsEmpty();
    GetDlgItem(IDC_PREVIEW)->EnableWindow(ready);
}

void CTavrelDlg::OnBnClickedPreview()
{
    if (IsBusy() || !m_pPalette)
        return;
    std::vector<CString> paths = ChosenFiles();
    if (paths.empty())
        return;
    CPreviewDlg dlgPreview(std::move(paths), *m_pPalette, m_strPaletteName, this);
    dlgPreview.DoModal();
}

void CTavrelDlg::LoadPaletteFile(const CString& path)
{
    // By its full path: the chosen file is the one opened, whatever the current directory
    // and however long its name. A file that cannot be opened raises its real cause.
    PaletteFileFacts facts;
    PaletteLoadResult result = PaletteLoadResult::Loaded;
    try {
        result = LoadPalette(path, m_pPalette, &facts);
    } catch (const CFileException& error) {
        // A FIFO, a device or a link to one is told as the command line tells it; whatever
        // else keeps the framework's words.
        if (error.m_failureCause != CFailureCause::notRegularFile)
            throw;
        ShowError(Shown(path) + ": " + AfxTr("not a regular file"));
        return;
    }
    if (result != PaletteLoadResult::Loaded) {
        // A broken palette says where and why, in the command line's words.
        ShowError(result == PaletteLoadResult::Malformed ? CString(Printable(path.str() + ": " + facts.problem)) : CString(AfxTr("File size error.")));
        return;
    }
    m_strPaletteName = AfxFileNameOf(path.str()).c_str();
    if (!IsBusy())
        GetDlgItem(IDC_FILTER)->EnableWindow(TRUE);
    UpdatePreviewButton();
}

void CTavrelDlg::OnBnClickedSelectPalette()
{
    CFileDialog dlgPalette(TRUE, nullptr, nullptr, 0, CString(AfxTr("Palettes (*.act;*.gpl;*.pal;*.hex)")) + "|*.act;*.gpl;*.pal;*.hex|" + AfxTr("All files") + "|*||", nullptr, 0, TRUE);
    if (dlgPalette.DoModal() != IDOK)
        return;
    LoadPaletteFile(dlgPalette.GetPathName());
}

void CTavrelDlg::OpenFiles(const std::vector<CString>& files)
{
    std::vector<CString> images;
    std::vector<std::string> refusals;
    const CString* palette = nullptr;
    for (const CString& file : files) {
        // A name the system would not open is refused before anything, a palette's box
        // included, has to show it whole.
        if (file.str().size() > static_cast<size_t>(kMaxPathBytes)) {
            refusals.push_back(ShownInRefusal(file) + ": " + ChosenFileReason(file));
            continue;
        }
        // A palette's name may say nothing of its form, so other names are judged by content.
        if (HasExtension(file, ".act") || HasExtension(file, ".gpl") || HasExtension(file, ".pal") ||
            HasExtension(file, ".hex") || (!HasExtension(file, ".bmp") && IsPaletteFile(file))) {
            palette = &file;
        } else if (!HasExtension(file, ".bmp")) {
            refusals.push_back(ShownInRefusal(file) + ": " + AfxTr("neither a BMP image nor a palette"));
        } else if (const std::string reason = ChosenFileReason(file); !reason.empty()) {
            refusals.push_back(ShownInRefusal(file) + ": " + reason);
        } else {
            images.push_back(file);
        }
    }
    ShowRefusals(refusals);
    if (!images.empty() && BrowseDialog().SetSelection(images)) {
        SetStatus(AfxTr("Files Set!"));
        UpdatePreviewButton();
    }
    if (palette)
        LoadPaletteFile(*palette);
}

void CTavrelDlg::ShowRefusals(const std::vector<std::string>& refusals)
{
    if (refusals.empty())
        return;
    // One box for all of them, however many a file manager or a script hands over at once.
    std::string text;
    for (size_t i = 0; i < refusals.size() && i < kRefusalLines; ++i)
        text += (i ? "\n" : "") + refusals[i];
    if (refusals.size() > kRefusalLines)
        text += AfxFormat(AfxTr("\nand %1 more"), {std::to_string(refusals.size() - kRefusalLines)});
    ShowError(CString(std::move(text)));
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

void CTavrelDlg::ShowErrors(const std::vector<CString>& paths, const std::vector<FileResult>& results, const CString& failure,
                            const std::vector<CString>& notes)
{
    std::vector<CString> lines;
    for (const CString& note : notes)
        lines.push_back(Shown(note));
    for (size_t i = 0; i < results.size() && i < paths.size(); ++i) {
        if (const std::string reason = OutcomeReason(results[i]); !reason.empty())
            lines.push_back(Shown(paths[i]) + ": " + CString(Printable(reason)));
    }
    if (const std::string note = StuckLeftoversNote(results); !note.empty())
        lines.push_back(CString(Printable(note)));
    if (!failure.IsEmpty())
        lines.push_back(failure);
    ListErrors(std::move(lines));
}

void CTavrelDlg::ListErrors(std::vector<CString> lines)
{
    m_errors = std::move(lines);
    CString tip;
    for (size_t i = 0; i < m_errors.size() && i < kToolTipLines; ++i)
        tip += (i ? "\n" : "") + m_errors[i];
    if (m_errors.size() > kToolTipLines) {
        CString more;
        more.Format(AfxTr("\n... and %d more: see Errors of the Last Run in the window's menu."),
                    static_cast<int>(m_errors.size() - kToolTipLines));
        tip += more;
    }
    m_toolTip.UpdateTipText(tip, GetDlgItem(IDC_STATUS));
    if (CMenu* pSysMenu = GetSystemMenu(FALSE))
        pSysMenu->EnableMenuItem(IDM_ERRORS, MF_BYCOMMAND | (m_errors.empty() ? MF_GRAYED : MF_ENABLED));
}

void CTavrelDlg::ShowProgress(const FilterProgress& progress)
{
    if (progress.currentPath.IsEmpty())
        return;
    CString text;
    text.Format(AfxTr("Filtering %d of %d: %s"), static_cast<int>(progress.filesDone + 1), static_cast<int>(progress.filesTotal),
                Printable(AfxFileNameOf(progress.currentPath.str())).c_str());
    if (progress.currentLength >= kLargeFileBytes) {
        CString part;
        part.Format(AfxTr(" (%d%%)"), static_cast<int>(progress.currentDone * 100 / progress.currentLength));
        text += part;
    }
    GetDlgItem(IDC_STATUS)->SetWindowText(text);
}

bool CTavrelDlg::IsSecondClickOfTheStart() const
{
    return m_run.started && std::chrono::steady_clock::now() - *m_run.started < std::chrono::milliseconds(GetDoubleClickTime());
}

void CTavrelDlg::BeginRunControls()
{
    GetDlgItem(IDC_BROWSE)->EnableWindow(FALSE);
    GetDlgItem(IDC_SELECT_PALETTE)->EnableWindow(FALSE);
    GetDlgItem(IDC_PREVIEW)->EnableWindow(FALSE);
    // Filter! is Stop, even for an undo begun before any palette was loaded.
    GetDlgItem(IDC_FILTER)->EnableWindow(TRUE);
    GetDlgItem(IDC_FILTER)->SetWindowText(AfxTr("Stop"));
    DragAcceptFiles(FALSE);
    if (CMenu* pSysMenu = GetSystemMenu(FALSE))
        pSysMenu->EnableMenuItem(IDM_UNDO, MF_BYCOMMAND | MF_GRAYED);
}

void CTavrelDlg::StartRun(std::vector<CString> paths)
{
    BeginRunControls();
    m_run.started = std::chrono::steady_clock::now();
    m_run.pRun = std::make_unique<CFilterRun>(this, std::move(paths), *m_pPalette, m_strPaletteName.str());
}

void CTavrelDlg::StopRun()
{
    // The second half of the double click that started the run is no Stop.
    if (!IsBusy() || IsSecondClickOfTheStart())
        return;
    if (m_run.pRun)
        m_run.pRun->Stop();
    else
        m_run.pUndo->Stop();
    // The run ends after the file under way; there is nothing more to press meanwhile.
    GetDlgItem(IDC_FILTER)->EnableWindow(FALSE);
}

void CTavrelDlg::EndRunControls()
{
    for (const int id : {IDC_BROWSE, IDC_SELECT_PALETTE})
        GetDlgItem(id)->EnableWindow(TRUE);
    // Filter! waits for the first palette still, after an undo begun before one was loaded.
    GetDlgItem(IDC_FILTER)->EnableWindow(m_pPalette != nullptr);
    GetDlgItem(IDC_FILTER)->SetWindowText(m_strFilterCaption);
    DragAcceptFiles(TRUE);
    UpdatePreviewButton();
}

LRESULT CTavrelDlg::OnFilterProgress(WPARAM, LPARAM)
{
    if (m_run.pRun)
        ShowProgress(m_run.pRun->TakeProgress());
    return 0;
}

LRESULT CTavrelDlg::OnFilterDone(WPARAM, LPARAM)
{
    if (!m_run.pRun)
        return 0;
    const std::unique_ptr<CFilterRun> run = std::move(m_run.pRun);
    EndRunControls();
    const std::vector<CString>& paths = run->Paths();
    std::vector<FileResult> results;
    try {
        const BatchResult result = run->Finish(results);
        ShowErrors(paths, results, CString(), run->Notes());
        SetStatus(FormatBatchSummary(result));
        UpdateUndoEntry(result.filtered > static_cast<std::int32_t>(result.notUndoable.count));
    } catch (...) {
        // The file the run ended at, in the words the framework's report gives it; the
        // status line goes back to what it said before the run, which the data still holds.
        const std::exception_ptr failure = std::current_exception();
        const CString& failing = results.size() < paths.size() ? paths[results.size()] : CString();
        ShowErrors(paths, results, Shown(failing) + ": " + Shown(AfxExceptionText(failure)), run->Notes());
        SetStatus(CString(m_strStatus));
        UpdateUndoEntry();
        AfxReportException(this, failure);
    }
    AfterRun();
    return 0;
}

void CTavrelDlg::UpdateUndoEntry(bool runKept)
{
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (!pSysMenu)
        return;
    bool undoable = runKept;
    // Reading every kept run's records takes a while once there are many; a run that has just
    // kept some needs none of it.
    if (!undoable && !IsBusy()) {
        // A backup folder that cannot be read has nothing to undo; the undo itself would say why.
        try {
            undoable = NextRunToUndo().has_value();
        } catch (const CFileException&) {
        }
    }
    pSysMenu->EnableMenuItem(IDM_UNDO, MF_BYCOMMAND | (undoable ? MF_ENABLED : MF_GRAYED));
}

void CTavrelDlg::OnUndoLastRun()
{
    if (IsBusy())
        return;
    // Another program may have undone the run, or kept a newer one, since the menu was shown:
    // what the box offers is what is found now, and exactly that run is undone.
    const std::optional<CKeptRunSummary> run = NextRunToUndo();
    if (!run) {
        UpdateUndoEntry();
        ShowError(AfxTr("There is no kept run to undo."));
        return;
    }
    CString question;
    question.Format(AfxTr("Restore the %d file(s) of the last run to what they were before it?"), static_cast<int>(run->files.size()));
    if (MessageBox(question, "Tavrel", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    BeginRunControls();
    m_run.pUndo = std::make_unique<CUndoJob>(this, run->folder);
}

LRESULT CTavrelDlg::OnUndoProgress(WPARAM, LPARAM)
{
    if (!m_run.pUndo)
        return 0;
    const FilterProgress progress = m_run.pUndo->TakeProgress();
    if (progress.currentPath.IsEmpty())
        return 0;
    CString text;
    text.Format(AfxTr("Restoring %d of %d: %s"), static_cast<int>(progress.filesDone + 1), static_cast<int>(progress.filesTotal),
                Printable(AfxFileNameOf(progress.currentPath.str())).c_str());
    GetDlgItem(IDC_STATUS)->SetWindowText(text);
    return 0;
}

LRESULT CTavrelDlg::OnUndoDone(WPARAM, LPARAM)
{
    if (!m_run.pUndo)
        return 0;
    const std::unique_ptr<CUndoJob> undo = std::move(m_run.pUndo);
    EndRunControls();
    UpdateUndoEntry();
    try {
        const UndoResult result = undo->Finish();
        std::vector<CString> lines = undo->Notes();
        lines.insert(lines.end(), undo->Errors().begin(), undo->Errors().end());
        ListErrors(std::move(lines));
        if (result.found)
            SetStatus(FormatUndoSummary(result, false));
        else
            ShowError(AfxTr("There is no kept run to undo."));
    } catch (...) {
        // The status line goes back to what it said before the undo, which the data still holds.
        std::vector<CString> lines = undo->Notes();
        lines.insert(lines.end(), undo->Errors().begin(), undo->Errors().end());
        lines.push_back(Shown(AfxExceptionText(std::current_exception())));
        ListErrors(std::move(lines));
        SetStatus(CString(m_strStatus));
        AfxReportException(this, std::current_exception());
    }
    AfterRun();
    return 0;
}

void CTavrelDlg::AfterRun()
{
    switch (std::exchange(m_run.closeRequest, CloseRequest::None)) {
    case CloseRequest::None:
        TakePendingFiles();
        break;
    case CloseRequest::Close:
        OnClose();
        break;
    case CloseRequest::Cancel:
        OnCancel();
        break;
    case CloseRequest::OK:
        OnOK();
        break;
    }
}

void CTavrelDlg::OnBnClickedFilter()
{
    // The button reads Stop while a run is under way.
    if (IsBusy()) {
        StopRun();
        return;
    }
    // Reached only once a palette is loaded, but a command may come by other ways too. A
    // run short enough to end between the two clicks of a double click is not started again.
    if (!m_pPalette || IsSecondClickOfTheStart())
        return;
    UpdateData(TRUE);

    // No Browse yet, or only cancelled ones: nothing is selected.
    if (!m_pFileDialog || m_pFileDialog->GetPathName().IsEmpty()) {
        ShowError(AfxTr("Please set files"));
        ShowErrors({}, {}, CString());
        SetStatus(FormatBatchSummary(BatchResult{}));
        return;
    }
    StartRun(ChosenFiles());
}

BOOL CTavrelDlg::OnCopyData(CWnd*, COPYDATASTRUCT* pCopyDataStruct)
{
    if (!pCopyDataStruct || pCopyDataStruct->dwData != kAfxOpenFilesData)
        return FALSE;
    const char* data = static_cast<const char*>(pCopyDataStruct->lpData);
    const char* end = data + pCopyDataStruct->cbData;
    for (const char* path = data; path < end;) {
        const char* nul = std::find(path, end, '\0');
        if (nul > path)
            m_pendingFiles.emplace_back(std::string(path, nul));
        path = nul + 1;
    }
    SetForegroundWindow();
    TakePendingFiles();
    return TRUE;
}

void CTavrelDlg::TakePendingFiles()
{
    if (m_pendingFiles.empty() || IsBusy())
        return;
    // A file dialog, message box or other window of the dialog's own is open: the files wait
    // until it has closed.
    if (AfxModalDepth() > 1) {
        SetTimer(kPendingFilesTimer, kPendingFilesMilliseconds);
        return;
    }
    KillTimer(kPendingFilesTimer);
    const std::vector<CString> files = std::move(m_pendingFiles);
    m_pendingFiles.clear();
    try {
        OpenFiles(files);
    } catch (...) {
        AfxReportException(this, std::current_exception());
    }
}

void CTavrelDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kPendingFilesTimer)
        TakePendingFiles();
}

void CTavrelDlg::OnContextMenu(CWnd* pWnd, CPoint point)
{
    if (!IsBusy())
        CDialog::OnContextMenu(pWnd, point);
}

void CTavrelDlg::OnInitMenuPopup(CMenu*, UINT, BOOL bSysMenu)
{
    // Another program may have kept a run, or undone the last, while the dialog waited.
    if (bSysMenu)
        UpdateUndoEntry();
}

void CTavrelDlg::RequestClose(CloseRequest request)
{
    // A second request changes nothing: the file under way is finished all the same.
    if (m_run.closeRequest != CloseRequest::None)
        return;
    m_run.closeRequest = request;
    if (m_run.pRun)
        m_run.pRun->Stop();
    else
        m_run.pUndo->Stop();
    GetDlgItem(IDC_FILTER)->EnableWindow(FALSE);
}

void CTavrelDlg::OnOK()
{
    if (IsBusy())
        RequestClose(CloseRequest::OK);
    else
        CDialog::OnOK();
}

void CTavrelDlg::OnCancel()
{
    if (IsBusy())
        RequestClose(CloseRequest::Cancel);
    else
        CDialog::OnCancel();
}

void CTavrelDlg::OnClose()
{
    // Closing during a run waits for the file under way; the run then ends and closes.
    if (IsBusy()) {
        RequestClose(CloseRequest::Close);
        return;
    }
    m_pFileDialog.reset();
    CDialog::OnClose();
}

void CTavrelDlg::OnDestroy()
{
    AfxListenForInstances(kInstanceName, nullptr);
    // Ended from outside during a run: the file under way is finished before the window goes.
    m_run.pRun.reset();
    m_run.pUndo.reset();
}
