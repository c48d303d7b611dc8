; korva.nsi -- the 64-bit installer of the Windows program.
;   makensis -DVERSION=1.2.0.0 -DDIST=<installed tree> -DICON=<.ico> -DFILELIST=<.nsh>
;            -DOUTFILE=<setup.exe> korva.nsi
; FILELIST holds a Delete for each installed file and an RMDir for each
; folder, deepest first.
; Installs the tree under Program Files, with a Start-menu entry for the
; console, a "Run with KORVA" entry for .tcl files and an uninstaller.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KORVA ${VERSION}"
!define TCL_VERB_KEY "Software\Classes\SystemFileAssociations\.tcl\shell\korva"

Name "KORVA ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KORVA ${VERSION}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "KORVA"
VIAddVersionKey "FileDescription" "KORVA ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "KORVA developers"
VIAddVersionKey "LegalCopyright" "KORVA developers"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "KORVA"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${DIST}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The console opens where a user keeps files.
  CreateDirectory "$SMPROGRAMS\KORVA"
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\KORVA\KORVA console.lnk" "$INSTDIR\bin\korva.exe" "" \
    "$INSTDIR\bin\korva.exe" 0
  CreateShortcut "$SMPROGRAMS\KORVA\Uninstall KORVA.lnk" "$INSTDIR\uninstall.exe"

  ; An entry of its own in the menu of .tcl files, whatever program opens them.
  WriteRegStr HKLM "${TCL_VERB_KEY}" "" "Run with KORVA"
  WriteRegStr HKLM "${TCL_VERB_KEY}" "Icon" "$INSTDIR\bin\korva.exe,0"
  WriteRegStr HKLM "${TCL_VERB_KEY}\command" "" '"$INSTDIR\bin\korva.exe" "%1" %*'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KORVA ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "KORVA developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\korva.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\KORVA\KORVA console.lnk"
  Delete "$SMPROGRAMS\KORVA\Uninstall KORVA.lnk"
  RMDir "$SMPROGRAMS\KORVA"
  DeleteRegKey HKLM "${TCL_VERB_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Only what the installer put there: files a user added stay, and so
  ; does the folder then.
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
