#include "PreviewDlg.h"

#include <algorithm>
#include <cmath>

#include "FullPath.h"
#include "OutcomeReasons.h"
#include "Translation.h"

namespace {

// How a part of the window follows its size: each edge moves by 0, 1 or 2 halves of what
// the window has grown by since it was made from its template.
struct Anchor {
    int id;
    BYTE left, top, right, bottom;
};

constexpr Anchor kAnchors[] = {
    {IDC_PREVIEW_PREVIOUS, 0, 0, 0, 0}, {IDC_PREVIEW_NAME, 0, 0, 2, 0},    {IDC_PREVIEW_POSITION, 2, 0, 2, 0},
    {IDC_PREVIEW_NEXT, 2, 0, 2, 0},     {IDC_PREVIEW_BEFORE, 0, 0, 0, 0},  {IDC_PREVIEW_AFTER, 1, 0, 1, 0},
    {IDC_PREVIEW_NOTE, 0, 1, 2, 1},     {IDC_PREVIEW_SUMMARY, 0, 2, 2, 2}, {IDC_PREVIEW_PALETTE, 0, 2, 2, 2},
    {IDCANCEL, 2, 2, 2, 2},
};
constexpr Anchor kShareAnchor{IDC_PREVIEW_SHARE, 0, 2, 0, 2};
constexpr Anchor kPictureAnchor{0, 0, 0, 2, 2};

// The parts that are painted rather than controls, in dialog units as x, y, width, height:
// the pictures' area, and each swatch above its share.
const CRect kPictureArea{7, 36, 346, 130};
constexpr int kSwatchAbove = 12;
constexpr int kSwatchWidth = 14;
constexpr int kSwatchHeight = 10;
// Between the two pictures, in dialog units.
constexpr int kPictureGap = 7;

// A line one pixel wide around outer's edge, in the desktop's text colour, which its theme
// (dark, light, high contrast) keeps apart from its face colour.
void DrawFrame(CPaintDC& dc, const CRect& outer)
{
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    dc.FillSolidRect(CRect{outer.left, outer.top, outer.right, outer.top + 1}, text);
    dc.FillSolidRect(CRect{outer.left, outer.bottom - 1, outer.right, outer.bottom}, text);
    dc.FillSolidRect(CRect{outer.left, outer.top, outer.left + 1, outer.bottom}, text);
    dc.FillSolidRect(CRect{outer.right - 1, outer.top, outer.right, outer.bottom}, text);
}

// x, y, width and height in dialog units, as the controls were placed, in pixels, then moved
// by the anchor's share of the growth.
CRect Anchored(const CDialog& dialog, const CRect& units, const Anchor& anchor, int grownX, int grownY)
{
    CRect mapped = units;
    dialog.MapDialogRect(mapped);
    CRect rect{mapped.left, mapped.top, mapped.left + mapped.right, mapped.top + mapped.bottom};
    rect.left += anchor.left * grownX / 2;
    rect.right += anchor.right * grownX / 2;
    rect.top += anchor.top * grownY / 2;
    rect.bottom += anchor.bottom * grownY / 2;
    return rect;
}

CRect UnitsOf(const AFX_DIALOG_ITEM& item)
{
    return CRect{item.x, item.y, item.cx, item.cy};
}

}  // namespace

// The user's commands, then the window's own messages, then the job's.
BEGIN_MESSAGE_MAP(CPreviewDlg, CDialog)
    ON_BN_CLICKED(IDC_PREVIEW_PREVIOUS, &CPreviewDlg::OnBnClickedPrevious)
    ON_BN_CLICKED(IDC_PREVIEW_NEXT, &CPreviewDlg::OnBnClickedNext)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_DESTROY()
    ON_REGISTERED_MESSAGE(WM_PREVIEW_DONE, &CPreviewDlg::OnPreviewDone)
END_MESSAGE_MAP()

CPreviewDlg::CPreviewDlg(std::vector<CString> paths, const Palette& palette, CString paletteName, CWnd* pParent)
    : CDialog(IDD, pParent), m_paths(std::move(paths)), m_palette(palette), m_strPaletteName(std::move(paletteName))
{
}

CPreviewDlg::~CPreviewDlg() = default;

BOOL CPreviewDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    GetDlgItem(IDC_PREVIEW_PALETTE)->SetWindowText(AfxFormat(AfxTr("Palette: %1, %2"), {m_strPaletteName.str(), DescribePalette(m_palette)}).c_str());
    m_toolTip.Create(this);
    for (int k = 0; k < std::min<int>(16, m_palette.count); ++k) {
        const CString hex = SwatchHex(k);
        m_toolTip.AddTool(GetDlgItem(IDC_PREVIEW_SWATCH + k), hex);
        m_toolTip.AddTool(GetDlgItem(IDC_PREVIEW_SHARE + k), hex);
    }
    NameSwatches(false);
    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height());
    if (!m_paths.empty())
        ShowFile(0);
    return TRUE;
}

void CPreviewDlg::Layout(int cx, int cy)
{
    const AFX_DIALOG_TEMPLATE* dialogTemplate = AfxFindDialogTemplate(IDD);
    if (!dialogTemplate)
        return;
    CRect made{0, 0, dialogTemplate->cx, dialogTemplate->cy};
    MapDialogRect(made);
    const int grownX = std::max(0, cx - made.Width());
    const int grownY = std::max(0, cy - made.Height());
    for (std::size_t i = 0; i < dialogTemplate->itemCount; ++i) {
        const AFX_DIALOG_ITEM& item = dialogTemplate->items[i];
        CWnd* control = GetDlgItem(item.id);
        if (!control)
            continue;
        const bool share = item.id >= IDC_PREVIEW_SHARE && item.id < IDC_PREVIEW_SHARE + 16;
        const Anchor* anchor = share ? &kShareAnchor : nullptr;
        for (const Anchor& candidate : kAnchors)
            if (candidate.id == item.id)
                anchor = &candidate;
        if (!anchor)
            continue;
        control->MoveWindow(Anchored(*this, UnitsOf(item), *anchor, grownX, grownY));
        if (share) {
            const CRect units = UnitsOf(item);
            const CRect swatch{units.left + (units.right - kSwatchWidth) / 2, units.top - kSwatchAbove, kSwatchWidth, kSwatchHeight};
            m_swatches[item.id - IDC_PREVIEW_SHARE] = Anchored(*this, swatch, *anchor, grownX, grownY);
        }
    }
    m_pictureArea = Anchored(*this, kPictureArea, kPictureAnchor, grownX, grownY);
    for (int k = 0; k < 16; ++k)
        if (CWnd* swatch = GetDlgItem(IDC_PREVIEW_SWATCH + k))
            swatch->MoveWindow(m_swatches[k]);
    PlacePictures();
}

void CPreviewDlg::PlacePictures()
{
    // The pictures are known where they are drawn, and only while there are some.
    const bool shown = m_preview && !m_preview->before.bits.empty();
    const int ids[] = {IDC_PREVIEW_BEFORE_PICTURE, IDC_PREVIEW_AFTER_PICTURE};
    for (int side = 0; side < 2; ++side) {
        CWnd* picture = GetDlgItem(ids[side]);
        if (!picture)
            continue;
        if (shown)
            picture->MoveWindow(PictureRect(side));
        picture->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    }
}

CString CPreviewDlg::SwatchHex(int k) const
{
    const BYTE* entry = m_palette.bytes + 3 * k;
    CString hex;
    hex.Format("#%02X%02X%02X", entry[0], entry[1], entry[2]);
    return hex;
}

void CPreviewDlg::NameSwatches(bool withShares)
{
    // Colour alone tells nothing to one who cannot see it: each swatch is named by its entry,
    // its value and, once counted, its share.
    for (int k = 0; k < 16; ++k) {
        CWnd* swatch = GetDlgItem(IDC_PREVIEW_SWATCH + k);
        if (!swatch)
            continue;
        if (k >= m_palette.count) {
            swatch->ShowWindow(SW_HIDE);
            continue;
        }
        CString name;
        if (withShares && m_preview)
            name.Format(AfxTr("Entry %d: %s, %u%% of the pixels"), k, static_cast<const char*>(SwatchHex(k)),
                        m_preview->counts.TakenPercent(static_cast<unsigned>(k)));
        else
            name.Format(AfxTr("Entry %d: %s"), k, static_cast<const char*>(SwatchHex(k)));
        swatch->SetWindowText(name);
    }
}

void CPreviewDlg::NamePictures()
{
    if (!m_preview)
        return;
    const std::string file = AfxFileNameOf(m_paths[m_current].str());
    CString before, after;
    before.Format(AfxTr("Before: %s, %u by %u"), file.c_str(), m_preview->width, m_preview->height);
    after.Format(AfxTr("After: %s, %u by %u"), file.c_str(), m_preview->width, m_preview->height);
    GetDlgItem(IDC_PREVIEW_BEFORE_PICTURE)->SetWindowText(before);
    GetDlgItem(IDC_PREVIEW_AFTER_PICTURE)->SetWindowText(after);
}

void CPreviewDlg::OnSize(UINT nType, int cx, int cy)
{
    if (nType == SIZE_MINIMIZED || !GetDlgItem(IDCANCEL))
        return;
    Layout(cx, cy);
    Invalidate();
}

CRect CPreviewDlg::PictureRect(int side) const
{
    if (!m_preview || m_preview->before.bits.empty())
        return CRect();
    CRect gap{0, 0, kPictureGap, 0};
    MapDialogRect(gap);
    const CRect& area = m_pictureArea;
    const int halfWidth = std::max(1, (area.Width() - gap.Width()) / 2);
    const int left = side == 0 ? area.left : area.right - halfWidth;
    // As large as the half allows, with the picture's proportions kept, centred in it.
    const PreviewPicture& picture = m_preview->before;
    const double scale = std::min(static_cast<double>(halfWidth) / picture.width, static_cast<double>(area.Height()) / picture.height);
    const int width = std::max(1, static_cast<int>(std::lround(picture.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(picture.height * scale)));
    const int x = left + (halfWidth - width) / 2;
    const int y = area.top + (area.Height() - height) / 2;
    return CRect{x, y, x + width, y + height};
}

void CPreviewDlg::OnPaint()
{
    CPaintDC dc(this);
    // Only a palette's real colours are shown: its padding is no colour of it.
    for (int k = 0; k < std::min<int>(16, m_palette.count); ++k) {
        const CRect& frame = m_swatches[k];
        // The frame, then a ring of the face colour: whatever the swatch's colour, one of the two
        // stands out from both what is around the swatch and what is inside it.
        DrawFrame(dc, frame);
        dc.FillSolidRect(CRect{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1}, GetSysColor(COLOR_BTNFACE));
        const CRect inside{frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2};
        const BYTE* entry = m_palette.bytes + 3 * k;
        dc.FillSolidRect(inside, RGB(entry[0], entry[1], entry[2]));
    }
    if (m_preview && !m_preview->before.bits.empty()) {
        const PreviewPicture& before = m_preview->before;
        const PreviewPicture& after = m_preview->after;
        const CRect beforeRect = BeforeRect(), afterRect = AfterRect();
        // Each picture has a frame just outside it, so that its edge shows on any background.
        for (const CRect& picture : {beforeRect, afterRect})
            DrawFrame(dc, CRect{picture.left - 1, picture.top - 1, picture.right + 1, picture.bottom + 1});
        dc.StretchPixels(beforeRect, static_cast<int>(before.width), static_cast<int>(before.height), before.bits.data());
        dc.StretchPixels(afterRect, static_cast<int>(after.width), static_cast<int>(after.height), after.bits.data());
    }
}

void CPreviewDlg::ClearShares()
{
    for (int k = 0; k < 16; ++k)
        GetDlgItem(IDC_PREVIEW_SHARE + k)->SetWindowText("");
}

void CPreviewDlg::ShowFile(std::size_t index)
{
    // The job under way, if any, ends before the next one reads.
    m_pJob.reset();
    m_preview.reset();
    m_current = index;
    const CString& path = m_paths[index];
    GetDlgItem(IDC_PREVIEW_NAME)->SetWindowText(AfxFileNameOf(path.str()).c_str());
    CString position;
    position.Format(AfxTr("%d of %d"), static_cast<int>(index + 1), static_cast<int>(m_paths.size()));
    GetDlgItem(IDC_PREVIEW_POSITION)->SetWindowText(position);

    CWnd* previous = GetDlgItem(IDC_PREVIEW_PREVIOUS);
    CWnd* next = GetDlgItem(IDC_PREVIEW_NEXT);
    const bool hasPrevious = index > 0, hasNext = index + 1 < m_paths.size();
    // The keyboard stays on a button that still works.
    if (CWnd* focus = GetFocus(); (focus == previous && !hasPrevious) || (focus == next && !hasNext))
        (hasPrevious ? previous : hasNext ? next : GetDlgItem(IDCANCEL))->SetFocus();
    previous->EnableWindow(hasPrevious);
    next->EnableWindow(hasNext);

    CWnd* note = GetDlgItem(IDC_PREVIEW_NOTE);
    note->SetWindowText(AfxTr("Making the preview..."));
    note->ShowWindow(SW_SHOW);
    GetDlgItem(IDC_PREVIEW_SUMMARY)->SetWindowText("");
    ClearShares();
    NameSwatches(false);
    PlacePictures();
    Invalidate();
    m_pJob = std::make_unique<CPreviewJob>(this, ++m_serial, path, m_palette);
}

void CPreviewDlg::ShowPreview(const CString& failure)
{
    CWnd* note = GetDlgItem(IDC_PREVIEW_NOTE);
    CWnd* summary = GetDlgItem(IDC_PREVIEW_SUMMARY);
    if (!m_preview) {
        note->SetWindowText(AfxFormat(AfxTr("This file cannot be previewed: %1"), {failure.str()}).c_str());
    } else if (m_preview->Refused()) {
        note->SetWindowText(AfxFormat(AfxTr("This file would not be filtered: %1."), {OutcomeReason(m_preview->outcome)}).c_str());
        m_preview.reset();
    } else {
        const FilterCounts& counts = m_preview->counts;
        note->SetWindowText("");
        note->ShowWindow(SW_HIDE);
        if (counts.Pixels() == 0) {
            summary->SetWindowText(AfxTr("This image has no pixels."));
        } else {
            const unsigned matched = counts.MatchedPercent();
            CString text;
            text.Format(AfxTr("%u%% of the pixels match the palette; %u%% turn black."), matched, 100 - matched);
            summary->SetWindowText(text);
            for (int k = 0; k < std::min<int>(16, m_palette.count); ++k) {
                CString share;
                share.Format(AfxTr("%u%%"), counts.TakenPercent(static_cast<unsigned>(k)));
                GetDlgItem(IDC_PREVIEW_SHARE + k)->SetWindowText(share);
            }
            NameSwatches(true);
        }
        NamePictures();
    }
    PlacePictures();
    Invalidate();
}

LRESULT CPreviewDlg::OnPreviewDone(WPARAM wParam, LPARAM)
{
    // A message of a job that has since been ended is old news.
    if (!m_pJob || m_pJob->Serial() != wParam)
        return 0;
    CString failure;
    m_preview = m_pJob->Take(failure);
    m_pJob.reset();
    ShowPreview(failure);
    return 0;
}

void CPreviewDlg::OnBnClickedPrevious()
{
    if (m_current > 0)
        ShowFile(m_current - 1);
}

void CPreviewDlg::OnBnClickedNext()
{
    if (m_current + 1 < m_paths.size())
        ShowFile(m_current + 1);
}

void CPreviewDlg::OnDestroy()
{
    // The file is closed before the window goes.
    m_pJob.reset();
}
