# The file layer on Windows: wide-character handles, share modes, ReplaceFileW, console events.
set(file_system_sources
  BackupFolderAccess.cpp
  CBackupFolder.cpp
  CFile.cpp
  CReplacementFile.cpp
  FileSteps.cpp
  FullPath.cpp
  LeftoverSteps.cpp
  InterruptHook.cpp
  OsErrors.cpp
  OutputFolderSteps.cpp
)
set(file_system_libraries bcrypt)
