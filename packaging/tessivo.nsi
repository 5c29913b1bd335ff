; The Windows installer: makensis -DVERSION=… -DNUMVERSION=a.b.c.d -DSTAGE=<installed folder>
; -DLISTS=<folder of install-files.nsh and remove-files.nsh> -DOUTFILE=… tessivo.nsi
; /S installs (and the uninstaller uninstalls) silently.
; A 64-bit installer for a 64-bit program (and Wine's wine64 alone can run it).
Target amd64-unicode
!include "MUI2.nsh"

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessivo"

Name "Tessivo"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tessivo"
InstallDirRegKey HKLM "${KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${NUMVERSION}"
VIAddVersionKey "ProductName" "Tessivo"
VIAddVersionKey "CompanyName" "Corvalen"
VIAddVersionKey "FileDescription" "Tessivo setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The installer runs as an administrator, perhaps not the one at the desktop: the
; program is started by the desktop's own shell, as the user who is signed in.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsTheDesktopUser
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function RunAsTheDesktopUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\tessivo.exe"'
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Tessivo"
  SetOutPath "$INSTDIR"
  !include "${LISTS}/install-files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Tessivo.lnk" "$INSTDIR\tessivo.exe"
  WriteRegStr HKLM "${KEY}" "DisplayName" "Tessivo"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "Publisher" "Corvalen"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\tessivo.exe"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${LISTS}/remove-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Tessivo.lnk"
  DeleteRegKey HKLM "${KEY}"
  ; Only when empty: whatever else the user keeps there stays.
  RMDir "$INSTDIR"
SectionEnd
