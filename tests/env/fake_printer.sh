#!/usr/bin/env bash
# Takes a fake printer of the test environment down or brings it back on its
# port, for tests of jobs that wait for an unreachable printer:
#   bash tests/env/fake_printer.sh stop a|b
#   bash tests/env/fake_printer.sh start a|b
# Needs OMBRI_TEST_ROOT (set by tests/env/up.sh).
set -euo pipefail
root=${OMBRI_TEST_ROOT:?}
here=$(cd "$(dirname "$0")" && pwd)
what=${1:?stop or start}
p=${2:?a or b}
case "$p" in a | b) ;; *) echo "printer a or b, not $p" >&2; exit 2 ;; esac
pidfile=$root/printer-$p.pid

case "$what" in
  stop)
    [ -s "$pidfile" ] || exit 0
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    rm -f "$pidfile"
    ;;
  start)
    if [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then exit 0; fi
    port=$(cat "$root/printer-$p.port")
    rm -f "$root/printer-$p.port"
    python3 "$here/fake_printer.py" --dir "$root/printer-$p" --port "$port" \
      --port-file "$root/printer-$p.port" >>"$root/printer-$p.log" 2>&1 &
    echo $! >"$pidfile"
    for ((i = 0; i < 100; i++)); do
      [ -s "$root/printer-$p.port" ] && exit 0
      sleep 0.1
    done
    echo "假打印机 $p 没有在端口 $port 上启动" >&2
    exit 1
    ;;
  *)
    echo "stop or start, not $what" >&2
    exit 2
    ;;
esac
