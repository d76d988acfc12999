#!/usr/bin/env bash
# ombrihost -console on Linux and, under Wine, the Windows build: loads
# config.json, serves /v1/info to curl, refuses a public peer, stops on a
# termination request.
source "$(dirname "$0")/lib.sh"

echo "-- Linux console mode"
port=$(free_port)
share_config "$work/pd/OmbriRemotePrint" "$port" "${OMBRI_QUEUE_A:-OmbriA}"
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

echo "-- bad option"
"$root/build/linux/ombrihost" -nonsense >/dev/null 2>"$work/usage.txt"
check "bad option exits 2 with the option list" test $? = 2
check "usage names -console" grep -q "在控制台前台运行（排障用）" "$work/usage.txt"
"$root/build/linux/ombrihost" -h 2>/dev/null; check "-h exits 0" test $? = 0

if [ -n "${WINEPREFIX:-}" ] && command -v wine >/dev/null; then
  echo "-- Windows console mode under Wine"
  port=$(free_port)
  share_config "$work/wpd/OmbriRemotePrint" "$port" "${OMBRI_QUEUE_A:-OmbriA}"
  exe=$(winpath "$root/build/windows/ombrihost.exe")
  wine cmd /c "set ProgramData=$(winpath "$work/wpd")&& $exe -console" >"$work/wout.txt" 2>"$work/werr.txt" &
  wpid=$!
  check "Windows host answers /v1/info" wait_http "http://127.0.0.1:$port/v1/info" 60
  info=$(curl -s "http://127.0.0.1:$port/v1/info")
  check "Windows info has the version" grep -q "\"version\":\"CS1.0.5\"" <<<"$info"
  # Wine's computer name is the Unix host name.
  check "Windows info names the machine" name_is "$info" "$(hostname)"
  if [ -n "${OMBRI_CUPS:-}" ]; then
    check "Windows info lists the shared CUPS queue" \
      python3 -c 'import json,sys; p=json.loads(sys.argv[1])["printers"]; sys.exit(0 if any(x["name"]==sys.argv[2] for x in p) else 1)' "$info" "${OMBRI_QUEUE_A:-OmbriA}"
  fi
  wine taskkill /f /im ombrihost.exe >/dev/null 2>&1
  kill "$wpid" 2>/dev/null; wait "$wpid" 2>/dev/null
fi

finish
