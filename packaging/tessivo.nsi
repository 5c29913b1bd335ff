; The Windows installer: makensis -DVERSION=… -DNUMVERSION=a.b.c.d -DSTAGE=<installed folder>
; -DLISTS=<folder of install-files.nsh and remove-files.nsh> -DPATHEDIT=<tessivo-path.exe>
; -DOUTFILE=… [-DSIGN=<command that signs the file named last>] tessivo.nsi
; /S installs (and the uninstaller uninstalls) silently; /PATH adds the folder to the PATH.
; A 64-bit installer for a 64-bit program (and Wine's wine64 alone can run it).
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"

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
!define MUI_PAGE_CUSTOMFUNCTION_PRE OfferThePath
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

!ifdef SIGN
  ; Signed as made, before any of it is used: the installer and the uninstaller it writes.
  !finalize '${SIGN} "%1"' = 0
  !uninstfinalize '${SIGN} "%1"' = 0
!endif

Section "Tessivo"
  SectionIn RO
  ; The installer's bytes do not depend on when its files were built.
  SetDateSave off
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
; for (the /PATH option does it in a silent install). tessivo-path.exe edits it:
; the installer's own strings are shorter than the longest PATH.
; The list is narrow: the entry's name is short, the description beside it says the rest.
!define PATH_TEXT "Add to the PATH"
!define PATH_ABOUT "tessivo-cli in any command prompt: the folder goes on the system's PATH."
Var PathAbout
Section /o "${PATH_TEXT}" PathSection
  StrCpy $0 add
  Call PathHelper
  ${If} $0 == 0
    WriteRegDWORD HKLM "${KEY}" "AddedToPath" 1
  ${ElseIf} $0 == 3
    ; The user's own entry: theirs to keep when Tessivo is uninstalled.
    DetailPrint "$INSTDIR is on the PATH already."
  ${Else}
    StrCpy $1 "The PATH was not changed: $1. Add $INSTDIR to it yourself."
    Call Complain
    SetErrorLevel 3
  ${EndIf}
SectionEnd

; Says $1 in the details, in a message box, and on a silent run's standard error.
!macro COMPLAIN un
Function ${un}Complain
  DetailPrint "$1"
  MessageBox MB_OK|MB_ICONEXCLAMATION "$1" /SD IDOK
  ${If} ${Silent}
    System::Call 'kernel32::GetStdHandle(i -12) p.r2'
    ${If} $2 P<= 0
      System::Call 'kernel32::AttachConsole(i -1)'
      System::Call 'kernel32::GetStdHandle(i -12) p.r2'
    ${EndIf}
    ${If} $2 P> 0
      StrCpy $3 "Tessivo setup: $1$\r$\n"
      StrLen $4 $3
      System::Call 'kernel32::WriteFile(p r2, m r3, i r4, *i 0, p 0)'
    ${EndIf}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro COMPLAIN ""
!insertmacro COMPLAIN "un."

; Runs tessivo-path.exe with the verb in $0 on $INSTDIR: its status in $0, its reason in $1.
!macro PATH_HELPER un
Function ${un}PathHelper
  nsExec::ExecToStack '"$PLUGINSDIR\tessivo-path.exe" $0 "$INSTDIR"'
  Pop $0
  Pop $1
  ; The reason without its line break.
  ${Do}
    StrCpy $2 $1 1 -1
    ${If} $2 != "$\n"
    ${AndIf} $2 != "$\r"
      ${ExitDo}
    ${EndIf}
    StrCpy $1 $1 -1
  ${Loop}
FunctionEnd
!macroend
!insertmacro PATH_HELPER ""
!insertmacro PATH_HELPER "un."

; The PATH is offered for a folder only an administrator may change, whose name it can hold.
Function OfferThePath
  StrCpy $0 check
  Call PathHelper
  SectionGetFlags ${PathSection} $2
  ${If} $0 == 0
    SectionSetText ${PathSection} "${PATH_TEXT}"
    StrCpy $PathAbout "${PATH_ABOUT}"
    IntOp $3 ${SF_RO} ~
    IntOp $2 $2 & $3
  ${Else}
    SectionSetText ${PathSection} "PATH: not offered"
    StrCpy $PathAbout "Not offered for this folder: $1."
    IntOp $3 ${SF_SELECTED} ~
    IntOp $2 $2 & $3
    IntOp $2 $2 | ${SF_RO}
  ${EndIf}
  SectionSetFlags ${PathSection} $2
FunctionEnd

Function .onInit
  SetRegView 64
  SetShellVarContext all
  InitPluginsDir
  File "/oname=$PLUGINSDIR\tessivo-path.exe" "${PATHEDIT}"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PATH" $R1
  ${IfNot} ${Errors}
    ; A silent install that cannot add the folder installs nothing and says why
    ; (the components page says it to one who sees the pages).
    ${If} ${Silent}
      StrCpy $0 check
      Call PathHelper
      ${If} $0 != 0
        StrCpy $1 "$INSTDIR cannot go on the PATH: $1"
        Call Complain
        SetErrorLevel 2
        Quit
      ${EndIf}
    ${EndIf}
    !insertmacro SelectSection ${PathSection}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Only the entry this installer added.
  ReadRegDWORD $0 HKLM "${KEY}" "AddedToPath"
  ${If} $0 = 1
    InitPluginsDir
    File "/oname=$PLUGINSDIR\tessivo-path.exe" "${PATHEDIT}"
    StrCpy $0 remove
    Call un.PathHelper
    ${If} $0 == 3
      DetailPrint "$INSTDIR was no longer on the PATH."
    ${ElseIf} $0 != 0
      StrCpy $1 "The PATH was not changed: $1. Take $INSTDIR off it yourself."
      Call un.Complain
      SetErrorLevel 3
    ${EndIf}
  ${EndIf}
  !include "${LISTS}/remove-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Tessivo.lnk"
  DeleteRegKey HKLM "${KEY}"
  ; Only when empty: whatever else the user keeps there stays.
  RMDir "$INSTDIR"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${PathSection} $PathAbout
!insertmacro MUI_FUNCTION_DESCRIPTION_END
