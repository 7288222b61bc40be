#pragma once
// Resource ids, with the numbers the templates, the string table and the code share.

#define IDM_ABOUTBOX 0x0010
#define IDM_ERRORS 0x0020
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TAVREL_DIALOG 102
#define IDD_ERRORS 103
#define IDS_ERRORS 104
#define IDR_MAINFRAME 128
#define IDC_STATUS 1000
#define IDC_FILTER 1001
#define IDC_BROWSE 1002
#define IDC_SELECT_PALETTE 1003
#define IDC_ERROR_LIST 1004
