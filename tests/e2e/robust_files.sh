#!/usr/bin/env bash
# The data files under attack, against the real program (Linux, and the
# Windows build under Wine): a config.json nested 60,000 levels deep, and a
# jobs.log that briefly cannot be read while jobs arrive. After each fault
# the attack is repeated, and the host must still answer /v1/info and lose
# nothing.
source "$(dirname "$0")/lib.sh"

queue=${OMBRI_QUEUE_A:-OmbriA}

# info_ok PORT: /v1/info answers 200 and still lists the shared queue.
info_ok() {
  local body
  body=$(curl -s --max-time 5 -w '\n%{http_code}' "http://127.0.0.1:$1/v1/info") || return 1
  [ "$(tail -1 <<<"$body")" = 200 ] && grep -q "\"name\":\"$queue\"" <<<"$body"
}

# log_count FILE TEXT: how many lines of the log hold TEXT.
log_count() { grep -c -F "$2" "$1" 2>/dev/null || true; }

# wait_log_count FILE TEXT N [seconds]: until at least N lines hold TEXT.
wait_log_count() {
  local i=0 limit=${4:-30}
  while [ $i -lt $((limit * 10)) ]; do
    [ "$(log_count "$1" "$2")" -ge "$3" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  return 1
}

# deep_json FILE OPEN CLOSE: a JSON value nested 60,000 levels deep.
deep_json() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, open_, close = sys.argv[1:]
with open(path, "w") as f:
    f.write('{"share":{"enabled":true,"printers":' + open_ * 60000 + "1" + close * 60000 + "}}")
PY
}

# send_job PORT DOC: a raw job; prints the HTTP status.
send_job() {
  printf 'robust %s\n' "$2" | gzip -c >"$work/job.gz"
  curl -s -o "$work/answer.json" -w '%{http_code}' --max-time 60 \
    -H 'Content-Type: application/octet-stream' --data-binary @"$work/job.gz" \
    "http://127.0.0.1:$1/v1/print?printer=$queue&doc=$2&from=robust"
}

# docs FILE: the documents of a job log, oldest first, one line.
docs() {
  python3 -c 'import json,sys; print(" ".join(json.loads(l)["doc"] for l in open(sys.argv[1]) if l.strip()))' "$1"
}

# run_checks NAME START_FUNCTION
run_checks() {
  local name=$1 start=$2 pd="$work/$1-pd" port port2 pid data
  data=$pd/OmbriRemotePrint
  port=$(free_port)
  share_config "$data" "$port" "$queue"
  pid=$($start "$name" "$pd")
  if ! wait_http "http://127.0.0.1:$port/v1/info" 60; then
    bad "$name: host did not start"; cat "$work/$name.err"; return
  fi

  echo "-- $name: config.json nested 60,000 levels deep"
  local err=$work/$name.err fails
  deep_json "$data/config.json" '[' ']'
  check "$name: logs 读设置失败" wait_log_count "$err" "读设置失败: " 1
  check "$name: host still answers with the previous settings" info_ok "$port"
  fails=$(log_count "$err" "读设置失败: ")
  deep_json "$data/config.json" '{"a":' '}'   # the attack again, with objects
  check "$name: the repeated attack is refused too" wait_log_count "$err" "读设置失败: " $((fails + 1))
  check "$name: host still answers after the repeat" info_ok "$port"
  port2=$(free_port)
  share_config "$data" "$port2" "$queue"
  check "$name: a good file is applied again (new port)" wait_http "http://127.0.0.1:$port2/v1/info" 30
  check "$name: the good file is logged as applied" wait_log_count "$err" "共享端已在端口 $port2 监听" 1

  echo "-- $name: jobs.log that cannot be read while jobs arrive"
  port=$port2
  check "$name: first job printed" test "$(send_job "$port" one)" = 200
  check "$name: first job recorded" test "$(docs "$data/jobs.log")" = one
  mv "$data/jobs.log" "$data/jobs.log.keep" && mkdir "$data/jobs.log"
  check "$name: job while jobs.log is a folder is printed" test "$(send_job "$port" two)" = 200
  check "$name: host answers" info_ok "$port"
  check "$name: the repeat is printed too" test "$(send_job "$port" three)" = 200
  check "$name: host still answers" info_ok "$port"
  rmdir "$data/jobs.log" && mv "$data/jobs.log.keep" "$data/jobs.log"
  check "$name: job after the file is back is printed" test "$(send_job "$port" four)" = 200
  local got; got=$(docs "$data/jobs.log")
  check "$name: every record is there, in order (got: $got)" test "$got" = "one two three four"
  check "$name: no .tmp left" test ! -e "$data/jobs.log.tmp"

  if [ "$start" = start_console ]; then
    check "$name: process still runs" kill -0 "$pid"
    stop_console "$pid"
  else
    stop_wine_console "$pid"
  fi
}

run_checks linux start_console
if [ -n "${WINEPREFIX:-}" ] && command -v wine >/dev/null; then
  run_checks wine start_wine_console
else
  echo "  skipped: no Wine prefix (source tests/env/up.sh)"
fi

finish
