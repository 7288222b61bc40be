#pragma once
// The system's side of a CDialog: the dialog procedure through which the dialog manager's
// messages reach the dialog's message map.

#include "DialogTemplate.h"

class CDialog;

class CDialogWindow {
public:
    explicit CDialogWindow(const AFX_DIALOG_TEMPLATE& dialogTemplate) : m_template(dialogTemplate) {}

    static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

    const AFX_DIALOG_TEMPLATE& m_template;
    POINT m_minimumSize{};  // The window's size as made, for a dialog the user may resize.
    bool m_ownerDisabled = false;  // The owner is kept from input while the dialog runs.
};
