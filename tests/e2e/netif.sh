#!/usr/bin/env bash
# The addresses this PC publishes, read from real interfaces on both builds.
# A network namespace made here holds the links that tests/netif_ns_test.cc
# lists; that test runs inside it, and so does ombrihost -console, whose
# /v1/info ("addrs") and /api/state ("ztAddrs", "lanAddrs") are asked from
# inside the namespace.
#
# Wine lists adapters in a service process of its session (winedevice.exe,
# started with the session), so a Windows program sees the namespace of the
# session, not its own: the shared session, started outside, would show the
# host's links. The Windows build therefore gets a session of its own on a
# fresh prefix, with its wineserver started inside the namespace.
#
# Making a namespace needs root (as CI runs the tests); without it the
# script fails rather than skipping.
source "$(dirname "$0")/lib.sh"

ns=ombri-netif-$$
if ! ip netns add "$ns"; then
  bad "cannot make network namespace $ns (run the tests as root)"
  finish
  exit 1
fi
nswine=$work/wine-ns
cleanup() {
  if [ -d "$nswine" ]; then
    WINEPREFIX=$nswine wineserver -k 2>/dev/null
    WINEPREFIX=$nswine wineserver -w 2>/dev/null
    rm -rf "$nswine"  # some 700 MB
  fi
  ip netns del "$ns" 2>/dev/null
}
trap cleanup EXIT

in_ns() { ip netns exec "$ns" "$@"; }
n() { ip -n "$ns" "$@"; }
# A link that is up on its own: a dummy, or, where the kernel has no dummy
# driver, one end of a veth pair whose other end ("p-NAME", no address) is
# up too.
mk() {
  if ! n link add "$1" type dummy 2>/dev/null; then
    n link add "$1" type veth peer name "p-$1" && n link set "p-$1" up
  fi
}
links() {
  n link set lo up &&
    mk ZeroTier-One && n addr add 10.147.17.5/24 dev ZeroTier-One && n link set ZeroTier-One up &&
    mk ztk4jq2xyz && n addr add 10.147.20.3/32 dev ztk4jq2xyz && n link set ztk4jq2xyz up &&
    mk eth1 && n addr add 192.168.1.20/24 dev eth1 && n addr add 169.254.10.20/16 dev eth1 &&
    n addr add fd00::20/64 dev eth1 nodad && n link set eth1 up &&
    n link add docker0 type bridge && n addr add 172.17.0.1/16 dev docker0 &&
    n link set docker0 up &&
    n link add vethd0 type veth peer name vethd1 && n link set vethd0 master docker0 &&
    n link set vethd0 up && n link set vethd1 up &&
    mk eth2 && n addr add 192.168.50.2/24 dev eth2 &&
    mk eth3 && n addr add 58.1.2.3/24 dev eth3 && n link set eth3 up &&
    mk eth4 && n addr add 10.147.17.5/16 dev eth4 && n link set eth4 up
}
if ! links; then
  bad "cannot make the test links in $ns"
  finish
  exit 1
fi
# The bridge has its carrier once its port is up.
for _ in $(seq 50); do n link show docker0 | grep -q LOWER_UP && break; sleep 0.1; done

ns_curl() { in_ns curl -s --max-time 5 "$@"; }
ns_wait_http() {
  local i
  for i in $(seq $(($2 * 10))); do ns_curl -o /dev/null "$1" && return 0; sleep 0.1; done
  return 1
}
# json_key KEY: the value of a top-level key of the JSON on stdin, compact.
json_key() {
  python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)[sys.argv[1]],separators=(",",":")))' "$1"
}
# ns_test PROGRAM...: runs the namespace test; true when it ran and passed.
ns_test() {
  OMBRI_NETNS_TEST=1 in_ns "$@" --gtest_filter='InterfacesInNamespace.*' >"$work/nstest.out" 2>&1
  local rc=$?
  grep -q '\[       OK \] InterfacesInNamespace.AddressesByKind' "$work/nstest.out" &&
    grep -q '\[       OK \] InterfacesInNamespace.ZeroTierReadyHint' "$work/nstest.out" && [ $rc = 0 ] ||
    { cat "$work/nstest.out"; return 1; }
}
# check_console NAME ZT LAN: /v1/info and /api/state of a console inside the
# namespace (share port 9640, settings port 9641: the namespace has its own
# ports).
check_console() {
  local name=$1 zt=$2 lan=$3 info state
  check "$name: host answers inside the namespace" ns_wait_http http://127.0.0.1:9640/v1/info 60
  info=$(ns_curl http://127.0.0.1:9640/v1/info)
  check "$name: /v1/info publishes ZeroTier then LAN addresses" \
    test "$(json_key addrs <<<"$info")" = '["10.147.17.5","10.147.20.3","192.168.1.20"]'
  check "$name: settings server answers inside the namespace" \
    ns_wait_http http://127.0.0.1:9641/api/state 60
  state=$(ns_curl http://127.0.0.1:9641/api/state)
  check "$name: /api/state ztAddrs" test "$(json_key ztAddrs <<<"$state")" = "$zt"
  check "$name: /api/state lanAddrs" test "$(json_key lanAddrs <<<"$state")" = "$lan"
}

queue=${OMBRI_QUEUE_A:-OmbriA}

echo "-- Linux build"
check "adapter lists from the links" ns_test "$root/build/linux/ombri_tests"
share_config "$work/pd/OmbriRemotePrint" 9640 "$queue"
# Started without a shell function between, so that $! is the program.
ip netns exec "$ns" env ProgramData="$work/pd" "$root/build/linux/ombrihost" -console \
  >"$work/linux.out" 2>"$work/linux.err" &
pid=$!
check_console Linux '["10.147.17.5","10.147.20.3"]' '["192.168.1.20"]'
stop_console "$pid"
check "Linux console stopped" bash -c "! kill -0 $pid 2>/dev/null"

if [ -n "${WINEPREFIX:-}" ] && command -v wine >/dev/null; then
  echo "-- Windows build in a Wine session inside the namespace"
  mkdir -p "$nswine"
  export WINEPREFIX=$nswine WINEDEBUG=-all
  # As in tests/env/up.sh: the first session of a new prefix is restarted
  # once before use.
  in_ns wineserver -p >>"$work/wine-ns.log" 2>&1
  WINEDLLOVERRIDES="mscoree=;mshtml=" in_ns wineboot -i >>"$work/wine-ns.log" 2>&1
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  in_ns wineserver -p >>"$work/wine-ns.log" 2>&1
  in_ns wineboot >>"$work/wine-ns.log" 2>&1
  check "Windows adapter lists from the links" ns_test wine "$root/build/windows/ombri_tests.exe"
  share_config "$work/wpd/OmbriRemotePrint" 9640 "$queue"
  exe=$(winpath "$root/build/windows/ombrihost.exe")
  ip netns exec "$ns" wine cmd /c "set ProgramData=$(winpath "$work/wpd")&& $exe -console" \
    >"$work/windows.out" 2>"$work/windows.err" &
  wpid=$!
  check_console Windows '["10.147.17.5"]' '["10.147.20.3","192.168.1.20"]'
  wine taskkill /f /im ombrihost.exe >/dev/null 2>&1
  kill "$wpid" 2>/dev/null
  wait "$wpid" 2>/dev/null
fi

finish
