#!/usr/bin/env bash
# Every job comes out once, byte for byte, whatever breaks on the road:
# lp -> CUPS queue (lpd device) -> our forwarder -> a proxy that breaks one
# connection at a chosen moment -> our share host -> CUPS queue A -> fake
# printer A. Jobs of 1 KB, 300 KB and 5 MB go side by side, one queue each.
source "$(dirname "$0")/lib.sh"
if [ -z "${OMBRI_CUPS:-}" ]; then
  echo "skipped: no CUPS test environment (tests/env/up.sh)"; finish; exit
fi
qa=$OMBRI_QUEUE_A
pa=$OMBRI_PRINTER_DIR_A
sizes=(1K 300K 5M)
declare -A bytes=([1K]=1024 [300K]=307200 [5M]=5242880)
bytes[Direct]=307200
for s in "${sizes[@]}" Direct; do
  # Part random, part text, as printer data is.
  head -c $((bytes[$s] / 2)) /dev/urandom > "$work/$s.prn"
  seq 1 1000000 | head -c $((bytes[$s] - bytes[$s] / 2)) >> "$work/$s.prn"
done

proxies=()
cleanup() {
  [ ${#proxies[@]} -gt 0 ] && kill "${proxies[@]}" 2>/dev/null
  for s in "${sizes[@]}" Direct Foreign; do lpadmin -x "Road$s" 2>/dev/null; done
}
trap cleanup EXIT

# start_proxy NAME HOSTPORT: a fault proxy in front of the share host; its
# port in $port.
start_proxy() {
  python3 "$root/tests/tools/faultproxy.py" --to "$2" --port-file "$work/$1.port" \
    --mode-file "$work/$1.mode" --log "$work/$1.log" >"$work/$1.out" 2>&1 &
  proxies+=($!)
  for _ in $(seq 100); do [ -s "$work/$1.port" ] && break; sleep 0.1; done
  port=$(cat "$work/$1.port")
}

hport=$(free_port)
share_config "$work/host/OmbriRemotePrint" "$hport" "$qa"
hpid=$(start_console host "$work/host")
check "share host answers" wait_http "http://127.0.0.1:$hport/v1/info"

# One remote entry per size, each through its own proxy; RoadDirect goes to
# the host without a proxy. The program makes their CUPS queues itself.
# RoadForeign names a queue that someone else made: it is left alone.
lpadmin -p RoadForeign -E -v "socket://127.0.0.1:9/" -D "someone else's"
remotes=""
declare -A lport
entry() {  # entry NAME PORT: a remote entry in $ent
  lport[$1]=$(free_port)
  ent="{\"id\":\"$1\",\"hostName\":\"PC-HOST\",\"addrs\":[\"127.0.0.1\"],\"port\":$2,\"printer\":\"$qa\",\"localName\":\"Road$1\",\"localPort\":${lport[$1]}}"
}
for s in "${sizes[@]}" Direct Foreign; do
  if [ "$s" = Direct ] || [ "$s" = Foreign ]; then port=$hport; else start_proxy "$s" "$hport"; fi
  entry "$s" "$port"
  remotes="$remotes${remotes:+,}$ent"
done
mkdir -p "$work/fwd/OmbriRemotePrint"
printf '{"remotes":[%s]}' "$remotes" > "$work/fwd/OmbriRemotePrint/config.json"
fpid=$(start_console fwd "$work/fwd")
check "forwarders ready" wait_log "$work/fwd.err" "远程打印机「RoadDirect」→ PC-HOST「$qa」已就绪"
for s in "${sizes[@]}" Direct; do
  check "Road$s: queue made by the program" wait_log "$work/fwd.err" "本机打印队列「Road$s」已建立（本机端口 ${lport[$s]}）"
  check "Road$s: its device is the forwarder" \
    bash -c "lpstat -v Road$s | grep -qF 'lpd://127.0.0.1:${lport[$s]}/ombrihost?'"
done
check "a queue someone else made is left alone" \
  wait_log "$work/fwd.err" "本机已有打印队列「RoadForeign」，不是本程序建的，没有改动它"
check "... its device unchanged" bash -c "lpstat -v RoadForeign | grep -qF 'socket://127.0.0.1:9/'"

queues_empty() {
  local s
  for s in "${sizes[@]}" Direct; do [ -z "$(lpstat -o "Road$s" 2>/dev/null)" ] || return 1; done
}
# printed_once BEFORE FILE...: once the queues are empty, the printer holds
# exactly one new job per file, each equal to one of the files.
printed_once() {
  local before=$1; shift
  local want=$#
  wait_for queues_empty 240 || { echo "  queues not empty: $(lpstat -o | grep Road)"; return 1; }
  local now; now=$(jobs_in "$pa")
  if [ "$now" != $((before + want)) ]; then echo "  $((now - before)) jobs printed, want $want"; return 1; fi
  local f j found
  for f in "$@"; do
    found=0
    for j in $(ls "$pa"/job-*.bin | sort | tail -n "$want"); do
      cmp -s "$f" "$j" && found=$((found + 1))
    done
    [ "$found" = 1 ] || { echo "  $f found $found times"; return 1; }
  done
}

for fault in before upload printed answer; do
  echo "-- the proxy breaks each connection once: $fault"
  before=$(jobs_in "$pa")
  for s in "${sizes[@]}"; do
    echo "$fault" > "$work/$s.mode"
    lp -d "Road$s" -o raw -t "road-$fault-$s" "$work/$s.prn" >/dev/null
  done
  check "$fault: every job printed exactly once, byte for byte" \
    printed_once "$before" "$work/1K.prn" "$work/300K.prn" "$work/5M.prn"
  for s in "${sizes[@]}"; do
    check "$fault: the fault hit the $s job" grep -q " $fault\$" "$work/$s.log"
  done
done
# A job sent again after its answer was lost is answered from the host's
# list of printed jobs: no second record, no second print.
check "the host printed and recorded 12 jobs" \
  test "$(grep '"dir":"in"' "$work/host/OmbriRemotePrint/jobs.log" | grep -c '"ok":true')" = 12
check "the host keeps the printed jobs' identities" test -s "$work/host/OmbriRemotePrint/printed.log"

echo "-- the share host away, then back"
stop_console "$hpid"
# Its port stays taken while it is away (bound, not listening: connections
# are refused), so that no other program on this machine answers there.
python3 -c 'import socket,sys,time
s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); open(sys.argv[2], "w").close(); time.sleep(3600)' \
  "$hport" "$work/hold.ready" &
holder=$!
proxies+=($holder)
hold_ready() { test -e "$work/hold.ready"; }
wait_for hold_ready 10
before=$(jobs_in "$pa")
mark=$(wc -l < "$work/fwd.err")
for s in "${sizes[@]}" Direct; do
  lp -d "Road$s" -o raw -t "road-away-$s" "$work/$s.prn" >/dev/null
done
# Three attempts of the 1 KB queue, and two refusals of the direct one.
third_attempt() { [ "$(grep -c 'host away' "$work/1K.log")" -ge 3 ]; }
check "the jobs are tried again while the host is away" wait_for third_attempt 240
check "nothing printed while the host is away" test "$(jobs_in "$pa")" = "$before"
check "the jobs are still queued" bash -c "lpstat -o | grep -q Road"
away_log=$(tail -n +$((mark + 1)) "$work/fwd.err")
echo "$away_log" | sed 's/^/    log: /'
for s in "${sizes[@]}"; do
  check "Road$s: the break logged once" test "$(grep -c "远程打印 Road$s: " <<<"$away_log")" = 1
done
check "RoadDirect: unreachable logged once" \
  test "$(grep -c "远程打印 RoadDirect: 连不上共享端 PC-HOST" <<<"$away_log")" = 1
# The attempts of each queue, as the proxy saw them: never closer than 10 s.
paced() {
  python3 - "$work/1K.log" <<'PY'
import sys
ts = [float(l.split()[0]) for l in open(sys.argv[1]) if "host away" in l]
gaps = [b - a for a, b in zip(ts, ts[1:])]
print("    gaps between attempts (s):", " ".join("%.1f" % g for g in gaps))
sys.exit(0 if gaps and min(gaps) >= 10 else 1)
PY
}
check "retries are paced" paced
kill "$holder"; wait "$holder" 2>/dev/null
hpid=$(start_console host2 "$work/host")
check "after the host is back every job printed exactly once" \
  printed_once "$before" "$work/1K.prn" "$work/300K.prn" "$work/5M.prn" "$work/Direct.prn"
check "the forwarder logged that the host is back" wait_log "$work/fwd.err" "远程打印 Road1K: 共享端 PC-HOST 又连上了"

echo "-- entries removed: their queues go, the foreign one stays"
entry 1K "$(cat "$work/1K.port")"
printf '{"remotes":[%s]}' "$ent" > "$work/fwd/OmbriRemotePrint/config.json"
touch -d '+2 seconds' "$work/fwd/OmbriRemotePrint/config.json"
check "Road5M removed" wait_log "$work/fwd.err" "本机打印队列「Road5M」已删除"
check "RoadDirect removed" wait_log "$work/fwd.err" "本机打印队列「RoadDirect」已删除"
check "no such queue any more" bash -c "! lpstat -v Road5M >/dev/null 2>&1"
check "the foreign queue is still there" bash -c "lpstat -v RoadForeign | grep -qF 'socket://127.0.0.1:9/'"
check "Road1K updated to its new port" wait_log "$work/fwd.err" "本机打印队列「Road1K」已更新（本机端口 ${lport[1K]}）"
stop_console "$fpid" "$hpid"
check "a stop keeps the queue (and any job in it)" bash -c "lpstat -v Road1K | grep -qF '/ombrihost?'"

finish
