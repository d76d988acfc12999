# Helpers for the end-to-end scripts. Each script sources this file.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${OMBRI_TEST_ROOT:-/tmp}/e2e.XXXXXX")
passed=0
failed=0

ok()   { echo "  ok: $*"; passed=$((passed + 1)); }
bad()  { echo "  FAILED: $*"; failed=$((failed + 1)); }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }
finish() {
  echo "$(basename "$0"): $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# port_free PORT: nothing listens on 127.0.0.1:PORT (a bind would work).
port_free() {
  python3 -c 'import socket,sys; socket.socket().bind(("127.0.0.1",int(sys.argv[1])))' "$1" 2>/dev/null
}
# wait_port_free PORT [seconds]: until the port is free (another test on
# this machine may hold the settings port for a while).
wait_port_free() {
  local port=$1 limit=${2:-180} i=0
  while [ $i -lt $((limit * 10)) ]; do
    port_free "$port" && return 0
    sleep 0.1; i=$((i + 1))
  done
  echo "  port $port was still taken after $limit s (another ombrihost or test holds it)" >&2
  return 1
}

# wait_http URL [seconds]: until the URL answers anything.
wait_http() {
  local url=$1 limit=${2:-30} i=0
  while [ $i -lt $((limit * 10)) ]; do
    curl -s -o /dev/null --max-time 2 "$url" && return 0
    sleep 0.1; i=$((i + 1))
  done
  return 1
}

# A config.json that shares the given printers on the given port.
share_config() {
  local dir=$1 port=$2; shift 2
  local list="" p
  for p in "$@"; do list="$list${list:+,}\"$p\""; done
  mkdir -p "$dir"
  printf '{"share":{"enabled":true,"port":%s,"key":"","printers":[%s]}}' "$port" "$list" > "$dir/config.json"
}

winpath() { echo "Z:${1//\//\\}"; }

# jobs_in DIR: how many complete job files a fake printer has written.
jobs_in() { ls "$1"/job-*.bin 2>/dev/null | wc -l; }
# wait_jobs DIR N [seconds]: until DIR holds at least N job files.
wait_jobs() {
  local dir=$1 n=$2 limit=${3:-60} i=0
  while [ $i -lt $((limit * 10)) ]; do
    [ "$(jobs_in "$dir")" -ge "$n" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  return 1
}
newest_job() { ls "$1"/job-*.bin | sort | tail -1; }
# wait_for COMMAND [seconds]: until COMMAND succeeds.
wait_for() {
  local limit=${2:-30} i=0
  while [ $i -lt $((limit * 10)) ]; do
    "$1" && return 0
    sleep 0.1; i=$((i + 1))
  done
  return 1
}
# wait_cmd SECONDS COMMAND [ARG...]: until COMMAND succeeds.
wait_cmd() {
  local limit=$1 i=0; shift
  while [ $i -lt $((limit * 10)) ]; do
    "$@" && return 0
    sleep 0.1; i=$((i + 1))
  done
  return 1
}
# wait_log FILE TEXT [seconds]: until a line of FILE holds TEXT.
wait_log() {
  local file=$1 text=$2 limit=${3:-30} i=0
  while [ $i -lt $((limit * 10)) ]; do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1; i=$((i + 1))
  done
  return 1
}

# start_console NAME PROGRAMDATA: ombrihost -console on Linux in the background.
start_console() {
  ProgramData="$2" "$root/build/linux/ombrihost" -console >"$work/$1.out" 2>"$work/$1.err" &
  echo $!
}
# start_wine_console NAME PROGRAMDATA: the Windows build under Wine.
start_wine_console() {
  local exe; exe=$(winpath "$root/build/windows/ombrihost.exe")
  wine cmd /c "set ProgramData=$(winpath "$2")&& $exe -console" >"$work/$1.out" 2>"$work/$1.err" &
  echo $!
}
stop_wine_console() {
  wine taskkill /f /im ombrihost.exe >/dev/null 2>&1
  kill "$1" 2>/dev/null; wait "$1" 2>/dev/null
}

# stop_console PID...: a termination request, then wait until they are gone.
stop_console() {
  local p
  kill -TERM "$@" 2>/dev/null
  for p in "$@"; do
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
}
