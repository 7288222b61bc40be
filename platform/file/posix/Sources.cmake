# The file layer on POSIX systems: descriptors, flock, rename, extended attributes.
set(file_system_sources
  CBackupFolder.cpp
  CFile.cpp
  CReplacementFile.cpp
  FileSteps.cpp
  FullPath.cpp
  HeldFolders.cpp
  LeftoverSteps.cpp
  InterruptHook.cpp
  OsErrors.cpp
  OutputFolderSteps.cpp
)
