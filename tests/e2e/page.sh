#!/usr/bin/env bash
# The settings page in a real browser: tests/browser/page.test.js drives
# Debian's chromium (headless, through playwright-core) against the real
# settings server, on the test CUPS.
#
# The suite runs inside a network namespace made here: its own loopback
# (so ombrihost -console can take port 9641 whatever else runs on this
# machine), a LAN adapter and a ZeroTier adapter whose address the suite
# adds when it shows a joined PC. Without root it runs outside, and the
# parts that need the namespace say they were skipped.
#
# The suite adds a CUPS queue whose name holds "<" and "&" for the time of
# one group, so that a printer name with markup characters comes from the
# real spooler; it is removed here too if the suite breaks off.
source "$(dirname "$0")/lib.sh"

if [ ! -x /usr/bin/chromium ]; then
  bad "chromium is not installed (scripts/deps.sh installs it)"
  finish; exit 1
fi
if [ -z "${OMBRI_CUPS:-}" ]; then
  bad "the test CUPS is not up (run through scripts/test.sh or source tests/env/up.sh)"
  finish; exit 1
fi
for b in ombri_uiserver ombrihost netsh ombri_ztcli; do
  if [ ! -x "$root/build/linux/$b" ]; then
    bad "build/linux/$b is missing (scripts/build.sh builds it)"
    finish; exit 1
  fi
done

echo "-- npm ci (playwright-core, acorn)"
if ! (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error >"$work/npm.log" 2>&1); then
  cat "$work/npm.log"
  bad "npm ci in tests/browser"
  finish; exit 1
fi

odd='Page<b>&amp;Q'
ns=ombri-page-$$
in_ns=()
cleanup() {
  lpadmin -x "$odd" 2>/dev/null
  [ ${#in_ns[@]} -gt 0 ] && ip netns del "$ns" 2>/dev/null
}
trap cleanup EXIT

zt_iface=
if ip netns add "$ns" 2>"$work/netns.err"; then
  in_ns=(ip netns exec "$ns")
  n() { ip -n "$ns" "$@"; }
  # A dummy link where the kernel has one, else one end of a veth pair.
  mk() {
    n link add "$1" type dummy 2>/dev/null ||
      { n link add "$1" type veth peer name "p-$1" && n link set "p-$1" up; }
  }
  if n link set lo up && mk eth1 && n addr add 192.168.1.20/24 dev eth1 && n link set eth1 up &&
     mk ztpage0 && n link set ztpage0 up; then
    zt_iface=ztpage0
  else
    bad "cannot make the links of namespace $ns"
  fi
elif [ "$(id -u)" = 0 ]; then
  bad "root cannot make a network namespace: $(cat "$work/netns.err")"
else
  echo "  no network namespace without root: the suite runs on this machine's loopback"
fi

shots=$root/build/page-screenshots
mkdir -p "$shots"
echo "-- page suite (chromium $(/usr/bin/chromium --version 2>/dev/null | awk '{print $2}'))"
"${in_ns[@]}" env OMBRI_PAGE_WORK="$work" OMBRI_PAGE_SHOTS="$shots" OMBRI_ODD_QUEUE="$odd" \
  OMBRI_PAGE_ZT_IFACE="$zt_iface" \
  node --test --test-reporter=spec "$root/tests/browser/page.test.js"
check "the page in chromium (screenshots in $shots)" test $? = 0

finish
