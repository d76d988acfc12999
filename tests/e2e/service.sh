#!/usr/bin/env bash
# The program as users run it.
# - Linux: -service runs the runtime, the settings server and the update
#   loop with service.log until SIGTERM; where systemd is not the init
#   system, -install, -uninstall and the launcher fail with a clear message.
# - Windows build under Wine's real service manager: install (read back
#   through the service manager and the registry), the running service
#   (service.log, settings server, a share change and a real job into the
#   CUPS test printer), an ordered stop, re-pointing, a start with other
#   arguments, the desktop launcher, and uninstall with the firewall rule
#   removed through the stand-in netsh.
source "$(dirname "$0")/lib.sh"
qa=${OMBRI_QUEUE_A:-OmbriA}
ui=http://127.0.0.1:9641

# json FIELD: the field of the JSON object on standard input.
json() { python3 -c 'import json,sys; v=json.load(sys.stdin)[sys.argv[1]]; print(v if isinstance(v,str) else json.dumps(v))' "$1"; }
# in_order FILE TEXT...: each TEXT is on a line of FILE after the line of the
# one before (the last line holding it counts).
in_order() {
  local file=$1 prev=0 n t; shift
  for t in "$@"; do
    n=$(grep -nF -- "$t" "$file" | tail -1 | cut -d: -f1)
    [ -n "$n" ] && [ "$n" -gt "$prev" ] || { echo "    \"$t\" not after line $prev" >&2; return 1; }
    prev=$n
  done
}
count_in() { grep -cF -- "$2" "$1" 2>/dev/null || true; }
# starts_at_least N: the Windows service has logged its start N times.
starts_at_least() { [ "$(count_in "$wlog" "服务启动 vCS1.0.5")" -ge "$1" ]; }

# A job that is neither all random nor all text, like printer data.
head -c 200000 /dev/urandom > "$work/doc.prn"
seq 1 20000 >> "$work/doc.prn"
gzip -c "$work/doc.prn" > "$work/doc.prn.gz"
post_job() {  # post_job PORT -> the JSON answer
  curl -s --max-time 60 -H 'Content-Type: application/octet-stream' --data-binary @"$work/doc.prn.gz" \
    "http://127.0.0.1:$1/v1/print?printer=$qa&doc=svc.prn&from=curl"
}
# print_through PORT LABEL: a job through the share host on PORT reaches
# fake printer A byte for byte.
print_through() {
  local before answer
  before=$(jobs_in "$OMBRI_PRINTER_DIR_A")
  answer=$(post_job "$1")
  check "$2: the share host takes the job" grep -q '^{"ok":true,"job":' <<<"$answer"
  check "$2: the fake printer received it" wait_jobs "$OMBRI_PRINTER_DIR_A" $((before + 1))
  check "$2: byte for byte" cmp -s "$work/doc.prn" "$(newest_job "$OMBRI_PRINTER_DIR_A")"
}

echo "-- Linux: -console -service runs the service body"
lpd=$work/lpd
lport=$(free_port)
share_config "$lpd/OmbriRemotePrint" "$lport" "$qa"
check "settings port 9641 free" wait_port_free 9641 180
ProgramData=$lpd "$root/build/linux/ombrihost" -console -service >"$work/lsvc.out" 2>"$work/lsvc.err" &
lpid=$!
llog=$lpd/OmbriRemotePrint/service.log
check "service.log holds the start" wait_log "$llog" "服务启动 vCS1.0.5" 60
check "the share host runs" wait_http "http://127.0.0.1:$lport/v1/info" 30
check "the settings server answers" wait_http "$ui/api/state" 30
check "the settings server is this service's" \
  test "$(curl -s --max-time 5 "$ui/api/state" | json dataDir)" = "$lpd/OmbriRemotePrint"
check "no console line: the service mode won" test ! -s "$work/lsvc.out"
if [ -n "${OMBRI_CUPS:-}" ]; then print_through "$lport" "Linux service"; fi
kill -TERM "$lpid"
wait "$lpid"; rc=$?
check "SIGTERM ends it with status 0" test "$rc" = 0
check "stopped in order: stop signal, settings server, runtime" \
  in_order "$llog" "服务启动 vCS1.0.5" "服务正在停止" "设置网页已关闭" "共享和转发已停止" "服务已停止"
check "share port closed" bash -c "! curl -s --max-time 2 http://127.0.0.1:$lport/v1/info"

if [ ! -d /run/systemd/system ]; then
  echo "-- Linux without systemd: nothing is installed, and the user is told why"
  unit=/etc/systemd/system/OmbriRemotePrint.service
  had_unit=no; [ -e "$unit" ] && had_unit=yes
  nosd="本机没有运行 systemd，无法管理系统服务（可以用 -console 在前台运行）"
  "$root/build/linux/ombrihost" -install -console >"$work/inst.out" 2>"$work/inst.err"; rc=$?
  check "-install -console installs (and fails) with status 1" test "$rc" = 1
  check "-install says why" test "$(cat "$work/inst.out")" = "安装服务失败: $nosd"
  check "no unit written" test "$had_unit" = yes -o ! -e "$unit"
  "$root/build/linux/ombrihost" -uninstall >"$work/uninst.out" 2>&1; rc=$?
  check "-uninstall fails with status 1" test "$rc" = 1
  check "-uninstall says why" test "$(cat "$work/uninst.out")" = "卸载服务失败: $nosd"
  # The launcher: the error on standard error, no browser (a stand-in
  # xdg-open first on PATH would record one).
  mkdir -p "$work/xbin"
  printf '#!/bin/sh\necho "$@" >>"%s"\n' "$work/xdg.log" >"$work/xbin/xdg-open"
  chmod +x "$work/xbin/xdg-open"
  PATH=$work/xbin:$PATH "$root/build/linux/ombrihost" >"$work/launch.out" 2>"$work/launch.err"; rc=$?
  check "launcher ends normally" test "$rc" = 0
  check "launcher shows the error and the advice" test "$(cat "$work/launch.err")" = \
    "启动后台服务失败：$nosd

请用 root 身份运行本程序（例如 sudo ombrihost）。"
  check "no browser opened" test ! -e "$work/xdg.log"
else
  echo "  skipped: systemd runs here; the no-systemd answers are shown by the unit tests"
fi

if [ -z "${WINEPREFIX:-}" ] || ! command -v wine >/dev/null; then
  echo "skipped: no Wine prefix (tests/env/up.sh)"; finish; exit
fi

# --- Windows build under Wine's service manager --------------------------
svc=OmbriRemotePrint
svcinfo() { wine "$root/build/windows/ombri_svcinfo.exe" "$@"; }
show() { svcinfo show "$svc"; }
state_is() { [ "$(show | json state)" = "$1" ]; }
command_is() { [ "$(show | json command)" = "$1" ]; }
# The service runs as LocalSystem with the environment of Wine's service
# manager, whose ProgramData is not the test's: its data folder is the one
# its settings server names.
data_dir() { winepath -u "$(curl -s --max-time 5 "$ui/api/state" | json dataDir)" 2>/dev/null; }

# The service is only ever made and removed by this script, in the test
# environment's own Wine prefix; one it did not make is left alone.
if [ "$(show | json installed)" != false ]; then
  bad "a service $svc exists in $WINEPREFIX that this test did not make; not touched"
  finish; exit
fi
made_service=yes
trap 'svcinfo remove "$svc" >/dev/null 2>&1' EXIT
find "$WINEPREFIX/drive_c" -maxdepth 4 -type d -name OmbriRemotePrint -prune -exec rm -rf {} +
# Two copies of the program, in folders with blanks and Chinese in their names.
dir_a="$work/Ombri 程序"; dir_b="$work/Ombri 新版"
mkdir -p "$dir_a" "$dir_b"
cp "$root/build/windows/ombrihost.exe" "$dir_a/"
cp "$root/build/windows/ombrihost.exe" "$dir_b/"
exe_a=$(winpath "$dir_a/ombrihost.exe"); exe_b=$(winpath "$dir_b/ombrihost.exe")

echo "-- Windows: -install -console installs and starts the service"
check "settings port 9641 free" wait_port_free 9641 180
(cd "$work" && wine "$dir_a/ombrihost.exe" -install -console >"$work/w-inst.out" 2>"$work/w-inst.err"); rc=$?
check "-install exits 0" test "$rc" = 0
check "-install prints the state" grep -Eqx '服务已安装并启动: (运行中|正在启动)' "$work/w-inst.out"
check "state 运行中" wait_cmd 60 state_is Running
show >"$work/config.json"
cfg() { json "$1" <"$work/config.json"; }
check "own process (0x10)" test "$(cfg type)" = 16
check "started automatically (2)" test "$(cfg start)" = 2
check "error control 0 (ignore)" test "$(cfg errorControl)" = 0
check "account LocalSystem" test "$(cfg account)" = LocalSystem
check "display name" test "$(cfg display)" = "Ombri远程打印"
check "description" test "$(cfg description)" = "Ombri远程打印（Win7 版）：把本机打印机共享到 ZeroTier 网络"
check "command line: the quoted path and -service" test "$(cfg command)" = "\"$exe_a\" -service"
echo "  (failure actions as Wine keeps them: $(cfg failureActions); the structure passed is checked by FailureActionsTest)"
wine reg query 'HKLM\System\CurrentControlSet\Services\OmbriRemotePrint' >"$work/reg.txt" 2>&1
for kv in 'Type REG_DWORD 0x10' 'Start REG_DWORD 0x2' 'ErrorControl REG_DWORD 0x0' 'ObjectName REG_SZ LocalSystem'; do
  set -- $kv
  check "registry: $1 = $3" grep -Eq "^ +$1 +$2 +$3\s*$" "$work/reg.txt"
done

check "settings server answers on 9641" wait_http "$ui/api/state" 60
pd=$(data_dir)
check "the service's data folder is known ($pd)" test -n "$pd" -a -d "$pd"
wlog=$pd/service.log
check "service.log holds the start" wait_log "$wlog" "服务启动 vCS1.0.5" 30

if [ -n "${OMBRI_CUPS:-}" ]; then
  echo "-- Windows service: a share change through the settings server, then a job"
  wport=$(free_port)
  # Sharing off on a port of the test's choosing; the service applies the
  # file within 2 s, and the settings server keeps the port.
  printf '{"share":{"enabled":false,"port":%s,"key":"","printers":[]}}' "$wport" >"$pd/config.json"
  answer=$(curl -s --max-time 30 -H 'X-OmbriPrint-UI: 1' \
    --data "{\"enabled\":true,\"printers\":[\"$qa\"],\"key\":\"\"}" "$ui/api/share")
  check "share change saved" test "$answer" = '{"error":""}'
  check "the service's share host starts on the port" wait_http "http://127.0.0.1:$wport/v1/info" 30
  print_through "$wport" "Windows service"
fi

echo "-- Windows: a stop request ends the service in order"
check "stopped" svcinfo stop "$svc"
check "stop signal first, then the runtime" \
  in_order "$wlog" "服务启动 vCS1.0.5" "服务正在停止" "设置网页已关闭" "共享和转发已停止" "服务已停止"
check "settings server closed" bash -c "! curl -s --max-time 2 $ui/api/state"
[ -n "${wport:-}" ] && check "share port closed" bash -c "! curl -s --max-time 2 http://127.0.0.1:$wport/v1/info"

echo "-- Windows: -install again, service stopped: re-pointed and started"
(cd "$work" && wine "$dir_b/ombrihost.exe" -install >"$work/w-inst2.out" 2>&1); rc=$?
check "-install exits 0" test "$rc" = 0
check "command line points at the second copy" command_is "\"$exe_b\" -service"
check "running again" wait_cmd 60 state_is Running
check "second start logged" wait_cmd 30 starts_at_least 2
(cd "$work" && wine "$dir_b/ombrihost.exe" -install >"$work/w-inst3.out" 2>&1)
check "-install while it runs leaves it running" test "$(cat "$work/w-inst3.out")" = "服务已安装并启动: 运行中"
check "not restarted" test "$(count_in "$wlog" "服务启动 vCS1.0.5")" = 2

echo "-- Windows: started by the service manager with other arguments, it is the service"
check "stopped" svcinfo stop "$svc"
svcinfo set "$svc" "command=\"$exe_b\" -console"
wine sc start "$svc" >/dev/null 2>&1
check "running with -console on its command line" wait_cmd 60 state_is Running
check "third start logged" wait_cmd 30 starts_at_least 3
check "its settings server answers" wait_http "$ui/api/state" 60

echo "-- Windows: the desktop launcher"
browser_lines() { if [ -f "$OMBRI_BROWSER_LOG" ]; then wc -l <"$OMBRI_BROWSER_LOG"; else echo 0; fi; }
# browser_opened N: the browser was asked for the settings page after the
# first N addresses it got.
browser_opened() {
  [ "$(browser_lines)" -gt "$1" ] && tail -1 "$OMBRI_BROWSER_LOG" | grep -qx 'http://127.0.0.1:9641/'
}
boxes=$work/boxes.jsonl
launch() {  # launch: the launcher from the first copy, no option
  (cd "$work" && OMBRI_TEST_MESSAGE_LOG=$(winpath "$boxes") wine "$dir_a/ombrihost.exe" \
    >"$work/launch.out" 2>&1)
}
# Running: the page opens; the service is not touched (its command line
# still names the second copy).
b=$(browser_lines)
launch; rc=$?
check "launcher exits 0" test "$rc" = 0
check "browser opened at the settings page" wait_cmd 30 browser_opened "$b"
check "running service left alone" command_is "\"$exe_b\" -console"
check "no error box" test ! -e "$boxes"
# Stopped: installed (re-pointed at the launcher's copy) and started
# before the page opens.
check "stopped" svcinfo stop "$svc"
b=$(browser_lines)
launch
check "started by the launcher" wait_cmd 60 state_is Running
check "re-pointed at the launcher's copy" command_is "\"$exe_a\" -service"
check "browser opened at the settings page" wait_cmd 30 browser_opened "$b"
check "no error box" test ! -e "$boxes"
# Start refused (the user disabled the service): one error box with the
# advice, no browser.
check "stopped" svcinfo stop "$svc"
svcinfo set "$svc" start=disabled
b=$(browser_lines)
launch; rc=$?
check "launcher exits 0" test "$rc" = 0
check "one error box" test "$(wc -l <"$boxes" 2>/dev/null)" = 1
check "the box: title, icon and OK, the reason and the advice" python3 - "$boxes" <<'PY'
import json, sys
box = json.loads(open(sys.argv[1], encoding="utf-8").readline())
text = box["text"]
ok = (box["caption"] == "Ombri远程打印" and box["style"] == 0x10
      and text.startswith("启动后台服务失败：") and len(text) > len("启动后台服务失败：")
      and text.endswith("\n\n请右键本程序 →「以管理员身份运行」。"))
print("   ", json.dumps(box, ensure_ascii=False))
sys.exit(0 if ok else 1)
PY
check "no browser" test "$(browser_lines)" = "$b"
svcinfo set "$svc" start=auto
wine sc start "$svc" >/dev/null 2>&1
check "running again" wait_cmd 60 state_is Running

echo "-- Windows: -uninstall stops, deletes, and removes the firewall rule"
mkdir -p "$work/netsh-bin" "$work/netsh"
cp "$root/build/windows/netsh.exe" "$work/netsh-bin/"
uninstall() {  # the stand-in netsh first on the search path
  (cd "$work" && WINEPATH=$(winpath "$work/netsh-bin") OMBRI_NETSH_DIR=$(winpath "$work/netsh") \
    wine "$dir_a/ombrihost.exe" -uninstall >"$work/w-uninst.out" 2>&1)
}
uninstall; rc=$?
check "-uninstall exits 0" test "$rc" = 0
check "-uninstall prints 服务已卸载" test "$(cat "$work/w-uninst.out")" = "服务已卸载"
delete_rule='["advfirewall","firewall","delete","rule","name=Ombri远程打印"]'
check "firewall rule deleted through netsh" test "$(cat "$work/netsh/calls" 2>/dev/null)" = "$delete_rule"
check "service gone" test "$(show | json installed)" = false
check "it had stopped in order" in_order "$wlog" "服务正在停止" "设置网页已关闭" "共享和转发已停止" "服务已停止"
check "settings server closed" bash -c "! curl -s --max-time 2 $ui/api/state"

uninstall; rc=$?
check "-uninstall of a missing service exits 1" test "$rc" = 1
check "and says 服务未安装" test "$(cat "$work/w-uninst.out")" = "卸载服务失败: 服务未安装"
check "the firewall rule is deleted all the same" \
  test "$(grep -cxF "$delete_rule" "$work/netsh/calls")" = 2

echo "-- Windows: -console -service outside the service manager"
fpd=$work/fpd
mkdir -p "$fpd"
exe=$(winpath "$root/build/windows/ombrihost.exe")
wine cmd /c "set ProgramData=$(winpath "$fpd")&& $exe -console -service" >"$work/w-svc.out" 2>&1; rc=$?
check "ends with status 0" test "$rc" = 0
check "no console line" bash -c "! grep -q 设置网页 '$work/w-svc.out'"
check "service.log says why it could not run" grep -q "服务运行失败: ." "$fpd/OmbriRemotePrint/service.log"

svcinfo remove "$svc"
trap - EXIT
finish
