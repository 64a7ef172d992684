; The Windows installer, btdx-VERSION-setup.exe, made by scripts/package:
;   makensis -DVERSION=V -DOUTFILE=F -DBTDX32=F -DBTDX64=F -DUNPACK=F
;            -DREADME=F -DLICENSE=F windows/installer.nsi
; For the current user, without administrator rights: the programs go to
; %LOCALAPPDATA%\Programs\btdx (or the folder chosen, /D=FOLDER in silent
; mode, /S), that folder onto the user's PATH and an entry into "Apps &
; features". The uninstaller takes away exactly that: the files it wrote,
; its registry key and the one PATH entry it added, the PATH's other bytes
; as they are.
Unicode true
!include LogicLib.nsh
!include x64.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\btdx"
; NSIS holds a string in at most 1,024 characters: a longer PATH is never
; read into one, where it would be cut short, and so is left untouched.
!define LONGEST_PATH 1000

Name "btdx ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\btdx"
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

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var path      ; the user's PATH
Var pathType  ; its registry type, 2 (REG_EXPAND_SZ) unless it has another

; Looks at the user's PATH without reading it into a string: $7 is 0 when
; it is there (2 when there is none), $8 its registry type, $9 its size in
; bytes.
!macro LookAtPath
  System::Call 'advapi32::RegGetValueW(p 0x80000001, w "Environment", w "Path", i 0x1000ffff, *i .r8, p 0, *i .r9) i .r7'
!macroend

; Sets $path to the user's PATH and $pathType to its type, and $0 to 1
; when it can be edited: there is none, or it is a string short enough.
; Otherwise $0 is 0 and the PATH is left alone.
!macro ReadUserPath
  !insertmacro LookAtPath
  StrCpy $path ""
  StrCpy $pathType 2
  StrCpy $0 0
  ${If} $7 = 2
    StrCpy $0 1
  ${ElseIf} $7 = 0
    IntOp $1 $9 / 2
    ${If} $1 <= ${LONGEST_PATH}
    ${AndIf} $8 >= 1
    ${AndIf} $8 <= 2
      ClearErrors
      ReadRegStr $path HKCU "Environment" "Path"
      ${IfNot} ${Errors}
        StrCpy $0 1
        StrCpy $pathType $8
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

!macro WriteUserPath
  ${If} $pathType = 1
    WriteRegStr HKCU "Environment" "Path" $path
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $path
  ${EndIf}
  ; Programs started afterwards (a new command prompt) see the new PATH.
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=1000
!macroend

; $R0 (a PATH) holds the entry $R1, compared as Windows compares folder
; names (without regard to case): $R2 is 1 if so, else 0.
!macro HasEntry un
Function ${un}HasEntry
  Push $3
  Push $4
  Push $5
  StrCpy $R2 0
  StrCpy $3 0  ; where the current entry starts
  StrCpy $4 0  ; the position looked at
  StrLen $5 $R0
  ${Do}
    StrCpy $6 $R0 1 $4
    ${If} $6 == ";"
    ${OrIf} $4 >= $5
      IntOp $6 $4 - $3
      StrCpy $6 $R0 $6 $3
      ${If} $6 == $R1
        StrCpy $R2 1
        ${Break}
      ${EndIf}
      IntOp $3 $4 + 1
    ${EndIf}
    ${If} $4 >= $5
      ${Break}
    ${EndIf}
    IntOp $4 $4 + 1
  ${Loop}
  Pop $5
  Pop $4
  Pop $3
FunctionEnd
!macroend
!insertmacro HasEntry ""
!insertmacro HasEntry "un."

Section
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

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "btdx ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the btdx authors"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\btdx.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; The folder onto the PATH, once: an install over an earlier one finds
  ; it there and leaves the PATH as it is.
  !insertmacro ReadUserPath
  ${If} $0 = 0
    DetailPrint "The PATH is too long to be changed here: add $INSTDIR to it by hand."
  ${Else}
    StrCpy $R0 $path
    StrCpy $R1 $INSTDIR
    Call HasEntry
    ${If} $R2 = 0
      ; What is added is kept, so that the uninstaller takes away that alone.
      ${If} $7 = 2
        StrCpy $1 "$INSTDIR"
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "PathCreated" 1
      ${ElseIf} $path == ""
        StrCpy $1 "$INSTDIR"
      ${Else}
        StrCpy $1 "$path" "" -1
        ${If} $1 == ";"
          StrCpy $1 "$INSTDIR"
        ${Else}
          StrCpy $1 ";$INSTDIR"
        ${EndIf}
      ${EndIf}
      StrCpy $path "$path$1"
      WriteRegStr HKCU "${UNINSTALL_KEY}" "AddedToPath" "$1"
      !insertmacro WriteUserPath
    ${EndIf}
  ${EndIf}
SectionEnd

!include "explorer_menu.nsh"

Section "Uninstall"
  ; The PATH entry first, while the key says what was added.
  ClearErrors
  ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "AddedToPath"
  ${IfNot} ${Errors}
  ${AndIf} $2 != ""
    !insertmacro ReadUserPath
    ${If} $0 = 1
      StrLen $3 $2
      StrCpy $4 $path "" -$3
      ${If} $4 == $2
        ; Still at the end, where it was put.
        StrCpy $path $path -$3
      ${Else}
        ; Moved: the entry and the separator after it.
        StrCpy $R0 $path
        StrCpy $R1 $INSTDIR
        Call un.HasEntry
        ${If} $R2 = 1
          StrLen $3 "$INSTDIR;"
          StrLen $5 $path
          StrCpy $4 0
          ${Do}
            StrCpy $6 $path $3 $4
            ${If} $6 == "$INSTDIR;"
              IntOp $7 $4 - 1
              StrCpy $7 $path 1 $7
              ${If} $4 = 0
              ${OrIf} $7 == ";"
                StrCpy $6 $path $4
                IntOp $7 $4 + $3
                StrCpy $7 $path "" $7
                StrCpy $path "$6$7"
                ${Break}
              ${EndIf}
            ${EndIf}
            IntOp $4 $4 + 1
          ${LoopUntil} $4 >= $5
        ${EndIf}
      ${EndIf}
      ReadRegDWORD $3 HKCU "${UNINSTALL_KEY}" "PathCreated"
      ${If} $path == ""
      ${AndIf} $3 = 1
        DeleteRegValue HKCU "Environment" "Path"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=1000
      ${Else}
        !insertmacro WriteUserPath
      ${EndIf}
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\btdx.exe"
  Delete "$INSTDIR\btdx-unpack.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: what the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
