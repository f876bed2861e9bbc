; The Windows installer: a per-user install of the window and pelun-cli,
; without administrator rights. scripts/build-windows.sh runs makensis on it
; with -INPUTCHARSET UTF8 and these definitions:
;   STAGE    the folder that holds what is installed (pelun.exe, pelun-cli.exe,
;            data\pelun_data.db, README.txt and the licence files)
;   OUTFILE  the installer to write
;   VERSION  the program's version ("1.0.0")
;
; The program folder holds the shipped area database in data\, not db\, so
; the programs keep the settings in %APPDATA%\Pelun and their copy of the
; database in %LOCALAPPDATA%\Pelun. The uninstaller removes the program and
; leaves those two folders, unless the user says to remove them too (asked;
; /S keeps them, /S /REMOVEUSERDATA removes them).
; A 64-bit installer for the 64-bit programs (and for a wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define APPNAME "Pelun"
!define SHORTCUT "Pelun 介護事業所一覧"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelun"

Name "${SHORTCUT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pelun"
InstallDirRegKey HKCU "${UNINSTKEY}" "InstallLocation"
BrandingText "${APPNAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1041 "ProductName" "${APPNAME}"
VIAddVersionKey /LANG=1041 "FileDescription" "${SHORTCUT} セットアップ"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "LegalCopyright" "Pelun"

!define MUI_ABORTWARNING
; Pelun's icon (the desktop entry's picture; scripts/windows/make-icon.py) on
; the installer and the uninstaller; pelun.exe carries it too, and so the
; shortcut and the uninstall entry (DisplayIcon) show it.
!define MUI_ICON "pelun.ico"
!define MUI_UNICON "pelun.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\pelun.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\pelun.exe"
  File "${STAGE}\pelun-cli.exe"
  File "${STAGE}\README.txt"
  File /nonfatal "${STAGE}\LICENSE.txt"
  File /nonfatal "${STAGE}\THIRD-PARTY-NOTICES.txt"
  SetOutPath "$INSTDIR\data"
  File "${STAGE}\data\pelun_data.db"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}.lnk" "$INSTDIR\pelun.exe" "" "$INSTDIR\pelun.exe" 0

  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${SHORTCUT}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "Publisher" "Pelun"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\pelun.exe,0"
  WriteRegStr HKCU "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTKEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTKEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${SHORTCUT}.lnk"
  Delete "$INSTDIR\pelun.exe"
  Delete "$INSTDIR\pelun-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\data\pelun_data.db"
  RMDir "$INSTDIR\data"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTKEY}"

  ; The user's settings and database stay unless the user asks.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEUSERDATA" $1
  IfErrors 0 remove_user_data
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
    "検索条件の設定と地域データベースも削除しますか？$\r$\n（$APPDATA\Pelun と $LOCALAPPDATA\Pelun）" \
    /SD IDNO IDYES remove_user_data
  Goto done
remove_user_data:
  RMDir /r "$APPDATA\Pelun"
  RMDir /r "$LOCALAPPDATA\Pelun"
done:
SectionEnd
