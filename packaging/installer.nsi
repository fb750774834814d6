; The per-user installer: no administrator rights, into %LOCALAPPDATA%\Programs\Pinewhisk,
; a Start-menu shortcut and an entry in the user's installed programs. The 64-bit program
; on 64-bit Windows, else the 32-bit one. /S installs and uninstalls silently.
; makensis -DVERSION=1.2.3 -DEXE32=... -DEXE64=... -DREADME=... -DLICENSE=... -DICON=...
;          -DOUTFILE=... installer.nsi
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include "x64.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pinewhisk"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The tree window's class: running trees are closed before their files are replaced.
!define TREE_CLASS "TfrmMain"

Name "Pinewhisk"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pinewhisk"
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Pinewhisk"
VIAddVersionKey /LANG=0 "CompanyName" "Pinewhisk"
VIAddVersionKey /LANG=0 "FileDescription" "Pinewhisk ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "MIT License"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!macro CLOSE_TREES un
Function ${un}CloseTrees
  ; WM_CLOSE to each tree, as its Exit does: it saves its settings and ends.
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${TREE_CLASS}"
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 100
    IntOp $1 $1 + 1
  ${LoopUntil} $1 >= 50
FunctionEnd
!macroend
!insertmacro CLOSE_TREES ""
!insertmacro CLOSE_TREES "un."

Section "Pinewhisk"
  SetShellVarContext current
  Call CloseTrees
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "/oname=pinewhisk.exe" "${EXE64}"
  ${Else}
    File "/oname=pinewhisk.exe" "${EXE32}"
  ${EndIf}
  File "/oname=README.txt" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Pinewhisk.lnk" "$INSTDIR\pinewhisk.exe" "" "$INSTDIR\pinewhisk.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Pinewhisk"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pinewhisk"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pinewhisk.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.CloseTrees
  Delete "$INSTDIR\pinewhisk.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Pinewhisk.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The start-up entry would start a program that is gone. One that starts another copy of
  ; the tree, still there, stays. The settings under Software\Pinewhisk stay too.
  ReadRegStr $0 HKCU "${RUN_KEY}" "Pinewhisk"
  ${If} $0 != ""
    StrCpy $1 $0 1
    ${If} $1 == '"'
      StrCpy $0 $0 "" 1
      StrCpy $0 $0 -1
    ${EndIf}
    ${IfNot} ${FileExists} "$0"
      DeleteRegValue HKCU "${RUN_KEY}" "Pinewhisk"
    ${EndIf}
  ${EndIf}
SectionEnd
