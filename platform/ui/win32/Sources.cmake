# The framework's windows over Win32: the dialog manager, common dialogs and controls.
set(ui_system_sources
  AfxIcons.cpp
  AfxInstance.cpp
  CControls.cpp
  CDialog.cpp
  CFileDialog.cpp
  CMenu.cpp
  CPaintDC.cpp
  CWinApp.cpp
  CWnd.cpp
  MessageBox.cpp
  ModalSystem.cpp
  OpenFileName.cpp
  WindowDispatch.cpp
)
set(ui_system_libraries comctl32 comdlg32 shell32 user32 gdi32 advapi32)
