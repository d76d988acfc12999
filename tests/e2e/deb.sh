#!/usr/bin/env bash
# The Debian package (dist/ombrihost_<version>_amd64.deb, made by
# scripts/package.sh): its fields and files, lintian, and dpkg installing,
# removing and purging it in a throwaway root, once on a machine without
# systemd and once with a stand-in systemctl (tests/helpers/systemctl.cc)
# that takes the place of a running systemd. Nothing here touches this
# machine's own package database or services.
source "$(dirname "$0")/lib.sh"

debs=("$root"/dist/ombrihost_*_amd64.deb)
deb=${debs[0]}
if [ ${#debs[@]} -ne 1 ] || [ ! -f "$deb" ]; then
  bad "exactly one dist/ombrihost_*_amd64.deb expected (scripts/package.sh)"
  finish
  exit 1
fi
version=$(sed -n 's/.*kVersion\[\] = "\([^"]*\)".*/\1/p' "$root/src/printsvc/printsvc.h")
field() { dpkg-deb --field "$deb" "$1"; }

# --- fields and files -----------------------------------------------------
debver=$(field Version)
check "version $debver is a valid Debian version" dpkg --validate-version "$debver"
# CS1.0.5 is the beta of 1.0.5: its package sorts before 1.0.5 and after 1.0.4.
check "version $debver belongs to $version" \
  bash -c '[ "${1,,}" = "cs${2%~cs}" ] || [ "$1" = "$2" ]' _ "$version" "$debver"
check "beta sorts before its release" dpkg --compare-versions "$debver" lt "${debver%~cs}"
check "file name carries the version" [ "$(basename "$deb")" = "ombrihost_${debver}_amd64.deb" ]
check "architecture amd64" [ "$(field Architecture)" = amd64 ]
deps=$(field Depends)
for lib in libc6 libcups2 libcurl4 libssl3 zlib1g libstdc++6; do
  check "depends on $lib" grep -q "\\b$lib\\b" <<<"$deps"
done
dpkg-deb --contents "$deb" >"$work/contents"
for f in ./usr/sbin/ombrihost ./lib/systemd/system/OmbriRemotePrint.service ./var/lib/OmbriRemotePrint/ \
         ./usr/share/doc/ombrihost/copyright ./usr/share/doc/ombrihost/changelog.gz; do
  check "ships $f" grep -q " $f\$" "$work/contents"
done
dpkg-deb -x "$deb" "$work/x"
unit=$work/x/lib/systemd/system/OmbriRemotePrint.service
check "unit starts the packaged program" grep -qx 'ExecStart=/usr/sbin/ombrihost -service' "$unit"
check "unit wanted by multi-user.target" grep -qx 'WantedBy=multi-user.target' "$unit"
strip -o "$work/stripped" "$root/build/linux/ombrihost"
check "packaged program is this build, stripped" cmp -s "$work/stripped" "$work/x/usr/sbin/ombrihost"
lintian --fail-on error "$deb" >"$work/lintian.out" 2>&1
check "lintian reports no errors" [ $? -eq 0 ]
grep -q '^E:' "$work/lintian.out" && cat "$work/lintian.out"

# --- dpkg in a throwaway root -------------------------------------------
# Maintainer scripts run outside a chroot with DPKG_ROOT set to the root,
# so they look for systemd there; systemctl is the stand-in.
mkdir -p "$work/path" "$work/sysctl"
ln -s "$root/build/linux/systemctl" "$work/path/systemctl"
export PATH="$work/path:$PATH" OMBRI_SYSTEMCTL_DIR=$work/sysctl
check "systemctl is the stand-in" [ "$(command -v systemctl)" = "$work/path/systemctl" ]
newroot() {
  rm -rf "$1"
  mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" "$1/var/lib/dpkg/triggers"
  : >"$1/var/lib/dpkg/status"
}
# Dependencies live in the real system, not in the empty root.
dpkg_in() { local r=$1; shift; dpkg --root="$r" --force-script-chrootless --force-depends "$@" >>"$work/dpkg.out" 2>&1; }
calls() { cat "$work/sysctl/calls" 2>/dev/null; }
unit_prop() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("OmbriRemotePrint.service",{}).get(sys.argv[2],""))' \
    "$work/sysctl/units" "$1" 2>/dev/null
}

echo "-- without systemd"
r=$work/root-plain
newroot "$r"
dpkg_in "$r" -i "$deb"
check "dpkg -i succeeds" [ $? -eq 0 ]
check "program installed" [ -x "$r/usr/sbin/ombrihost" ]
check "unit installed" [ -f "$r/lib/systemd/system/OmbriRemotePrint.service" ]
check "data folder made" [ -d "$r/var/lib/OmbriRemotePrint" ]
check "systemctl never called" [ -z "$(calls)" ]
echo '{"share":{"enabled":true}}' >"$r/var/lib/OmbriRemotePrint/config.json"
dpkg_in "$r" -r ombrihost
check "dpkg -r succeeds" [ $? -eq 0 ]
check "program removed" [ ! -e "$r/usr/sbin/ombrihost" ]
check "unit removed" [ ! -e "$r/lib/systemd/system/OmbriRemotePrint.service" ]
check "config.json kept by remove" [ -f "$r/var/lib/OmbriRemotePrint/config.json" ]
dpkg_in "$r" -P ombrihost
check "dpkg -P succeeds" [ $? -eq 0 ]
check "data folder removed by purge" [ ! -e "$r/var/lib/OmbriRemotePrint" ]
check "systemctl still never called" [ -z "$(calls)" ]

echo "-- with systemd"
r=$work/root-systemd
newroot "$r"
mkdir -p "$r/run/systemd/system"
export OMBRI_SYSTEMCTL_UNIT_DIR=$r/lib/systemd/system
dpkg_in "$r" -i "$deb"
check "dpkg -i succeeds" [ $? -eq 0 ]
check "unit enabled" [ "$(unit_prop UnitFileState)" = enabled ]
check "unit started" [ "$(unit_prop ActiveState)" = active ]
check "unit runs the packaged program" [ "$(unit_prop ExecStart)" = "/usr/sbin/ombrihost -service" ]
: >"$work/sysctl/calls"
dpkg_in "$r" -i "$deb"
check "upgrade succeeds" [ $? -eq 0 ]
check "upgrade stops, then starts the unit" \
  python3 -c 'import json,sys; c=[json.loads(l) for l in open(sys.argv[1])]; i=c.index(["stop","OmbriRemotePrint.service"]); sys.exit(["start","OmbriRemotePrint.service"] not in c[i:])' \
  "$work/sysctl/calls"
check "unit active after the upgrade" [ "$(unit_prop ActiveState)" = active ]
dpkg_in "$r" -r ombrihost
check "dpkg -r succeeds" [ $? -eq 0 ]
check "unit stopped" [ "$(unit_prop ActiveState)" = inactive ]
check "unit disabled" [ "$(unit_prop UnitFileState)" = disabled ]
check "unit gone after reload" [ "$(unit_prop LoadState)" = not-found ]
# A failing start is reported and does not fail the installation.
python3 - "$work/sysctl/units" <<'PY'
import json, sys
u = json.load(open(sys.argv[1]))
u["OmbriRemotePrint.service"]["FailStart"] = "yes"
json.dump(u, open(sys.argv[1], "w"))
PY
dpkg_in "$r" -i "$deb"
check "dpkg -i succeeds when the unit fails to start" [ $? -eq 0 ]
check "the failed start is reported" grep -qF "启动服务失败" "$work/dpkg.out"
dpkg_in "$r" -P ombrihost
check "dpkg -P succeeds" [ $? -eq 0 ]
check "data folder removed by purge" [ ! -e "$r/var/lib/OmbriRemotePrint" ]

[ "$failed" -eq 0 ] || { echo "  dpkg output:"; sed 's/^/    /' "$work/dpkg.out"; }
finish
