#pragma once
// The Preview window: one of the chosen files before and after the filter, side by side and
// scaled to fit with the proportions kept, the palette's 16 searched colours with the share of the
// file's pixels that takes each, and in words how much of the file keeps a colour. Previous and
// Next go through the chosen files. Nothing is written; a file the run would refuse shows the
// run's reason instead of a picture.
//
// Each preview is made by a job of its own (PreviewJob.h) while the window stays free; going
// to another file or closing ends the job under way first. The window may be made larger, and
// remembers nothing once closed.

#include <memory>
#include <optional>
#include <vector>

#include "AfxWin.h"
#include "ImagePreview.h"
#include "Palette.h"
#include "PreviewJob.h"
#include "resource.h"

class CPreviewDlg : public CDialog {
public:
    enum { IDD = IDD_PREVIEW };

    CPreviewDlg(std::vector<CString> paths, const Palette& palette, CString paletteName, CWnd* pParent = nullptr);
    ~CPreviewDlg() override;

    // What the window shows now, for those that look at it from outside.
    std::size_t CurrentFile() const { return m_current; }
    bool IsMakingPreview() const { return m_pJob != nullptr; }
    const std::optional<ImagePreview>& Preview() const { return m_preview; }
    // Where the pictures are drawn, in client pixels; empty while there is none.
    CRect BeforeRect() const { return PictureRect(0); }
    CRect AfterRect() const { return PictureRect(1); }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnPaint();
    void OnSize(UINT nType, int cx, int cy);
    void OnDestroy();
    void OnBnClickedPrevious();
    void OnBnClickedNext();
    LRESULT OnPreviewDone(WPARAM wParam, LPARAM lParam);

private:
    void ShowFile(std::size_t index);
    void ShowPreview(const CString& failure);
    void ClearShares();
    void Layout(int cx, int cy);
    CRect PictureRect(int side) const;
    void PlacePictures();
    CString SwatchHex(int k) const;
    void NameSwatches(bool withShares);
    void NamePictures();

    std::vector<CString> m_paths;
    const Palette m_palette;
    CString m_strPaletteName;
    std::size_t m_current = 0;
    std::size_t m_serial = 0;
    std::unique_ptr<CPreviewJob> m_pJob;
    std::optional<ImagePreview> m_preview;  // The current file's, once made and not refused.
    CRect m_pictureArea;                    // Where both pictures go, as laid out.
    CRect m_swatches[16];
    CToolTipCtrl m_toolTip;                 // Each swatch's and share's colour as hex.
};
