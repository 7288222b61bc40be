#pragma once
// The main dialog: the status line and the commands, Browse, Select Palette, Filter! and
// Preview... (PreviewDlg.h), the About, Errors of the Last Run and Undo Last Run entries of its
// system menu, and files given on the command line, dropped on the window or opened by later
// starts of the program.
//
// Filter! starts a run on a thread of its own (FilterRun.h) and the dialog stays free: the
// status line shows how far the run has got, Browse and Select Palette are disabled, and
// Filter! reads "Stop". Stop, and closing the window, end the run after the file under way;
// closing then ends the dialog. A click within the double-click time of the click that
// started a run is the second half of that double click and is dropped, so a double click
// filters once. Files opened from outside during a run are taken once it has ended.
//
// Undo Last Run, once confirmed, restores the files of the newest kept run (UndoJob.h) the same
// way: on its own thread, with its progress in the status line, the same controls disabled,
// Filter! reading "Stop", and a summary at its end.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AfxWin.h"
#include "BatchRun.h"
#include "FilterRun.h"
#include "UndoJob.h"
#include "Palette.h"
#include "resource.h"

// The Browse dialog writes the selection into a buffer of at least this many characters,
// grown to fit whatever is chosen.
constexpr int kSelectionBufferChars = 2048;

// The name under which later starts find the open window and hand it their files.
constexpr const char* kInstanceName = "tavrel";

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
    void OnBnClickedPreview();
    void OnDropFiles(HDROP hDropInfo);
    void OnContextMenu(CWnd* pWnd, CPoint point);
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    void OnClose();
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy();
    void OnTimer(UINT_PTR nIDEvent);
    BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
    LRESULT OnFilterProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnFilterDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnUndoProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnUndoDone(WPARAM wParam, LPARAM lParam);

    // The status line's one way in: through the dialog's data, as the other controls go.
    void SetStatus(const CString& text);
    // A refusal of the dialog's own, in its one kind of box.
    void ShowError(const CString& text);
    CFileDialog& BrowseDialog();
    // The files Browse chose, in its order; empty when none are.
    std::vector<CString> ChosenFiles() const;
    // Preview... works once there are files and a palette, and no run is under way.
    void UpdatePreviewButton();
    // BMP files become the selection and an ACT file is loaded as the palette, as Browse
    // and Select Palette would do with them.
    // What cannot be chosen is told in one box, in the run's words.
    void OpenFiles(const std::vector<CString>& files);
    // The first kRefusalLines refusals, then how many more there are.
    void ShowRefusals(const std::vector<std::string>& refusals);
    void LoadPaletteFile(const CString& path);
    // notes: what else the run has to say (a file restored from a killed run, a hidden file
    // that could not be removed); listed with the errors.
    void ShowErrors(const std::vector<CString>& paths, const std::vector<FileResult>& results, const CString& failure,
                    const std::vector<CString>& notes = {});
    // lines become the errors of the last run: the status line's tip and the Errors box.
    void ListErrors(std::vector<CString> lines);
    // Undo Last Run is offered while there is a kept run to undo and nothing is under way;
    // runKept: a run has just kept originals, so there is one without reading the kept runs.
    void UpdateUndoEntry(bool runKept = false);
    // Asks to confirm, then starts the undo.
    void OnUndoLastRun();
    // A run or an undo is under way.
    bool IsBusy() const { return m_run.pRun || m_run.pUndo; }
    // The controls as they are while a run or an undo goes on.
    void BeginRunControls();
    // What waits for the end of a run or an undo: a close asked for meanwhile, files from outside.
    void AfterRun();
    void StartRun(std::vector<CString> paths);
    void StopRun();
    void EndRunControls();
    void ShowProgress(const FilterProgress& progress);
    // Whether now is within the double-click time of the click that started the last run.
    bool IsSecondClickOfTheStart() const;

    // How the user asked to close during a run, done once the run has ended.
    enum class CloseRequest { None, Close, Cancel, OK };
    void RequestClose(CloseRequest request);
    // Opens the files that came from outside, once the dialog is free to.
    void TakePendingFiles();

    HICON m_hIcon;
    CString m_strStatus;
    std::unique_ptr<CFileDialog> m_pFileDialog;  // Browse's dialog, made on the first Browse.
    CString m_strSelection;                      // Its selection buffer.
    std::unique_ptr<Palette> m_pPalette;         // The loaded palette, once there is one.
    CString m_strPaletteName;                    // Its file's name.
    std::vector<CString> m_startupFiles;
    std::vector<CString> m_errors;               // "file: reason" for each error of the last run.
    CToolTipCtrl m_toolTip;
    CString m_strFilterCaption;             // Filter!'s text while no run is under way.
    struct RunState {
        std::unique_ptr<CFilterRun> pRun;  // The run under way, if any.
        std::unique_ptr<CUndoJob> pUndo;   // The undo under way, if any.
        // When the last run started, which outlives the run for the double click's sake.
        std::optional<std::chrono::steady_clock::time_point> started;
        CloseRequest closeRequest = CloseRequest::None;  // Made during the run under way.
    };
    RunState m_run;
    std::vector<CString> m_pendingFiles;    // Opened from outside while the dialog was busy.
};
