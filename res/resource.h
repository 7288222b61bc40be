#pragma once
// Resource ids, with the numbers the templates, the string table and the code share.

#define IDM_ABOUTBOX 0x0010
#define IDM_ERRORS 0x0020
#define IDM_UNDO 0x0030
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TAVREL_DIALOG 102
#define IDD_ERRORS 103
#define IDS_ERRORS 104
#define IDD_PREVIEW 105
#define IDS_UNDO 106
#define IDR_MAINFRAME 128
#define IDC_STATUS 1000
#define IDC_FILTER 1001
#define IDC_BROWSE 1002
#define IDC_SELECT_PALETTE 1003
#define IDC_ERROR_LIST 1004
#define IDC_PREVIEW 1005
#define IDC_PREVIEW_PREVIOUS 1006
#define IDC_PREVIEW_NEXT 1007
#define IDC_PREVIEW_NAME 1008
#define IDC_PREVIEW_POSITION 1009
#define IDC_PREVIEW_BEFORE 1010
#define IDC_PREVIEW_AFTER 1011
#define IDC_PREVIEW_NOTE 1012
#define IDC_PREVIEW_SUMMARY 1013
#define IDC_PREVIEW_PALETTE 1014
// The two pictures and the 16 swatches, which the Preview paints; each is known by its name.
#define IDC_PREVIEW_BEFORE_PICTURE 1015
#define IDC_PREVIEW_AFTER_PICTURE 1016
// The share of each of the 16 searched palette entries: IDC_PREVIEW_SHARE + the entry.
#define IDC_PREVIEW_SHARE 1020
// The swatch of each of the 16 searched palette entries: IDC_PREVIEW_SWATCH + the entry.
#define IDC_PREVIEW_SWATCH 1040
