; Setup program of Ombri远程打印 for Windows 7 and later (x64).
;
; Built by scripts/package.sh:
;   makensis -DVERSION=CS1.0.5 -DEXE=<ombrihost.exe> [-DPDFDIR=<folder>] -DOUTFILE=<setup.exe> setup.nsi
;
; It installs ombrihost.exe (and the pdf folder with SumatraPDF when given)
; into Program Files, then installs and starts the service with the
; program's own "-install". It takes the switches the self-update script
; passes:
;   /VERYSILENT /SILENT     no window
;   /SUPPRESSMSGBOXES       no question (every box takes its default answer)
;   /NORESTART /SP-         accepted; this setup never restarts or asks first
;   /LOG=<path>             a UTF-8 log of the steps, appended to <path>
;   /autoupdate=1           started by the self-update (noted in the log)
; It installs over a running installation: the service is stopped, the
; files replaced and the service started again. The uninstaller is
; unins000.exe in the program folder (the program takes that file as the
; sign of an installed copy); it runs "-uninstall", removes the program's
; files and leaves the data folder (ProgramData\OmbriRemotePrint) alone.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!ifndef VERSION
  !error "VERSION is not set"
!endif
!ifndef EXE
  !error "EXE is not set"
!endif
!ifndef OUTFILE
  !define OUTFILE "print-setup-${VERSION}.exe"
!endif

!define SERVICE "OmbriRemotePrint"
!define PRODUCT "Ombri远程打印"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${SERVICE}"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${SERVICE}"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "0.0.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "ombrihost developers"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_FINISHPAGE_TEXT "${PRODUCT} 已安装为系统服务并已启动。$\r$\n$\r$\n在浏览器打开 http://127.0.0.1:9641/ 可以设置共享。"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var LogPath      ; from /LOG=, empty for no log
Var AutoUpdate   ; "1" when started by the self-update

; ---------------------------------------------------------------- the log
; The log is plain UTF-8 text, one line per step, each line beginning with
; the local date and time as in the service log.
!macro LOGFN un
Function ${un}LogLine
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  DetailPrint "$0"
  ${If} $LogPath != ""
    ${GetTime} "" "L" $1 $2 $3 $4 $5 $6 $7
    StrCpy $0 "$3/$2/$1 $5:$6:$7 $0$\r$\n"
    ClearErrors
    FileOpen $8 "$LogPath" a
    ${IfNot} ${Errors}
      FileSeek $8 0 END
      System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i -1, p 0, i 0, p 0, p 0) i .r2'
      ${If} $2 > 1
        System::Alloc $2
        Pop $3
        System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i -1, p r3, i r2, p 0, p 0) i .r2'
        IntOp $2 $2 - 1
        System::Call 'kernel32::WriteFile(p r8, p r3, i r2, *i .r4, p 0) i .r5'
        System::Free $3
      ${EndIf}
      FileClose $8
    ${EndIf}
  ${EndIf}
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro LOGFN ""
!insertmacro LOGFN "un."

!macro Log text
  Push "${text}"
  Call LogLine
!macroend
!macro UnLog text
  Push "${text}"
  Call un.LogLine
!macroend

; ------------------------------------------------------- the command line
!macro SWITCHES un
Function ${un}ReadSwitches
  Push $0
  Push $1
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/VERYSILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/SILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/LOG=" $1
  ${IfNot} ${Errors}
    StrCpy $LogPath $1
    ${GetParent} $LogPath $1
    ${If} $1 != ""
      CreateDirectory $1
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/autoupdate=" $1
  ${IfNot} ${Errors}
    StrCpy $AutoUpdate $1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro SWITCHES ""
!insertmacro SWITCHES "un."

; ------------------------------------------------------------ the service
; Stops the service when it runs and waits until it has stopped (the
; program may take up to 30 s to end the print requests in progress).
; Pushes "1" when it was running, else "0".
!macro STOPFN un
Function ${un}StopService
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $4 0
  ; SC_MANAGER_CONNECT; SERVICE_STOP | SERVICE_QUERY_STATUS
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p .r0'
  ${If} $0 P<> 0
    System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE}", i 0x24) p .r1'
    ${If} $1 P<> 0
      System::Call '*(i, i, i, i, i, i, i) p .r2'
      System::Call 'advapi32::QueryServiceStatus(p r1, p r2) i .r3'
      System::Call '*$2(i, i .r5)'
      ${If} $3 <> 0
      ${AndIf} $5 <> 1
        StrCpy $4 1
        System::Call 'advapi32::ControlService(p r1, i 1, p r2) i'
        ; up to 60 s
        ${For} $3 1 200
          System::Call 'advapi32::QueryServiceStatus(p r1, p r2) i'
          System::Call '*$2(i, i .r5)'
          ${If} $5 = 1
            ${Break}
          ${EndIf}
          Sleep 300
        ${Next}
      ${EndIf}
      System::Free $2
      System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0)'
  ${EndIf}
  StrCpy $0 $4
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Waits until the program file can be written (the stopped service's
; process may hold it a moment longer), at most 30 s.
Function ${un}WaitUnlocked
  Push $0
  Push $1
  ${For} $1 1 100
    ${IfNot} ${FileExists} "$INSTDIR\ombrihost.exe"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\ombrihost.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    Sleep 300
  ${Next}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro STOPFN ""
!insertmacro STOPFN "un."

; Runs the installed program with one switch, hidden, for at most 5
; minutes, and pushes its exit code ("error" when it could not start,
; "timeout") and, under it, what it wrote (UTF-8, so read back as such).
!macro RUNFN un
Function ${un}RunProgram
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  StrCpy $8 "error"
  StrCpy $9 ""
  GetTempFileName $1
  ClearErrors
  FileOpen $2 $1 w
  ${IfNot} ${Errors}
    ; the file is the program's standard output and error
    System::Call 'kernel32::SetHandleInformation(p r2, i 1, i 1) i'
    ; STARTUPINFOW: STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW, SW_HIDE
    System::Call '*(i 104, i 0, p 0, p 0, p 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0x101, i 0, i 0, p 0, p 0, p r2, p r2) p .r3'
    System::Call '*(p 0, p 0, i 0, i 0) p .r4'
    ; CREATE_NO_WINDOW
    System::Call 'kernel32::CreateProcessW(w "$INSTDIR\ombrihost.exe", w `"$INSTDIR\ombrihost.exe" $0`, p 0, p 0, i 1, i 0x08000000, p 0, p 0, p r3, p r4) i .r5'
    FileClose $2
    ${If} $5 <> 0
      System::Call '*$4(p .r6, p .r7)'
      System::Call 'kernel32::WaitForSingleObject(p r6, i 300000) i .r5'
      ${If} $5 = 0
        System::Call 'kernel32::GetExitCodeProcess(p r6, *i .r8) i'
      ${Else}
        StrCpy $8 "timeout"
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r6)'
      System::Call 'kernel32::CloseHandle(p r7)'
    ${EndIf}
    System::Free $3
    System::Free $4
    ; the output, decoded from UTF-8
    ClearErrors
    FileOpen $2 $1 r
    ${IfNot} ${Errors}
      FileSeek $2 0 END $5
      FileSeek $2 0 SET
      ${If} $5 > 4000
        StrCpy $5 4000
      ${EndIf}
      ${If} $5 > 0
        IntOp $6 $5 + 1
        System::Alloc $6
        Pop $3
        System::Call 'kernel32::ReadFile(p r2, p r3, i r5, *i .r6, p 0) i'
        System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, p r3, i -1, w .r9, i ${NSIS_MAX_STRLEN}) i'
        System::Free $3
      ${EndIf}
      FileClose $2
    ${EndIf}
    Delete $1
  ${EndIf}
  ; without the line ends at the end
  ${Do}
    StrCpy $1 $9 1 -1
    ${If} $1 == "$\n"
    ${OrIf} $1 == "$\r"
      StrCpy $9 $9 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  StrCpy $0 $9
  StrCpy $1 $8
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  ; stack: $1 of the caller, $0 of the caller
  Exch $1      ; exit code on the stack, the caller's $1 back
  Exch
  Exch $0      ; output on the stack, the caller's $0 back
  Exch         ; exit code on top
FunctionEnd
!macroend
!insertmacro RUNFN ""
!insertmacro RUNFN "un."

; ---------------------------------------------------------------- install
Function .onInit
  SetRegView 64
  Call ReadSwitches
FunctionEnd

Section "Install"
  SetShellVarContext all
  !insertmacro Log "开始安装 ${PRODUCT} ${VERSION} 到 $INSTDIR"
  ${If} $AutoUpdate == "1"
    !insertmacro Log "由自动更新启动"
  ${EndIf}

  Call StopService
  Pop $0
  ${If} $0 == 1
    !insertmacro Log "已停止正在运行的服务 ${SERVICE}"
  ${EndIf}
  Call WaitUnlocked

  SetOutPath "$INSTDIR"
  SetOverwrite on
  ClearErrors
  File "/oname=ombrihost.exe" "${EXE}"
  ${If} ${Errors}
    !insertmacro Log "写入 $INSTDIR\ombrihost.exe 失败"
    MessageBox MB_ICONSTOP "写入 $INSTDIR\ombrihost.exe 失败，请关闭正在运行的 ${PRODUCT} 后重试。" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  !insertmacro Log "已写入 $INSTDIR\ombrihost.exe"
!ifdef PDFDIR
  SetOutPath "$INSTDIR\pdf"
  File /r "${PDFDIR}\*.*"
  SetOutPath "$INSTDIR"
  !insertmacro Log "已写入 $INSTDIR\pdf"
!endif

  WriteUninstaller "$INSTDIR\unins000.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\ombrihost.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\unins000.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\unins000.exe" /VERYSILENT'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  !insertmacro Log "已写入卸载程序 $INSTDIR\unins000.exe"

  Push "-install"
  Call RunProgram
  Pop $0
  Pop $1
  !insertmacro Log "ombrihost.exe -install 退出码 $0: $1"
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "安装服务失败（退出码 $0）：$\r$\n$1" /SD IDOK
    !insertmacro Log "安装失败"
    SetErrorLevel 1
  ${Else}
    !insertmacro Log "安装完成，服务 ${SERVICE} 已启动"
  ${EndIf}
SectionEnd

; -------------------------------------------------------------- uninstall
Function un.onInit
  SetRegView 64
  Call un.ReadSwitches
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro UnLog "开始卸载 ${PRODUCT}，程序目录 $INSTDIR"
  ${If} ${FileExists} "$INSTDIR\ombrihost.exe"
    Push "-uninstall"
    Call un.RunProgram
    Pop $0
    Pop $1
    !insertmacro UnLog "ombrihost.exe -uninstall 退出码 $0: $1"
  ${EndIf}
  ; Whatever -uninstall said, the program must not run while its files go.
  Call un.StopService
  Pop $0
  Call un.WaitUnlocked

  Delete "$INSTDIR\ombrihost.exe"
  Delete "$INSTDIR\ombrihost.exe.old"
  RMDir /r "$INSTDIR\pdf"
  Delete "$INSTDIR\unins000.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
  ${If} ${FileExists} "$INSTDIR\ombrihost.exe"
    !insertmacro UnLog "删除 $INSTDIR\ombrihost.exe 失败"
    SetErrorLevel 1
  ${Else}
    !insertmacro UnLog "卸载完成，数据目录保留在 $APPDATA\${SERVICE}"
  ${EndIf}
SectionEnd
