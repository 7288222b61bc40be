#pragma once
// The one seam through which a test answers modal windows: message boxes, dialogs, menus and
// file dialogs. Each modal window, once shown and running its loop, is handed to the
// responder, which may read it, drive its real widgets, or end it with a result. Without a
// responder the user answers, as always.

#include <functional>
#include <vector>

#include "AfxDefs.h"
#include "CString.h"

class CDialog;
class CFileDialog;

class CModalWindow {
public:
    enum Kind { Dialog, MessageBox, Menu, FileDialog };

    Kind kind = Dialog;
    HWND hWnd = nullptr;                // The real window, shown and modal.
    CDialog* dialog = nullptr;          // Dialog only.
    CFileDialog* fileDialog = nullptr;  // FileDialog only.
    CString text;                       // MessageBox: the text.
    CString caption;                    // MessageBox: the caption; Dialog: the window title.
    UINT type = 0;                      // MessageBox: the MB_ flags.

    // Ends the window: a dialog or box with IDOK, IDCANCEL, ...; a menu with the chosen
    // command id, or 0 for none.
    void End(int result) const { m_end(result); }
    // FileDialog only: ends it with IDOK as if the user had chosen these full paths.
    void ChooseFiles(const std::vector<CString>& paths) const { m_chooseFiles(paths); }

private:
    std::function<void(int)> m_end;
    std::function<void(const std::vector<CString>&)> m_chooseFiles;

    friend int AfxRunModal(CModalWindow& window, HWND owner, struct AfxModalLoop loop);
};

using AfxModalResponder = std::function<void(const CModalWindow&)>;

// Installs the responder (null to remove it); answers the previous one.
AfxModalResponder AfxSetModalResponder(AfxModalResponder responder);

// How one modal window runs: its own loop, and the ways to end it from outside.
struct AfxModalLoop {
    std::function<int()> run;  // Runs the window until it ends and answers its result.
    std::function<void(int)> end;
    std::function<void(const std::vector<CString>&)> chooseFiles;  // File dialogs only.
    // For a window the system makes only once its loop runs: the window, or null while it is
    // not there yet.
    std::function<HWND()> shown;
};

// The one modal protocol every kind of window goes through: the window, already shown, is
// handed to the responder from inside its loop, the loop runs, the window hides, and its
// owner becomes the active window again, whatever the window manager decides, so that the
// keyboard goes back to it. Answers what the loop answered.
int AfxRunModal(CModalWindow& window, HWND owner, AfxModalLoop loop);

// How many modal windows are running, one inside the other; a program's main dialog, run
// modally, is the first.
int AfxModalDepth();
