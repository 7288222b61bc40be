; Tavrel-VERSION-setup.exe, for every user of the machine: the programs, their manual and the
; copyright in Program Files\Tavrel; a Start-menu shortcut and Tavrel in "Open with" for .bmp
; and the palettes (.act, .gpl, .pal, .hex); an entry in Add/Remove Programs; and the
; uninstaller, which removes exactly these and nothing else. The build passes VERSION, OUTFILE and FILES (the folder of the files as
; shipped).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel"
!define APPLICATION_KEY "Software\Classes\Applications\Tavrel.exe"

Name "Tavrel"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tavrel"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
; A file that cannot be written fails the installation rather than being left out of it.
AllowSkipFiles off

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "Tavrel"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Tavrel Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "Tavrel maintainers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 Tavrel maintainers"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Explorer reads file types once; this tells it that they changed.
!macro NotifyAssociationsChanged
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

; Tavrel in the extension's "Open with" list. The extension's default value, which names the
; user's program for the type, and any ProgID stay as they are.
!macro AddOpenWith EXTENSION
  WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" "${EXTENSION}" ""
  ; The entry is an empty key: made with a value that is then taken away again.
  WriteRegStr HKLM "Software\Classes\${EXTENSION}\OpenWithList\Tavrel.exe" "" ""
  DeleteRegValue HKLM "Software\Classes\${EXTENSION}\OpenWithList\Tavrel.exe" ""
!macroend

; The list and the extension's key go too when Tavrel's entry was all they held, as on a system
; that had no such type before.
!macro RemoveOpenWith EXTENSION
  DeleteRegKey HKLM "Software\Classes\${EXTENSION}\OpenWithList\Tavrel.exe"
  DeleteRegKey /ifempty HKLM "Software\Classes\${EXTENSION}\OpenWithList"
  DeleteRegKey /ifempty HKLM "Software\Classes\${EXTENSION}"
!macroend

; The folder asked for with /D=, which runs to the end of the command line, without a
; backslash at its end; empty without one. The setup's own copy of its command line has it cut off.
Function AskedFolder
  Push $0
  Push $1
  Push $2
  System::Call 'kernel32::GetCommandLineW() t .r0'
  StrCpy $1 0
  ${Do}
    StrCpy $2 $0 4 $1
    ${If} $2 == ""
      StrCpy $0 ""
      ${Break}
    ${EndIf}
    ${If} $2 S== " /D="
      IntOp $1 $1 + 4
      StrCpy $0 $0 "" $1
      StrCpy $2 $0 1 -1
      ${If} $2 == "\"
        StrCpy $0 $0 -1
      ${EndIf}
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section
  SetShellVarContext all
  ; A folder given with /D= that the setup cannot use is replaced by the default one before
  ; this runs. Silent, nobody would see where the files went: the setup ends, status 2, instead.
  ${If} ${Silent}
    Call AskedFolder
    Pop $0
    ${If} $0 != ""
    ${AndIf} $0 != $INSTDIR
      Abort
    ${EndIf}
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${FILES}/tavrel-filter.exe"
  File "${FILES}/tavrel-filter.txt"
  File "${FILES}/copyright.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  File "${FILES}/Tavrel.exe"
  ; The catalogues, where the programs look for them.
  SetOutPath "$INSTDIR\locale\de\LC_MESSAGES"
  File "${FILES}/locale/de/LC_MESSAGES/tavrel.mo"
  SetOutPath "$INSTDIR\locale\fr\LC_MESSAGES"
  File "${FILES}/locale/fr/LC_MESSAGES/tavrel.mo"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Tavrel.lnk" "$INSTDIR\Tavrel.exe"
  WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "Tavrel"
  WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\Tavrel.exe" "%1"'
  !insertmacro AddOpenWith ".bmp"
  !insertmacro AddOpenWith ".act"
  !insertmacro AddOpenWith ".gpl"
  !insertmacro AddOpenWith ".pal"
  !insertmacro AddOpenWith ".hex"
  !insertmacro NotifyAssociationsChanged

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tavrel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tavrel maintainers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tavrel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  DeleteRegKey HKLM "${APPLICATION_KEY}"
  !insertmacro RemoveOpenWith ".bmp"
  !insertmacro RemoveOpenWith ".act"
  !insertmacro RemoveOpenWith ".gpl"
  !insertmacro RemoveOpenWith ".pal"
  !insertmacro RemoveOpenWith ".hex"
  !insertmacro NotifyAssociationsChanged
  Delete "$SMPROGRAMS\Tavrel.lnk"
  Delete /REBOOTOK "$INSTDIR\Tavrel.exe"
  Delete /REBOOTOK "$INSTDIR\tavrel-filter.exe"
  Delete /REBOOTOK "$INSTDIR\tavrel-filter.txt"
  Delete /REBOOTOK "$INSTDIR\copyright.txt"
  Delete /REBOOTOK "$INSTDIR\locale\de\LC_MESSAGES\tavrel.mo"
  Delete /REBOOTOK "$INSTDIR\locale\fr\LC_MESSAGES\tavrel.mo"
  RMDir "$INSTDIR\locale\de\LC_MESSAGES"
  RMDir "$INSTDIR\locale\de"
  RMDir "$INSTDIR\locale\fr\LC_MESSAGES"
  RMDir "$INSTDIR\locale\fr"
  RMDir "$INSTDIR\locale"
  ; A file in use, such as a running Tavrel.exe, goes when Windows next starts. So does the
  ; uninstaller when it runs in place (_?=), but that is no one else's use to report.
  StrCpy $0 0
  ${If} ${RebootFlag}
    StrCpy $0 1
  ${EndIf}
  Delete /REBOOTOK "$INSTDIR\Uninstall.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Only when empty: whatever else the user keeps in the folder stays, and so does the folder,
  ; which goes after the files that wait for the next start.
  ${If} ${RebootFlag}
    RMDir /REBOOTOK "$INSTDIR"
  ${Else}
    RMDir "$INSTDIR"
  ${EndIf}
  ; The status is the one installers give when a restart finishes their work.
  ${If} $0 = 1
    MessageBox MB_ICONINFORMATION|MB_OK "Some of Tavrel's files are in use. Windows removes them when it next starts." /SD IDOK
    SetErrorLevel 3010
  ${EndIf}
SectionEnd
