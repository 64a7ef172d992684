; The Windows installer, btdx-VERSION-setup.exe, made by scripts/package:
;   makensis -DVERSION=V -DOUTFILE=F -DBTDX32=F -DBTDX64=F -DUNPACK=F
;            -DPATHHELPER32=F -DPATHHELPER64=F -DREADME=F -DLICENSE=F
;            windows/installer.nsi
; For the current user, without administrator rights, by default: the
; programs go to %LOCALAPPDATA%\Programs\btdx, that folder onto the user's
; PATH and an entry into "Apps & features" (HKCU). For everyone, when asked
; (/ALLUSERS, or the choice on the first page), with administrator rights:
; Program Files (the 64-bit one on 64-bit Windows), the system's PATH and
; an entry of the machine (HKLM). /D=FOLDER (last, without quotes) chooses
; the folder, /S installs silently. An earlier install of the same kind is
; upgraded where it is. The uninstaller takes away exactly what was added:
; the files it wrote, its registry key and the one PATH entry it added,
; the PATH's other bytes as they are.
Unicode true
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\btdx"
; Windows' code for "run this again with administrator rights".
!define ERROR_ELEVATION_REQUIRED 740

Name "btdx ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
; No InstallDir: .onInit chooses the folder by the kind of install, unless
; /D= chose it (then $INSTDIR is not empty there).
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "btdx"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "btdx ${VERSION} setup"
VIAddVersionKey "CompanyName" "the btdx authors"
VIAddVersionKey "LegalCopyright" "the btdx authors"

Page custom ModePage ModePageLeave
; The programs always; the Explorer menu unless unticked here.
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var allUsers   ; 1 for an install for everyone, 0 for the current user's
Var dirGiven   ; 1 when /D= chose the folder
Var pathScope  ; the PATH that btdx-path edits: "user" or "system"
Var forMe      ; the first page's two choices
Var forAll

; The kind of install in $allUsers: SHCTX (the registry root of the
; entries), the shell's folders and the PATH that btdx-path edits follow
; it.
!macro UseMode un
Function ${un}UseMode
  ${If} $allUsers = 1
    SetShellVarContext all
    StrCpy $pathScope "system"
  ${Else}
    SetShellVarContext current
    StrCpy $pathScope "user"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro UseMode ""
!insertmacro UseMode "un."

; $0 is 1 when the kind of install in $allUsers may go on, 0 when it is
; for everyone and the program runs without administrator rights (the
; files would land in Program Files in part, or not at all).
!macro MayInstall un
Function ${un}MayInstall
  StrCpy $0 1
  ${If} $allUsers = 1
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      StrCpy $0 0
    ${EndIf}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro MayInstall ""
!insertmacro MayInstall "un."

; The folder where an install of this kind goes unless one was chosen:
; where the earlier one is, so that it is upgraded in place.
Function ChooseFolder
  ${If} $dirGiven = 1
    Return
  ${EndIf}
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${ElseIf} $allUsers = 1
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\btdx"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\btdx"
    ${EndIf}
  ${Else}
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\btdx"
  ${EndIf}
FunctionEnd

Function .onInit
  ; The entries where 64-bit Windows shows them to 64-bit programs too.
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  StrCpy $dirGiven 0
  ${If} $INSTDIR != ""
    StrCpy $dirGiven 1
  ${EndIf}
  StrCpy $allUsers 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${IfNot} ${Errors}
    StrCpy $allUsers 1
  ${EndIf}
  Call UseMode
  ; Interactive, the first page asks again.
  ${If} ${Silent}
    Call MayInstall
    ${If} $0 = 0
      SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
      Quit
    ${EndIf}
  ${EndIf}
  Call ChooseFolder
FunctionEnd

Function ModePage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 20u "Install btdx for:"
  Pop $0
  ${NSD_CreateRadioButton} 10u 24u 100% 12u "only me (no administrator rights needed)"
  Pop $forMe
  ${NSD_CreateRadioButton} 10u 40u 100% 12u "everyone who uses this computer (needs administrator rights)"
  Pop $forAll
  ${If} $allUsers = 1
    ${NSD_Check} $forAll
  ${Else}
    ${NSD_Check} $forMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $forAll $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $allUsers 1
  ${Else}
    StrCpy $allUsers 0
  ${EndIf}
  Call UseMode
  Call MayInstall
  ${If} $0 = 0
    MessageBox MB_ICONEXCLAMATION|MB_OK "Installing for everyone needs administrator rights: choose $\"only me$\", or start this program again with $\"Run as administrator$\"."
    Abort
  ${EndIf}
  Call ChooseFolder
FunctionEnd

; The files that an install writes into FOLDER go again (the folder too,
; when nothing else is left in it: what the user put there stays).
!macro RemoveFiles folder
  Delete "${folder}\btdx.exe"
  Delete "${folder}\btdx-unpack.exe"
  Delete "${folder}\btdx-window.exe"
  Delete "${folder}\README.txt"
  Delete "${folder}\LICENSE.txt"
  Delete "${folder}\uninstall.exe"
  RMDir "${folder}"
!macroend

; btdx-path (windows/path_helper) edits the PATH: these strings hold at
; most 1,024 characters, a PATH may be longer and is never read into one.
; It runs from the plug-ins folder, which goes with the run, so that no
; file of it is left in the install folder; $0 is its exit code (or
; "error" when it could not start). The 64-bit one on 64-bit Windows,
; where a 32-bit program would read %ProgramFiles% in an entry as the
; 32-bit Program Files.
!macro EditPath verb folder options
  InitPluginsDir
  ${If} ${RunningX64}
    File "/oname=$PLUGINSDIR\btdx-path.exe" "${PATHHELPER64}"
  ${Else}
    File "/oname=$PLUGINSDIR\btdx-path.exe" "${PATHHELPER32}"
  ${EndIf}
  nsExec::ExecToLog '"$PLUGINSDIR\btdx-path.exe" ${verb} $pathScope "${folder}"${options}'
  Pop $0
!macroend

Section "btdx" SectionPrograms
  SectionIn RO
  ; An earlier install of this kind in another folder goes, files and PATH
  ; entry, since the one entry of "Apps & features" is to name this one.
  ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 != ""
  ${AndIf} $R0 != $INSTDIR
    ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $R1 != ""
      !insertmacro EditPath remove $R1 ""
      DeleteRegValue SHCTX "${UNINSTALL_KEY}" "AddedToPath"
    ${EndIf}
    !insertmacro RemoveFiles $R0
  ${EndIf}

  SetOutPath "$INSTDIR"
  ; The unpacker is the 32-bit program everywhere; btdx is 64-bit on
  ; 64-bit Windows.
  File "/oname=btdx-unpack.exe" "${UNPACK}"
  ${If} ${RunningX64}
    File "/oname=btdx.exe" "${BTDX64}"
  ${Else}
    File "/oname=btdx.exe" "${BTDX32}"
  ${EndIf}
  File "/oname=README.txt" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "btdx ${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "the btdx authors"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\btdx.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  ; The folder onto the PATH, once. What was added is kept in the key, so
  ; that the uninstaller takes away that alone; an install over an earlier
  ; one finds the folder there and keeps what the earlier one kept.
  !insertmacro EditPath add $INSTDIR ""
  ${If} $0 == "error"
    DetailPrint "The PATH could not be changed: add $INSTDIR to it by hand."
    SetErrorLevel 2
  ${ElseIf} $0 = 0
  ${OrIf} $0 = 3
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "AddedToPath" "$INSTDIR"
    ${If} $0 = 3
      WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PathCreated" 1
    ${EndIf}
  ${ElseIf} $0 = 1
    DetailPrint "$INSTDIR is on the PATH already."
  ${Else}
    DetailPrint "The PATH could not be changed: add $INSTDIR to it by hand."
    SetErrorLevel 2
  ${EndIf}
SectionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ; For everyone when the machine's entry names this folder.
  StrCpy $allUsers 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    StrCpy $allUsers 1
  ${EndIf}
  Call un.UseMode
  Call un.MayInstall
  ${If} $0 = 0
    MessageBox MB_ICONSTOP|MB_OK "btdx was installed for everyone: uninstalling it needs administrator rights. Start the uninstaller again with $\"Run as administrator$\"." /SD IDOK
    SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
    Quit
  ${EndIf}
FunctionEnd

!include "explorer_menu.nsh"

Section "Uninstall"
  ; The key and the PATH entry only when the key is this folder's: run a
  ; second time, or for a folder that another install has replaced, the
  ; uninstaller leaves both to their owner.
  ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 != ""
  ${AndIf} $R0 == $INSTDIR
    ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $R1 != ""
      ReadRegDWORD $R2 SHCTX "${UNINSTALL_KEY}" "PathCreated"
      ${If} $R2 = 1
        !insertmacro EditPath remove $R1 " --delete-when-empty"
      ${Else}
        !insertmacro EditPath remove $R1 ""
      ${EndIf}
      ${If} $0 == "error"
      ${OrIf} $0 = 2
        DetailPrint "The PATH could not be changed: take $R1 out of it by hand."
        SetErrorLevel 2
      ${EndIf}
    ${EndIf}
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${EndIf}
  !insertmacro RemoveFiles $INSTDIR
SectionEnd
