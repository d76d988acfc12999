#!/usr/bin/env bash
# The share host under attack: the Linux program (under a 1,024-descriptor
# limit) and the Windows build under Wine. Each attack is made again after
# its fault, and the host must still answer /v1/info:
#   header fields, names, keys and cookies of 64 KB; a 64 KB chunked trailer;
#   2,000 idle connections; 300 unfinished heads of 1 MB (RSS printed);
#   two gzip bombs at once against the spool budget; 50 off/on cycles of
#   sharing with the descriptor count flat; a body that stops halfway, with
#   the real 120 s limit (the C++ tests shorten it).
source "$(dirname "$0")/lib.sh"
if [ -z "${OMBRI_CUPS:-}" ]; then
  echo "skipped: no CUPS test environment (tests/env/up.sh)"; finish; exit
fi
qa=$OMBRI_QUEUE_A
attack() { python3 "$root/tests/robust/attack.py" "$@"; }
wine_ok() { [ -n "${WINEPREFIX:-}" ] && command -v wine >/dev/null; }
fds() { ls "/proc/$1/fd" | wc -l; }

# The Linux processes of the Windows program in our prefix.
wine_host_pid() {
  local p exe first; exe=$(winpath "$root/build/windows/ombrihost.exe")
  for p in /proc/[0-9]*; do
    first=$(tr '\0' '\n' 2>/dev/null <"$p/cmdline" | head -1)
    if [[ "$first" == "$exe"* ]] &&
      tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "${p#/proc/}"
    fi
  done
}

# cycles PD PORT PID N: turns sharing off and on N times through config.json;
# prints the descriptor counts before and after and any failure.
cycles() {
  local pd=$1 port=$2 pid=$3 n=$4 i before
  toggle() {  # toggle on|off: write the file, wait until the host follows
    if [ "$1" = on ]; then share_config "$pd/OmbriRemotePrint" "$port" "$qa"
    else printf '{"share":{"enabled":false,"port":%s,"key":"","printers":["%s"]}}' "$port" "$qa" \
      >"$pd/OmbriRemotePrint/config.json"; fi
    local j
    for j in $(seq 150); do
      if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/v1/info"; then
        [ "$1" = on ] && return 0
      else
        [ "$1" = off ] && return 0
      fi
      sleep 0.1
    done
    echo "FAILED: sharing did not turn $1"
    return 1
  }
  toggle off && toggle on || return
  before=$(fds "$pid")
  for i in $(seq "$n"); do toggle off && toggle on || return; done
  # The last check's own connection may still be closing: give it a moment.
  for i in $(seq 100); do [ "$(fds "$pid")" -le $((before + 2)) ] && break; sleep 0.1; done
  echo "FDS $before $(fds "$pid")"
}
# cycles_check LABEL FILE: the result of cycles.
cycles_check() {
  local label=$1 out=$2 b a
  if grep -q FAILED "$out"; then bad "$label: $(grep FAILED "$out" | head -1)"; return; fi
  read -r _ b a < <(grep '^FDS' "$out")
  echo "    $label: descriptors $b before, $a after 50 off/on cycles"
  check "$label: descriptor count flat across 50 off/on cycles" test "${a:-999}" -le "$((b + 2))"
}
# stall_check LABEL RESULT-FILE PD PORT: the body that stopped halfway.
stall_check() {
  local label=$1 out=$2 pd=$3 port=$4
  cat "$out"
  check "$label: a body that stops halfway is cut off after 120 s" grep -qE "the host (closed|ended)" "$out"
  check "$label: the job is recorded as a transfer error" \
    grep -q '"doc":"stalled".*"error":"打印数据传输中断: 超过 120 秒没有收到数据"' "$pd/OmbriRemotePrint/jobs.log"
  check "$label: its file is gone" test -z "$(ls -A "$pd/OmbriRemotePrint/spool")"
  check "$label: host answers /v1/info" attack info "$port"
}
# heads_check LABEL PORT PID: 300 unfinished 1 MB heads.
heads_check() {
  local out rss
  out=$(attack heads "$2" 300 1000000 "$3"); local rc=$?
  grep -v '^RSS_KIB=' <<<"$out"
  rss=$(sed -n 's/^RSS_KIB=//p' <<<"$out")
  check "$1: host answers after 300 unfinished 1 MB heads" test "$rc" = 0
  # Unbounded, these heads took the RSS past 360 MB.
  check "$1: RSS stays under 200 MB while they are held" test "${rss:-999999}" -lt 204800
}

echo "-- starting the hosts"
# Host 1 takes the attacks, host 2 a body that stops halfway (the limit is
# 120 s, so it runs while everything else does), host 3 the off/on cycles.
lport=$(free_port); lport2=$(free_port); lport3=$(free_port)
share_config "$work/lpd/OmbriRemotePrint" "$lport" "$qa"
share_config "$work/lpd2/OmbriRemotePrint" "$lport2" "$qa"
share_config "$work/lpd3/OmbriRemotePrint" "$lport3" "$qa"
ProgramData="$work/lpd" prlimit --nofile=1024:1024 -- "$root/build/linux/ombrihost" -console \
  >"$work/lin.out" 2>"$work/lin.err" &
lpid=$!
lpid2=$(start_console lin-stall "$work/lpd2")
lpid3=$(start_console lin-cycles "$work/lpd3")
check "Linux hosts answer" wait_http "http://127.0.0.1:$lport/v1/info"
wait_http "http://127.0.0.1:$lport2/v1/info" && wait_http "http://127.0.0.1:$lport3/v1/info"
if wine_ok; then
  wport=$(free_port); wport2=$(free_port); wport3=$(free_port)
  share_config "$work/wpd/OmbriRemotePrint" "$wport" "$qa"
  share_config "$work/wpd2/OmbriRemotePrint" "$wport2" "$qa"
  share_config "$work/wpd3/OmbriRemotePrint" "$wport3" "$qa"
  wcon=$(start_wine_console wine "$work/wpd")
  check "Windows host answers" wait_http "http://127.0.0.1:$wport/v1/info" 60
  wpid=$(wine_host_pid | head -1)
  wcon3=$(start_wine_console wine-cycles "$work/wpd3")
  check "Windows host for the cycles answers" wait_http "http://127.0.0.1:$wport3/v1/info" 60
  wpid3=$(wine_host_pid | grep -vx "$wpid" | head -1)
  wcon2=$(start_wine_console wine-stall "$work/wpd2")
  check "Windows host for the stalled body answers" wait_http "http://127.0.0.1:$wport2/v1/info" 60
fi

attack stall "$lport2" "$qa" 200 >"$work/stall-lin.txt" 2>&1 &
stall_lin=$!
cycles "$work/lpd3" "$lport3" "$lpid3" 50 >"$work/cycles-lin.txt" 2>&1 &
cycles_lin=$!
if wine_ok; then
  attack stall "$wport2" "$qa" 200 >"$work/stall-win.txt" 2>&1 &
  stall_win=$!
  cycles "$work/wpd3" "$wport3" "$wpid3" 50 >"$work/cycles-win.txt" 2>&1 &
  cycles_win=$!
fi

echo "-- Linux: header fields, names, keys, cookies and a trailer of 64 KB"
check "Linux: 431 for each, twice, and the host answers after each" attack fields "$lport"
check "Linux: 400 PrintResult for the trailer, twice, recorded" attack trailer "$lport" "$qa"
check "Linux: trailer records written" \
  test "$(grep -c '"error":"打印数据传输中断: 请求尾部字段过长"' "$work/lpd/OmbriRemotePrint/jobs.log")" = 2

# The same field from a public address (inside a network namespace made
# here): the head is refused before the peer filter runs.
ns=ombri-robust-$$
if ip netns add "$ns" 2>/dev/null; then
  ip link add "vrb-$$" type veth peer name "vrp-$$" netns "$ns" &&
    ip addr add 198.51.100.1/24 dev "vrb-$$" && ip link set "vrb-$$" up &&
    ip -n "$ns" addr add 198.51.100.2/24 dev "vrp-$$" && ip -n "$ns" link set "vrp-$$" up &&
    ip -n "$ns" link set lo up
  check "Linux: a refused public peer gets 431 too" \
    ip netns exec "$ns" python3 "$root/tests/robust/attack.py" fields "$lport" 198.51.100.1
  check "Linux: host answers after the public peer" attack info "$lport"
  ip link del "vrb-$$" 2>/dev/null
  ip netns del "$ns"
else
  echo "  skipped: network namespaces cannot be made here (public peer not shown)"
fi

echo "-- Linux: 2,000 idle connections under a 1,024-descriptor limit"
check "Linux: host runs with a 1,024-descriptor limit" grep -q 'Max open files *1024 *1024' "/proc/$lpid/limits"
check "Linux: host answers after 2,000 idle connections" attack idle "$lport" 2000
check "Linux: host answers after 2,000 idle connections again" attack idle "$lport" 2000
# With fewer descriptors than the connection cap, accepting fails with
# "too many open files": the host pauses and retries instead of ending.
prlimit --pid "$lpid" --nofile=200:1024
check "Linux: host answers after 2,000 idle connections with 200 descriptors" attack idle "$lport" 2000
prlimit --pid "$lpid" --nofile=1024:1024
check "Linux: running out of descriptors was logged and survived" \
  grep -q "接受连接失败: 打开的文件或连接太多，稍后重试" "$work/lin.err"
check "Linux: host still runs" kill -0 "$lpid"

echo "-- Linux: 300 unfinished heads of 1 MB"
heads_check Linux "$lport" "$lpid"

echo "-- Linux: two gzip bombs at once"
check "Linux: bombs refused (413/507), spool within 6 GiB, emptied, host answers" \
  attack bombs "$lport" "$qa" "$work/lpd/OmbriRemotePrint/spool" "$work/bomb.gz"

if wine_ok; then
  echo "-- Windows under Wine: header fields, names, keys, cookies and a trailer of 64 KB"
  check "Windows: 431 for each, twice, and the host answers after each" attack fields "$wport"
  check "Windows: 400 PrintResult for the trailer, twice" attack trailer "$wport" "$qa"

  # Windows has no per-process descriptor limit like RLIMIT_NOFILE (and
  # Wine keeps its handles in wineserver), so no limit is set here; the
  # connection cap still answers the surplus with 503.
  echo "-- Windows under Wine: 2,000 idle connections"
  check "Windows: host answers after 2,000 idle connections" attack idle "$wport" 2000
  check "Windows: host answers after 2,000 idle connections again" attack idle "$wport" 2000

  echo "-- Windows under Wine: 300 unfinished heads of 1 MB"
  heads_check Windows "$wport" "$wpid"

  echo "-- Windows under Wine: two gzip bombs at once"
  check "Windows: bombs refused (413/507), spool within 6 GiB, emptied, host answers" \
    attack bombs "$wport" "$qa" "$work/wpd/OmbriRemotePrint/spool" "$work/bomb.gz"
fi

echo "-- 50 off/on cycles of sharing"
wait "$cycles_lin"
cycles_check Linux "$work/cycles-lin.txt"
if wine_ok; then
  wait "$cycles_win"
  cycles_check Windows "$work/cycles-win.txt"
fi

echo "-- bodies that stopped halfway (120 s)"
wait "$stall_lin"
stall_check Linux "$work/stall-lin.txt" "$work/lpd2" "$lport2"
if wine_ok; then
  wait "$stall_win"
  stall_check Windows "$work/stall-win.txt" "$work/wpd2" "$wport2"
fi

check "Linux host still runs" kill -0 "$lpid"
stop_console "$lpid" "$lpid2" "$lpid3"
if wine_ok; then
  stop_wine_console "$wcon"
  kill "$wcon2" "$wcon3" 2>/dev/null; wait "$wcon2" "$wcon3" 2>/dev/null
fi
rm -f "$work/bomb.gz"
finish
