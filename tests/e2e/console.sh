#!/usr/bin/env bash
# ombrihost -console on Linux and, under Wine, the Windows build: loads
# config.json, serves /v1/info to curl, refuses a public peer, takes a share
# change through the settings server on 127.0.0.1:9641 and applies it to the
# running share host, stops on a termination request.
source "$(dirname "$0")/lib.sh"

queue_a=${OMBRI_QUEUE_A:-OmbriA}
queue_b=${OMBRI_QUEUE_B:-OmbriB}

# info_lists URL NAME: /v1/info at URL lists the printer NAME.
info_lists() {
  curl -s --max-time 5 "$1" | python3 -c \
    'import json,sys; p=json.load(sys.stdin).get("printers") or []; sys.exit(0 if any(x["name"]==sys.argv[1] for x in p) else 1)' "$2"
}
# wait_info_lists URL NAME SECONDS
wait_info_lists() {
  local i
  for i in $(seq $(($3 * 10))); do info_lists "$1" "$2" && return 0; sleep 0.1; done
  return 1
}
# share_through_ui NAME DATADIR HOSTPORT: the settings server of the console
# whose data folder is DATADIR (as that program writes it) shares queue B
# too, and the running share host on HOSTPORT lists it after its next look
# at config.json (every 2 s; the wait allows for a loaded machine).
share_through_ui() {
  local name=$1 datadir=$2 hostport=$3 state answer
  local ui=http://127.0.0.1:9641
  check "$name: settings server answers on 9641" wait_http "$ui/api/state" 60
  state=$(curl -s --max-time 5 "$ui/api/state")
  check "$name: the settings server is this console's" \
    python3 -c 'import json,sys; sys.exit(0 if json.loads(sys.argv[1])["dataDir"]==sys.argv[2] else 1)' \
    "$state" "$datadir"
  answer=$(curl -s --max-time 10 -w ' %{http_code}' --data '{"enabled":false}' "$ui/api/share")
  check "$name: a POST without the page's header gets 403" test "$answer" = "forbidden
 403"
  check "$name: queue B not shared yet" bash -c "! info_lists http://127.0.0.1:$hostport/v1/info $queue_b"
  answer=$(curl -s --max-time 30 -H 'X-OmbriPrint-UI: 1' \
    --data "{\"enabled\":true,\"printers\":[\"$queue_a\",\"$queue_b\"],\"key\":\"\"}" "$ui/api/share")
  check "$name: share change saved" test "$answer" = '{"error":""}'
  check "$name: the running host lists the newly shared printer" \
    wait_info_lists "http://127.0.0.1:$hostport/v1/info" "$queue_b" 15
}
export -f info_lists
export queue_b

echo "-- Linux console mode"
port=$(free_port)
share_config "$work/pd/OmbriRemotePrint" "$port" "$queue_a"
check "settings port 9641 free" wait_port_free 9641 180
ProgramData="$work/pd" "$root/build/linux/ombrihost" -console >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
check "host answers /v1/info" wait_http "http://127.0.0.1:$port/v1/info"
info=$(curl -s "http://127.0.0.1:$port/v1/info")
name_is() {  # name_is JSON NAME: the answer's "name" is NAME
  python3 -c 'import json,sys; sys.exit(0 if json.loads(sys.argv[1])["name"]==sys.argv[2] else 1)' "$1" "$2"
}
check "info names the machine" name_is "$info" "$(hostname)"
check "info has the version" grep -q "\"version\":\"CS1.0.5\"" <<<"$info"
if [ -n "${OMBRI_CUPS:-}" ]; then
  check "info lists the shared CUPS queue with a status text" \
    python3 -c 'import json,sys; p=json.loads(sys.argv[1])["printers"]; sys.exit(0 if any(x["name"]==sys.argv[2] and x["status"] for x in p) else 1)' "$info" "${OMBRI_QUEUE_A:-OmbriA}"
fi
check "console line printed" grep -q "设置网页 http://127.0.0.1:9641/ ，按 Ctrl+C 停止。" "$work/out.txt"
check "start logged" grep -q "共享端已在端口 $port 监听" "$work/err.txt"
if [ -n "${OMBRI_CUPS:-}" ]; then
  share_through_ui Linux "$work/pd/OmbriRemotePrint" "$port"
fi

# A peer on a public address (inside a network namespace made here) is refused.
# Only a user other than root may be unable to make the namespace.
ns=ombri-e2e-$$
if ip netns add "$ns" 2>"$work/netns.err"; then
  ip link add "veth-$$" type veth peer name "vpeer-$$" netns "$ns" &&
    ip addr add 198.51.100.1/24 dev "veth-$$" && ip link set "veth-$$" up &&
    ip -n "$ns" addr add 198.51.100.2/24 dev "vpeer-$$" && ip -n "$ns" link set "vpeer-$$" up &&
    ip -n "$ns" link set lo up
  answer=$(ip netns exec "$ns" curl -s -w ' %{http_code}' --max-time 5 "http://198.51.100.1:$port/v1/info")
  check "public peer gets 403 with the plain-text refusal" \
    test "$answer" = "只接受 ZeroTier 或局域网内的连接
 403"
  ip link del "veth-$$" 2>/dev/null
  ip netns del "$ns"
elif [ "$(id -u)" = 0 ]; then
  bad "root cannot make a network namespace, so the public-peer 403 is not shown: $(cat "$work/netns.err")"
else
  echo "  skipped: network namespaces cannot be made without root (public-peer 403 not shown)"
fi

kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"; rc=$?
check "exits 0 on SIGTERM" test "$rc" = 0
check "port closed after stop" bash -c "! curl -s --max-time 2 http://127.0.0.1:$port/v1/info"
check "settings server closed after stop" \
  bash -c "! curl -s --max-time 2 http://127.0.0.1:9641/api/state | grep -qF '$work/pd'"

echo "-- bad option"
"$root/build/linux/ombrihost" -nonsense >/dev/null 2>"$work/usage.txt"
check "bad option exits 2 with the option list" test $? = 2
check "usage names -console" grep -q "在控制台前台运行（排障用）" "$work/usage.txt"
"$root/build/linux/ombrihost" -h 2>/dev/null; check "-h exits 0" test $? = 0

if [ -n "${WINEPREFIX:-}" ] && command -v wine >/dev/null; then
  echo "-- Windows console mode under Wine"
  port=$(free_port)
  share_config "$work/wpd/OmbriRemotePrint" "$port" "$queue_a"
  exe=$(winpath "$root/build/windows/ombrihost.exe")
  # The firewall rule goes through the stand-in netsh, first on PATH.
  mkdir -p "$work/netsh-bin" "$work/netsh"
  cp "$root/build/windows/netsh.exe" "$work/netsh-bin/"
  check "settings port 9641 free" wait_port_free 9641 180
  wine cmd /c "set PATH=$(winpath "$work/netsh-bin");%PATH%&& set OMBRI_NETSH_DIR=$(winpath "$work/netsh")&& set ProgramData=$(winpath "$work/wpd")&& $exe -console" >"$work/wout.txt" 2>"$work/werr.txt" &
  wpid=$!
  check "Windows host answers /v1/info" wait_http "http://127.0.0.1:$port/v1/info" 60
  info=$(curl -s "http://127.0.0.1:$port/v1/info")
  check "Windows info has the version" grep -q "\"version\":\"CS1.0.5\"" <<<"$info"
  # Wine's computer name is the Unix host name.
  check "Windows info names the machine" name_is "$info" "$(hostname)"
  if [ -n "${OMBRI_CUPS:-}" ]; then
    check "Windows info lists the shared CUPS queue" \
      python3 -c 'import json,sys; p=json.loads(sys.argv[1])["printers"]; sys.exit(0 if any(x["name"]==sys.argv[2] for x in p) else 1)' "$info" "$queue_a"
    share_through_ui Windows "$(winpath "$work/wpd")\\OmbriRemotePrint" "$port"
    check "Windows: the firewall rule opens the share port to the local subnets" \
      grep -qF "[\"advfirewall\",\"firewall\",\"add\",\"rule\",\"name=Ombri远程打印\",\"dir=in\",\"action=allow\",\"protocol=TCP\",\"localport=$port\",\"profile=any\",\"remoteip=LocalSubnet\"]" "$work/netsh/rules"
  fi
  wine taskkill /f /im ombrihost.exe >/dev/null 2>&1
  kill "$wpid" 2>/dev/null; wait "$wpid" 2>/dev/null
fi

finish
