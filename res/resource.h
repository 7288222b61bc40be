#pragma once
// Resource ids, with the numbers the templates, the string table and the code share.

#define IDM_ABOUTBOX 0x0010
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TAVREL_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_STATUS 1000
#define IDC_FILTER 1001
#define IDC_BROWSE 1002
#define IDC_SELECT_PALETTE 1003
