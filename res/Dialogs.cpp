// The dialog templates, in dialog units, controls in tab order. Their texts are English, marked
// for the catalogue; the framework shows them translated.

#include "Resources.h"

#include "resource.h"
#include "Translation.h"

namespace {

// Every control is a visible child; each item adds the styles of its own class.
constexpr DWORD kControl = WS_CHILD | WS_VISIBLE;
// WS_VISIBLE is not part of this; only the main dialog adds it, and the Preview adds a resizable
// frame.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;

// Each item gives its class, id, text, then x, y, width and height in dialog units, then its
// styles. The status line is a read-only edit with no text of its own.
const AFX_DIALOG_ITEM kTavrelDialogItems[] = {
    {AfxControlClass::Edit, IDC_STATUS, nullptr, 7, 7, 156, 12, kControl | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL},
    {AfxControlClass::Button, IDC_FILTER, AfxTrNoop("Filter!"), 73, 23, 56, 11, kControl | WS_TABSTOP | BS_PUSHBUTTON},
    {AfxControlClass::Button, IDC_BROWSE, AfxTrNoop("Browse"), 165, 7, 52, 11, kControl | WS_TABSTOP | BS_PUSHBUTTON},
    {AfxControlClass::Button, IDC_SELECT_PALETTE, AfxTrNoop("Select Palette"), 7, 23, 56, 11, kControl | WS_TABSTOP | BS_PUSHBUTTON},
    {AfxControlClass::Button, IDC_PREVIEW, AfxTrNoop("Preview..."), 165, 23, 52, 11, kControl | WS_TABSTOP | BS_PUSHBUTTON},
};

// The icon's last field, IDR_MAINFRAME, is the id the icon table answers; SS_NOPREFIX shows an
// ampersand in the version line as it is.
const AFX_DIALOG_ITEM kAboutBoxItems[] = {
    {AfxControlClass::Static, IDC_STATIC, nullptr, 11, 17, 20, 20, kControl | SS_ICON, IDR_MAINFRAME},
    {AfxControlClass::Static, IDC_STATIC, AfxTrNoop("Tavrel Version 1.0"), 40, 10, 119, 8, kControl | SS_LEFT | SS_NOPREFIX},
    {AfxControlClass::Static, IDC_STATIC, AfxTrNoop("BMP palette filter"), 40, 25, 119, 8, kControl | SS_LEFT},
    {AfxControlClass::Button, IDOK, AfxTrNoop("OK"), 178, 7, 50, 16, kControl | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
};

// LBS_NOINTEGRALHEIGHT keeps the list exactly 118 units high instead of rounding it down to whole
// lines.
const AFX_DIALOG_ITEM kErrorsItems[] = {
    {AfxControlClass::ListBox, IDC_ERROR_LIST, nullptr, 7, 7, 306, 118,
     kControl | WS_BORDER | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT},
    {AfxControlClass::Button, IDOK, AfxTrNoop("OK"), 263, 131, 50, 14, kControl | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
};

// The share of searched entry k, under its swatch; the swatches are painted above these.
constexpr AFX_DIALOG_ITEM PreviewShare(int k)
{
    // Shares stand 18 units apart from x 7, each 18 wide: entry 0 spans 7 to 25, entry 15 spans
    // 277 to 295, all at y 208.
    return {AfxControlClass::Static, IDC_PREVIEW_SHARE + k, nullptr, static_cast<short>(7 + 18 * k), 208, 18, 8, kControl | SS_CENTER};
}

// The swatch of searched entry k, above its share; painted by the dialog, where it lays it out.
constexpr AFX_DIALOG_ITEM PreviewSwatch(int k)
{
    // Each swatch is 14 wide and starts 2 units right of its share, so it is centred over it:
    // entry 3 at x 63 over a share at 61. It spans y 196 to 206, 2 units above its share.
    return {AfxControlClass::Static, IDC_PREVIEW_SWATCH + k, nullptr, static_cast<short>(9 + 18 * k), 196, 14, 10, kControl | SS_OWNERDRAW};
}

// The note lies over the pictures' area (y 90, inside 36 to 166) and is shown only while no
// pictures are. Close is IDCANCEL and the default button. The 16 shares, then the 16 swatches,
// come last but for Close.
const AFX_DIALOG_ITEM kPreviewItems[] = {
    {AfxControlClass::Button, IDC_PREVIEW_PREVIOUS, AfxTrNoop("< &Previous"), 7, 7, 50, 14, kControl | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON},
    {AfxControlClass::Static, IDC_PREVIEW_NAME, nullptr, 62, 10, 170, 8, kControl | SS_LEFT | SS_NOPREFIX},
    {AfxControlClass::Static, IDC_PREVIEW_POSITION, nullptr, 237, 10, 60, 8, kControl | SS_RIGHT},
    {AfxControlClass::Button, IDC_PREVIEW_NEXT, AfxTrNoop("&Next >"), 303, 7, 50, 14, kControl | WS_TABSTOP | BS_PUSHBUTTON},
    {AfxControlClass::Static, IDC_PREVIEW_BEFORE, AfxTrNoop("Before"), 7, 26, 80, 8, kControl | SS_LEFT},
    {AfxControlClass::Static, IDC_PREVIEW_AFTER, AfxTrNoop("After"), 184, 26, 80, 8, kControl | SS_LEFT},
    {AfxControlClass::Static, IDC_PREVIEW_BEFORE_PICTURE, nullptr, 7, 36, 170, 130, kControl | SS_OWNERDRAW},
    {AfxControlClass::Static, IDC_PREVIEW_AFTER_PICTURE, nullptr, 183, 36, 170, 130, kControl | SS_OWNERDRAW},
    {AfxControlClass::Static, IDC_PREVIEW_NOTE, nullptr, 7, 90, 346, 24, kControl | SS_CENTER | SS_NOPREFIX},
    {AfxControlClass::Static, IDC_PREVIEW_SUMMARY, nullptr, 7, 172, 346, 8, kControl | SS_LEFT},
    {AfxControlClass::Static, IDC_PREVIEW_PALETTE, nullptr, 7, 184, 346, 8, kControl | SS_LEFT | SS_NOPREFIX},
    PreviewShare(0), PreviewShare(1), PreviewShare(2), PreviewShare(3), PreviewShare(4), PreviewShare(5), PreviewShare(6), PreviewShare(7),
    PreviewShare(8), PreviewShare(9), PreviewShare(10), PreviewShare(11), PreviewShare(12), PreviewShare(13), PreviewShare(14), PreviewShare(15),
    PreviewSwatch(0), PreviewSwatch(1), PreviewSwatch(2), PreviewSwatch(3), PreviewSwatch(4), PreviewSwatch(5), PreviewSwatch(6), PreviewSwatch(7),
    PreviewSwatch(8), PreviewSwatch(9), PreviewSwatch(10), PreviewSwatch(11), PreviewSwatch(12), PreviewSwatch(13), PreviewSwatch(14), PreviewSwatch(15),
    {AfxControlClass::Button, IDCANCEL, AfxTrNoop("Close"), 303, 209, 50, 14, kControl | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

// The main dialog, 224 by 41 units, is visible once made, and WS_EX_APPWINDOW gives it a taskbar
// button. Its caption is not marked for the catalogue, so it is shown as it stands.
const AFX_DIALOG_TEMPLATE kTavrelDialog = {
    IDD_TAVREL_DIALOG, 224, 41, "Tavrel", kDialogStyle | WS_VISIBLE, WS_EX_APPWINDOW, "MS Shell Dlg", 8,
    kTavrelDialogItems, std::size(kTavrelDialogItems),
};

// The About box is 235 by 55 units and, like the Errors dialog, has no resizable frame.
const AFX_DIALOG_TEMPLATE kAboutBox = {
    IDD_ABOUTBOX, 235, 55, AfxTrNoop("About Tavrel"), kDialogStyle, 0, "MS Shell Dlg", 8,
    kAboutBoxItems, std::size(kAboutBoxItems),
};

const AFX_DIALOG_TEMPLATE kErrors = {
    IDD_ERRORS, 320, 152, AfxTrNoop("Errors of the Last Run"), kDialogStyle, 0, "MS Shell Dlg", 8,
    kErrorsItems, std::size(kErrorsItems),
};

// WS_THICKFRAME makes the Preview the only resizable dialog here, 360 by 230 units as made.
const AFX_DIALOG_TEMPLATE kPreview = {
    IDD_PREVIEW, 360, 230, AfxTrNoop("Preview"), kDialogStyle | WS_THICKFRAME, 0, "MS Shell Dlg", 8,
    kPreviewItems, std::size(kPreviewItems),
};

}  // namespace

// Maps a dialog id to its template; any id not listed gives null.
const AFX_DIALOG_TEMPLATE* TavrelDialogTemplate(UINT id)
{
    switch (id) {
    case IDD_TAVREL_DIALOG:
        return &kTavrelDialog;
    case IDD_ABOUTBOX:
        return &kAboutBox;
    case IDD_ERRORS:
        return &kErrors;
    case IDD_PREVIEW:
        return &kPreview;
    default:
        return nullptr;
    }
}
