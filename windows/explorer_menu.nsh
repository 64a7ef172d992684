; The Explorer menu, an option of the installer (on by default), included
; by windows/installer.nsi: the window program beside btdx.exe, and under
; Software\Classes of the install's registry (HKCU for the current user,
; HKLM for a machine-wide install),
;   - on any file (*), a "btdx" submenu: Extract here, Extract to NAME\,
;     Check;
;   - on a folder (Directory), "Make an archive of this folder";
; each command running btdx-window.exe with the file ("%1") or the folder
; ("%V"). Its uninstall section removes exactly the file and those keys.
;
; The window programs lie beside the btdx.exe of each build folder.
!searchreplace WINDOW32 "${BTDX32}" "btdx.exe" "btdx-window.exe"
!searchreplace WINDOW64 "${BTDX64}" "btdx.exe" "btdx-window.exe"

!define MENU_FILE_KEY "Software\Classes\*\shell\btdx"
!define MENU_FOLDER_KEY "Software\Classes\Directory\shell\btdx-make-archive"

; One command of the file menu: KEY (its order among the three), its
; text, and the window program's action.
!macro MenuCommand KEY TEXT ACTION
  WriteRegStr SHCTX "${MENU_FILE_KEY}\shell\${KEY}" "MUIVerb" "${TEXT}"
  WriteRegStr SHCTX "${MENU_FILE_KEY}\shell\${KEY}\command" "" '"$INSTDIR\btdx-window.exe" ${ACTION} "%1"'
!macroend

Section "Explorer menu" ExplorerMenu
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "/oname=btdx-window.exe" "${WINDOW64}"
  ${Else}
    File "/oname=btdx-window.exe" "${WINDOW32}"
  ${EndIf}
  ; A cascading menu: its commands are the keys below shell\btdx\shell.
  WriteRegStr SHCTX "${MENU_FILE_KEY}" "MUIVerb" "btdx"
  WriteRegStr SHCTX "${MENU_FILE_KEY}" "SubCommands" ""
  WriteRegStr SHCTX "${MENU_FILE_KEY}" "Icon" "$INSTDIR\btdx-window.exe"
  !insertmacro MenuCommand "1-extract-here" "Extract here" "extract-here"
  !insertmacro MenuCommand "2-extract-to" "Extract to NAME\" "extract-to"
  !insertmacro MenuCommand "3-check" "Check" "check"
  WriteRegStr SHCTX "${MENU_FOLDER_KEY}" "MUIVerb" "Make an archive of this folder"
  WriteRegStr SHCTX "${MENU_FOLDER_KEY}" "Icon" "$INSTDIR\btdx-window.exe"
  WriteRegStr SHCTX "${MENU_FOLDER_KEY}\command" "" '"$INSTDIR\btdx-window.exe" make-archive "%V"'
  ; Explorer reads the new verbs at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "un.Explorer menu"
  DeleteRegKey SHCTX "${MENU_FILE_KEY}"
  DeleteRegKey SHCTX "${MENU_FOLDER_KEY}"
  Delete "$INSTDIR\btdx-window.exe"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
