#!/usr/bin/env bash
# The Windows build in console mode, started from cmd: on a terminal (a
# pseudo-terminal made by script(1), which Wine turns into a console) its
# lines reach the console as text and the console's code page is the same
# afterwards; with its output piped the lines arrive as UTF-8 bytes.
source "$(dirname "$0")/lib.sh"

if [ -z "${WINEPREFIX:-}" ] || ! command -v wine >/dev/null || ! command -v script >/dev/null; then
  echo "  skipped: needs Wine (tests/env/up.sh) and script(1)"
  finish; exit $?
fi

exe=$(winpath "$root/build/windows/ombrihost.exe")
port=$(free_port)
share_config "$work/pd/OmbriRemotePrint" "$port" "${OMBRI_QUEUE_A:-OmbriA}"
line="设置网页 http://127.0.0.1:9641/ ，按 Ctrl+C 停止。"

echo "-- on a console"
# A helper shows the console's code pages before and after the program;
# the typescript holds what the terminal received.
cp=$(winpath "$root/build/windows/ombri_codepage.exe")
LANG=C.UTF-8 script -qec \
  "wine cmd /c \"$cp & set ProgramData=$(winpath "$work/pd")&& $exe -console & $cp\"" \
  "$work/tty.txt" >/dev/null 2>&1 &
spid=$!
check "host answers /v1/info" wait_http "http://127.0.0.1:$port/v1/info" 60
# The console line follows the start of the runtime.
for _ in $(seq 100); do grep -q "Ctrl+C" "$work/tty.txt" 2>/dev/null && break; sleep 0.1; done
# Only the program is ended: cmd then runs the helper again and script ends.
wine taskkill /f /im ombrihost.exe >/dev/null 2>&1
for _ in $(seq 300); do kill -0 "$spid" 2>/dev/null || break; sleep 0.1; done
kill "$spid" 2>/dev/null; wait "$spid" 2>/dev/null
tr -d '\r' <"$work/tty.txt" | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' >"$work/tty.clean"
check "console shows the line as text" grep -qF "$line" "$work/tty.clean"
check "console shows the log line as text" grep -q "共享端已在端口 $port 监听，共享 \[" "$work/tty.clean"
pages=$(grep -o 'console code pages: [0-9]* [0-9]*' "$work/tty.clean" | sort -u)
check "console code pages unchanged afterwards (seen: $(echo $pages))" \
  test "$(grep -c 'console code pages' "$work/tty.clean")" -eq 2 -a "$(wc -l <<<"$pages")" -eq 1

echo "-- piped"
port=$(free_port)
share_config "$work/pd/OmbriRemotePrint" "$port" "${OMBRI_QUEUE_A:-OmbriA}"
wpid=$(start_wine_console piped "$work/pd")
check "host answers /v1/info" wait_http "http://127.0.0.1:$port/v1/info" 60
for _ in $(seq 100); do grep -q "Ctrl+C" "$work/piped.out" 2>/dev/null && break; sleep 0.1; done
stop_wine_console "$wpid"
check "piped output is the UTF-8 line" grep -qxF "$line" <(tr -d '\r' <"$work/piped.out")
check "piped log is UTF-8" grep -q "共享端已在端口 $port 监听" "$work/piped.err"

finish
