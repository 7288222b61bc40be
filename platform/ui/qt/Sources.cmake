# The framework's windows over Qt Widgets.
find_package(Qt6 REQUIRED COMPONENTS Widgets Network)

set(ui_system_sources
  AfxAccessible.cpp
  AfxIcons.cpp
  AfxInstance.cpp
  ModalSystem.cpp
  BaseUnits.cpp
  CControls.cpp
  CDialog.cpp
  CDialogWindow.cpp
  CFileDialog.cpp
  CMenuPopup.cpp
  CPaintDC.cpp
  CWinApp.cpp
  CWnd.cpp
  CWndReceiver.cpp
  ToolkitTranslations.cpp
)
set(ui_system_libraries Qt6::Widgets Qt6::Network)
