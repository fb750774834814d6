; The per-user installer: no administrator rights, into %LOCALAPPDATA%\Programs\Pinewhisk (or
; where an earlier install went), a Start-menu shortcut and an entry in the user's installed
; programs. The 64-bit program on 64-bit Windows, else the 32-bit one.
; release.sh runs it inside setup_stub.exe, from a folder of the stub's own.
; makensis -DVERSION=1.2.3 -DCOPYRIGHT=... -DSIZE32_KB=... -DSIZE64_KB=... -DEXE32=... -DEXE64=...
;          -DTREES=pwtrees.exe -DREADME=... -DLICENSE=... -DICON=... -DWIZARD=... -DOUTFILE=...
;          [-DHOME_PAGE=https://...] [-DSIGN="command %1"] installer.nsi
; Exit codes (installer and uninstaller alike):
;   0 done; 1 cancelled by the user; 2 a folder or file could not be written (nothing is
;   left behind that names a program that is not there); 3 a running tree did not close.
Unicode true
ManifestDPIAware true
ManifestSupportedOS all
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pinewhisk"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\Pinewhisk"
; Set by the uninstaller when it removes a start-up entry of the program it removes, so that
; a later install brings StartUp back as it was. The program itself ignores the value.
!define STARTUP_MARK "StartUpBeforeUninstall"
!define EXIT_CANCELLED 1
!define EXIT_NOT_WRITTEN 2
!define EXIT_STILL_RUNNING 3
; How long the trees have to close, in seconds: saving their settings takes a moment.
!define CLOSE_SECONDS 15

Name "Pinewhisk ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pinewhisk"
; An upgrade goes where the program already is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Pinewhisk ${VERSION} - an animated Christmas tree for your desktop"
ShowInstDetails nevershow
ShowUninstDetails nevershow
!ifdef SIGN
!uninstfinalize '${SIGN}'
!endif

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Pinewhisk"
VIAddVersionKey /LANG=0 "CompanyName" "Pinewhisk"
VIAddVersionKey /LANG=0 "FileDescription" "Pinewhisk ${VERSION} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

Var SizeKB
Var Asked      ; the user agreed to close the running trees
Var Normal     ; trees closed, to start again: normal ones
Var Extra      ; and extra ones ("add")
Var Restarted  ; trees this install started again

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This puts Pinewhisk ${VERSION}, an animated Christmas tree, on your desktop.$\r$\n$\r$\nIt installs for you alone, into your own profile, and needs no administrator rights. If Pinewhisk is running, Setup closes it and starts it again when it is done; your settings stay.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
; The Next button stays on for a folder that cannot be used: the leave function says why.
!define MUI_DIRECTORYPAGE_VERIFYONLEAVE
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Pinewhisk ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "Pinewhisk is in the Start menu. Right-click the tree for its menu; drag it to put it anywhere."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Pinewhisk now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartTree
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.ConfirmLeave
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---- running trees (pwtrees.exe: only windows of the program in $INSTDIR) ----
!macro TREE_FUNCTIONS un
; Pushes how many trees of the program in $INSTDIR run.
Function ${un}CountTrees
  InitPluginsDir
  File "/oname=$PLUGINSDIR\pwtrees.exe" "${TREES}"
  ExecWait '"$PLUGINSDIR\pwtrees.exe" count "$INSTDIR\pinewhisk.exe"' $0
  Push $0
FunctionEnd

; Interactively: asks before closing running trees. Leaves the page when the user says no.
Function ${un}AskToClose
  Call ${un}CountTrees
  Pop $0
  ${If} $0 > 0
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "Pinewhisk is running ($0 trees).$\r$\n$\r$\nSetup closes them now (each saves its settings) and starts them again when it is done." IDOK ok
    SetErrorLevel ${EXIT_CANCELLED}
    Abort
    ok:
    StrCpy $Asked 1
  ${EndIf}
FunctionEnd

; Closes every running tree once and waits for it; when one stays, says so (retry or cancel)
; and, cancelled or silent, ends the install with EXIT_STILL_RUNNING, nothing changed.
Function ${un}CloseTrees
  InitPluginsDir
  File "/oname=$PLUGINSDIR\pwtrees.exe" "${TREES}"
  ${If} $Asked != 1
  ${AndIfNot} ${Silent}
    Call ${un}AskToClose
  ${EndIf}
  retry:
  ClearErrors
  ExecWait '"$PLUGINSDIR\pwtrees.exe" close "$INSTDIR\pinewhisk.exe" ${CLOSE_SECONDS} "$PLUGINSDIR\closed.txt"' $0
  ${If} ${Errors}
    StrCpy $0 10000
  ${EndIf}
  IntOp $1 $0 / 10000
  IntOp $Normal $0 % 10000
  IntOp $Normal $Normal / 100
  IntOp $Extra $0 % 100
  ${If} $1 > 0
    DetailPrint "Pinewhisk is still running: $INSTDIR\pinewhisk.exe"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "A Pinewhisk tree is still running and did not close within ${CLOSE_SECONDS} seconds; it may be showing a message.$\r$\n$\r$\nClose it (answer its message, or right-click the tree and choose Exit), then choose Retry. Cancel stops here and changes nothing." /SD IDCANCEL IDRETRY retry
    Call ${un}StartClosedTrees
    SetErrorLevel ${EXIT_STILL_RUNNING}
    Abort
  ${EndIf}
FunctionEnd

; Starts again, from the program in $INSTDIR, the trees CloseTrees closed: one normal start
; when a normal tree was among them, every other tree as an extra one ("add"). Two normal trees
; would stand on the same stored place, and where the system does not tell a tree's command
; line (Wine) every tree counts as normal.
Function ${un}StartClosedTrees
  StrCpy $Restarted 0
  ${IfNot} ${FileExists} "$INSTDIR\pinewhisk.exe"
    Return
  ${EndIf}
  SetOutPath "$INSTDIR"
  ${If} $Normal > 0
    Exec '"$INSTDIR\pinewhisk.exe"'
    IntOp $Normal $Normal - 1
    IntOp $Extra $Extra + $Normal
    StrCpy $Normal 0
    StrCpy $Restarted 1
  ${EndIf}
  ${DoWhile} $Extra > 0
    Exec '"$INSTDIR\pinewhisk.exe" add'
    IntOp $Extra $Extra - 1
    IntOp $Restarted $Restarted + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro TREE_FUNCTIONS ""
!insertmacro TREE_FUNCTIONS "un."

; Sets the error flag, and $0 to the reason, when $INSTDIR cannot take the program's files.
Function CheckFolder
  ClearErrors
  ${If} ${FileExists} "$INSTDIR"
  ${AndIfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $0 "$INSTDIR is a file, not a folder."
    SetErrors
    Return
  ${EndIf}
  CreateDirectory "$INSTDIR"
  ClearErrors
  FileOpen $1 "$INSTDIR\pinewhisk-setup-test.tmp" w
  ${If} ${Errors}
    StrCpy $0 "Setup cannot write into $INSTDIR."
    SetErrors
    Return
  ${EndIf}
  FileClose $1
  Delete "$INSTDIR\pinewhisk-setup-test.tmp"
FunctionEnd

; Nothing may name a program that is not there.
Function ForgetMissingProgram
  ${If} ${FileExists} "$INSTDIR\pinewhisk.exe\*.*"
  ${OrIfNot} ${FileExists} "$INSTDIR\pinewhisk.exe"
    Delete "$SMPROGRAMS\Pinewhisk.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    Call RunValueIsOurs
    ${If} $0 == 1
      DeleteRegValue HKCU "${RUN_KEY}" "Pinewhisk"
    ${EndIf}
    Delete "$INSTDIR\Uninstall.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    RMDir "$INSTDIR"
  ${EndIf}
FunctionEnd

!macro RUN_VALUE_IS_OURS un
; $0 := 1 when the start-up entry starts $INSTDIR\pinewhisk.exe (quoted or not, by any form
; of its path), else 0.
Function ${un}RunValueIsOurs
  StrCpy $0 0
  ClearErrors
  ReadRegStr $1 HKCU "${RUN_KEY}" "Pinewhisk"
  ${If} ${Errors}
  ${OrIf} $1 == ""
    Return
  ${EndIf}
  StrCpy $2 $1 1
  ${If} $2 == '"'
    StrCpy $1 $1 "" 1
    StrCpy $1 $1 -1
  ${EndIf}
  InitPluginsDir
  File "/oname=$PLUGINSDIR\pwtrees.exe" "${TREES}"
  ExecWait '"$PLUGINSDIR\pwtrees.exe" same "$1" "$INSTDIR\pinewhisk.exe"' $0
  ${If} $0 != 1
    StrCpy $0 0
  ${EndIf}
FunctionEnd
!macroend
!insertmacro RUN_VALUE_IS_OURS ""
!insertmacro RUN_VALUE_IS_OURS "un."

!macro FAIL_WRITE what
  DetailPrint "${what}"
  MessageBox MB_OK|MB_ICONSTOP "${what}$\r$\n$\r$\nPinewhisk was not installed." /SD IDOK
  Call ForgetMissingProgram
  Call StartClosedTrees
  SetErrorLevel ${EXIT_NOT_WRITTEN}
  Abort
!macroend

Function .onInit
  SetShellVarContext current
  ; The size of what this machine gets: one of the two programs, not both.
  ${If} ${RunningX64}
    StrCpy $SizeKB ${SIZE64_KB}
  ${Else}
    StrCpy $SizeKB ${SIZE32_KB}
  ${EndIf}
  SectionSetSize 0 $SizeKB
FunctionEnd

Function DirectoryLeave
  ; The plainest reason first: a file where the folder should be.
  ${If} ${FileExists} "$INSTDIR"
  ${AndIfNot} ${FileExists} "$INSTDIR\*.*"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$INSTDIR is a file, not a folder. Choose another folder."
    Abort
  ${EndIf}
  GetInstDirError $0
  ${If} $0 = 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "$INSTDIR is not a folder Setup can use. Choose another one."
    Abort
  ${ElseIf} $0 = 2
    MessageBox MB_OK|MB_ICONEXCLAMATION "There is not enough free space for Pinewhisk in $INSTDIR. Choose another folder."
    Abort
  ${EndIf}
  Call CheckFolder
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$0 Choose another folder."
    Abort
  ${EndIf}
  Call AskToClose
FunctionEnd

Function FinishShow
  ; The trees that ran are running again: nothing more to start.
  ${If} $Restarted > 0
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} 0 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

Function StartTree
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\pinewhisk.exe"'
FunctionEnd

Section "Pinewhisk"
  SetShellVarContext current
  Call CheckFolder
  ${If} ${Errors}
    !insertmacro FAIL_WRITE "$0"
  ${EndIf}
  Call CloseTrees

  ; "try": a file that cannot be written sets the error flag instead of asking.
  SetOverwrite try
  ClearErrors
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "/oname=pinewhisk.exe" "${EXE64}"
  ${Else}
    File "/oname=pinewhisk.exe" "${EXE32}"
  ${EndIf}
  File "/oname=README.txt" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  ${If} ${Errors}
    !insertmacro FAIL_WRITE "Setup could not write the program's files into $INSTDIR."
  ${EndIf}

  ClearErrors
  CreateShortcut "$SMPROGRAMS\Pinewhisk.lnk" "$INSTDIR\pinewhisk.exe" "" "$INSTDIR\pinewhisk.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Pinewhisk"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Pinewhisk authors"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pinewhisk.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
!ifdef HOME_PAGE
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOME_PAGE}"
!endif
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $SizeKB
  ${If} ${Errors}
    !insertmacro FAIL_WRITE "Setup could not write the Start-menu shortcut or the registry."
  ${EndIf}
  ; StartUp as it was before an uninstall: the entry the program writes, its path unquoted.
  ReadRegDWORD $0 HKCU "${SETTINGS_KEY}" "${STARTUP_MARK}"
  ${If} $0 = 1
    WriteRegStr HKCU "${RUN_KEY}" "Pinewhisk" "$INSTDIR\pinewhisk.exe"
    DeleteRegValue HKCU "${SETTINGS_KEY}" "${STARTUP_MARK}"
  ${EndIf}
  Call StartClosedTrees
  ; A question cancelled on the way (and asked again) is no failure of the install.
  SetErrorLevel 0
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Function un.ConfirmLeave
  Call un.AskToClose
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.CloseTrees
  ; Asked while the program is there, so that the entry is known by the file it names.
  Call un.RunValueIsOurs
  StrCpy $R9 $0
  ; The program first: if it cannot go, nothing else does.
  ClearErrors
  Delete "$INSTDIR\pinewhisk.exe"
  ${If} ${Errors}
  ${OrIf} ${FileExists} "$INSTDIR\pinewhisk.exe"
    DetailPrint "Could not remove $INSTDIR\pinewhisk.exe"
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR\pinewhisk.exe could not be removed. Pinewhisk was not uninstalled." /SD IDOK
    Call un.StartClosedTrees
    SetErrorLevel ${EXIT_NOT_WRITTEN}
    Abort
  ${EndIf}
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Pinewhisk.lnk"
  ; The start-up entry would start a program that is gone; one that starts another copy of
  ; the tree stays. A later install brings it back (STARTUP_MARK). The settings stay too.
  ${If} $R9 == 1
    DeleteRegValue HKCU "${RUN_KEY}" "Pinewhisk"
    WriteRegDWORD HKCU "${SETTINGS_KEY}" "${STARTUP_MARK}" 1
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  SetErrorLevel 0
SectionEnd
