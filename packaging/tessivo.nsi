; The Windows installer: makensis -DVERSION=… -DNUMVERSION=a.b.c.d -DSTAGE=<installed folder>
; -DLISTS=<folder of install-files.nsh and remove-files.nsh> -DOUTFILE=… tessivo.nsi
; /S installs (and the uninstaller uninstalls) silently.
; A 64-bit installer for a 64-bit program (and Wine's wine64 alone can run it).
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessivo"
; Room for a PATH and one more folder in the installer's strings.
!define /math PATH_ROOM ${NSIS_MAX_STRLEN} - 2
!define ENVKEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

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
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
; The installer runs as an administrator, perhaps not the one at the desktop: the
; program is started by the desktop's own shell, as the user who is signed in.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsTheDesktopUser
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function RunAsTheDesktopUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\tessivo.exe"'
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Tessivo"
  SectionIn RO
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

; tessivo-cli in any command prompt: the folder on the system's PATH, when asked
; for (the /PATH option does it in a silent install). A PATH that cannot be read
; whole is never written: the installer's strings are shorter than the longest PATH.
Section /o "Add to the PATH (tessivo-cli in any command prompt)" PathSection
  ClearErrors
  ReadRegStr $0 HKLM "${ENVKEY}" "Path"
  StrLen $1 $0
  StrLen $2 $INSTDIR
  IntOp $1 $1 + $2
  ${If} ${Errors}
  ${OrIf} $0 == ""
  ${OrIf} $1 >= ${PATH_ROOM}
    DetailPrint "The PATH could not be changed safely: add $INSTDIR to it yourself."
  ${Else}
    ${WordAdd} "$0" ";" "+$INSTDIR" $3
    WriteRegExpandStr HKLM "${ENVKEY}" "Path" $3
    WriteRegDWORD HKLM "${KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd

Function .onInit
  SetRegView 64
  SetShellVarContext all
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PATH" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${PathSection}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Only the entry this installer added, and only from a PATH read whole.
  ReadRegDWORD $0 HKLM "${KEY}" "AddedToPath"
  ${If} $0 = 1
    ClearErrors
    ReadRegStr $1 HKLM "${ENVKEY}" "Path"
    ${IfNot} ${Errors}
      ${un.WordAdd} "$1" ";" "-$INSTDIR" $2
      WriteRegExpandStr HKLM "${ENVKEY}" "Path" $2
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}
  !include "${LISTS}/remove-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Tessivo.lnk"
  DeleteRegKey HKLM "${KEY}"
  ; Only when empty: whatever else the user keeps there stays.
  RMDir "$INSTDIR"
SectionEnd
