#!/usr/bin/env bash
# The Windows setup program (dist/print-setup-<version>.exe, made by
# scripts/package.sh) in a Wine prefix of its own: installed with the update
# script's switches, installed again over the running copy, used as the
# package of a self-update served by the local update server, and removed
# by its uninstaller.
source "$(dirname "$0")/lib.sh"
# shellcheck source=/dev/null
source "$root/tests/env/wine_prefix.sh"

version=$(sed -n 's/.*kVersion\[\] = "\([^"]*\)".*/\1/p' "$root/src/printsvc/printsvc.h")
setup=$root/dist/print-setup-$version.exe
bin=$root/build/windows
if [ ! -f "$setup" ]; then
  bad "$setup 不存在（scripts/package.sh 没有运行或失败）"
  finish
  exit 1
fi

# A fresh prefix: nothing of an earlier installation, and the program's
# own service name free.
new_wine_prefix "$work/wine" "$work/wineboot.log"
cleanup() {
  wine "$bin/ombri_svcinfo.exe" remove OmbriRemotePrint >/dev/null 2>&1
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
}
trap cleanup EXIT

appdir="$WINEPREFIX/drive_c/Program Files/OmbriRemotePrint"
appwin='C:\Program Files\OmbriRemotePrint'
data=$WINEPREFIX/drive_c/ProgramData/OmbriRemotePrint
logwin='C:\ProgramData\OmbriRemotePrint\update\setup.log'
setuplog=$data/update/setup.log

svc_state() {
  wine "$bin/ombri_svcinfo.exe" show OmbriRemotePrint 2>/dev/null |
    python3 -c 'import json,sys; d=json.load(sys.stdin); print(d.get("state","") if d.get("installed") else "missing")' 2>/dev/null
}
running() { [ "$(svc_state)" = Running ]; }
# run_setup EXE LOG: the installer line of the update script, run by cmd.
run_setup() {
  printf '@echo off\r\n"%s" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /autoupdate=1 /LOG="%s"\r\nexit /b %%errorlevel%%\r\n' \
    "$(winpath "$1")" "$2" >"$work/run-setup.cmd"
  wine cmd /c "$(winpath "$work/run-setup.cmd")" >>"$work/setup.out" 2>&1
}
page_version() {
  curl -s --max-time 5 http://127.0.0.1:9641/api/state |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["version"])' 2>/dev/null
}
page_up() { [ "$(page_version)" = "$version" ]; }
same_file() { cmp -s "$1" "$2"; }

# The setup program and its uninstaller start on a clean Windows 7.
check "setup imports only Windows 7 DLLs" bash "$root/scripts/check_imports.sh" "$setup"

# --- 1-3: a first installation with the update script's switches -------
wait_port_free 9641 || bad "settings port 9641 stays taken"
cp "$setup" "$work/print-setup-$version.exe"
run_setup "$work/print-setup-$version.exe" "$logwin"
check "silent setup exits 0" [ $? -eq 0 ]
check "program installed under Program Files" same_file "$appdir/ombrihost.exe" "$bin/ombrihost.exe"
check "unins000.exe beside it" [ -f "$appdir/unins000.exe" ]
check "uninstaller imports only Windows 7 DLLs" bash "$root/scripts/check_imports.sh" "$appdir/unins000.exe"
check "service runs" wait_for running 60
check "settings page answers on 9641" wait_for page_up 60
check "log: installation started" grep -qF "开始安装 Ombri远程打印 $version 到 $appwin" "$setuplog"
check "log: started by the self-update" grep -qF "由自动更新启动" "$setuplog"
check "log: program written" grep -qF "已写入 $appwin\\ombrihost.exe" "$setuplog"
check "log: service installed" grep -qF "ombrihost.exe -install 退出码 0: 服务已安装并启动" "$setuplog"
check "log: done" grep -qF "安装完成，服务 OmbriRemotePrint 已启动" "$setuplog"
check "log lines carry date and time" \
  python3 -c 'import re,sys; ls=open(sys.argv[1],encoding="utf-8").read().splitlines(); sys.exit(not ls or not all(re.match(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", l) for l in ls))' "$setuplog"

# The service's data folder. Wine's service manager gives the service
# another ProgramData than a user's programs get (on Windows both are
# C:\ProgramData): take the folder where it keeps its log.
svcdata=""
find_svcdata() {
  local f
  f=$(find "$WINEPREFIX/drive_c" -path '*/OmbriRemotePrint/service.log' 2>/dev/null | head -1)
  [ -n "$f" ] && svcdata=$(dirname "$f")
}
check "service keeps its log" wait_for find_svcdata 30
share_port=$(free_port)
share_config "$svcdata" "$share_port" OmbriA
cp "$svcdata/config.json" "$work/config.before"
check "the service shares on the configured port" wait_http "http://127.0.0.1:$share_port/" 30

# --- 4: the same setup again over the running installation ------------
cp "$setuplog" "$work/setup.log.first"
run_setup "$work/print-setup-$version.exe" "$logwin"
check "setup over the running copy exits 0" [ $? -eq 0 ]
check "log: the running service was stopped first" grep -qF "已停止正在运行的服务 OmbriRemotePrint" "$setuplog"
check "service runs again" wait_for running 60
check "settings page answers again" wait_for page_up 60
check "config.json unchanged" same_file "$svcdata/config.json" "$work/config.before"
check "the share host answers again on its port" wait_http "http://127.0.0.1:$share_port/" 30

# A service that cannot be started: the setup says so, in its exit code,
# its log and the program's own words, and a later run puts it right.
wine "$bin/ombri_svcinfo.exe" set OmbriRemotePrint start=disabled >/dev/null 2>&1
run_setup "$work/print-setup-$version.exe" "$logwin"
check "setup exits 1 when the service cannot start" [ $? -eq 1 ]
check "log: the program's error" grep -qF "ombrihost.exe -install 退出码 1: 安装服务失败: " "$setuplog"
check "log: failed" grep -qF "安装失败" "$setuplog"
check "program still in place" same_file "$appdir/ombrihost.exe" "$bin/ombrihost.exe"
wine "$bin/ombri_svcinfo.exe" set OmbriRemotePrint start=auto >/dev/null 2>&1
run_setup "$work/print-setup-$version.exe" "$logwin"
check "setup run again exits 0" [ $? -eq 0 ]
check "service runs once more" wait_for running 60

# --- 5: the self-update road with the real setup program ---------------
# The new version: the same program with bytes of its own at its end (the
# loader ignores them), and the pdf folder with SumatraPDF.
mkdir -p "$work/v2" "$work/pdf"
cp "$bin/ombrihost.exe" "$work/v2/ombrihost.exe"
printf 'new version CS9.9.9 %s' "$$" >>"$work/v2/ombrihost.exe"
cp "$bin/SumatraPDF.exe" "$work/pdf/SumatraPDF.exe"
if OMBRI_SETUP_EXE="$work/v2/ombrihost.exe" OMBRI_SETUP_VERSION=CS9.9.9 OMBRI_PDF_DIR="$work/pdf" \
   OMBRI_DIST="$work/v2" bash "$root/scripts/package.sh" windows >"$work/package-v2.log" 2>&1; then
  ok "setup of a new version built"
else
  bad "setup of a new version built: $(cat "$work/package-v2.log")"
fi
site=pkg-setup-$$
mkdir -p "$OMBRI_UPDATE_ROOT/$site/pkg" "$OMBRI_UPDATE_ROOT/$site/api/projects"
cp "$work/v2/print-setup-CS9.9.9.exe" "$OMBRI_UPDATE_ROOT/$site/pkg/"
sum=$(sha256sum "$work/v2/print-setup-CS9.9.9.exe" | cut -d' ' -f1)
size=$(stat -c %s "$work/v2/print-setup-CS9.9.9.exe")
info="{\"version\":\"CS9.9.9\",\"url\":\"http://127.0.0.1:$OMBRI_UPDATE_PORT/$site/pkg/print-setup-CS9.9.9.exe\",\"sha256\":\"$sum\",\"size\":$size}"
echo "{\"success\":true,\"printer\":{\"setup\":$info,\"portable\":$info}}" >"$OMBRI_UPDATE_ROOT/$site/api/projects/latest"
# The running service is told to update, as the settings page tells it.
python3 - "$svcdata/config.json" "http://127.0.0.1:$OMBRI_UPDATE_PORT/$site" <<'PY'
import json, sys
c = json.load(open(sys.argv[1], encoding="utf-8"))
c["updateServer"] = sys.argv[2]
json.dump(c, open(sys.argv[1], "w", encoding="utf-8"))
PY
cp "$svcdata/config.json" "$work/config.update"
setuplog=$svcdata/update/setup.log
rm -f "$setuplog"
answer=$(curl -s --max-time 10 -X POST -H 'X-OmbriPrint-UI: 1' http://127.0.0.1:9641/api/update)
check "the page starts the update ($answer)" [ "$answer" = '{"error":""}' ]
installer=$svcdata/update/print-setup-CS9.9.9.exe
updated() { same_file "$appdir/ombrihost.exe" "$work/v2/ombrihost.exe"; }
script_done() { [ -f "$setuplog" ] && [ ! -f "$installer" ]; }
check "update script ran to its end" wait_for script_done 180
check "service log: the update was launched" grep -qF "自动更新: 已启动 CS9.9.9 静默安装" "$svcdata/service.log"
check "config.json kept across the update" same_file "$svcdata/config.json" "$work/config.update"
# Its own loop must not find the package again.
cp "$work/config.before" "$svcdata/config.json"
check "new program in place" updated
check "pdf folder installed" same_file "$appdir/pdf/SumatraPDF.exe" "$bin/SumatraPDF.exe"
check "log: the update's setup ran" grep -qF "开始安装 Ombri远程打印 CS9.9.9 到 $appwin" "$setuplog"
check "log: update installed" grep -qF "安装完成，服务 OmbriRemotePrint 已启动" "$setuplog"
check "service runs after the update" wait_for running 60
check "settings page answers after the update" wait_for page_up 60

# --- 6: the uninstaller ---------------------------------------------------
wine "$appdir/unins000.exe" /VERYSILENT /SUPPRESSMSGBOXES >>"$work/setup.out" 2>&1
check "uninstaller exits 0" [ $? -eq 0 ]
# The uninstaller works from a copy of itself, which goes on after the
# first process has ended.
gone() { [ ! -e "$appdir" ]; }
check "program folder removed" wait_for gone 60
no_service() { [ "$(svc_state)" = missing ]; }
check "service removed" wait_for no_service 30
check "config.json kept" same_file "$svcdata/config.json" "$work/config.before"
check "settings port freed" wait_port_free 9641 30
uninstalled() { ! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OmbriRemotePrint' >/dev/null 2>&1; }
check "entry in the programs list removed" uninstalled

finish
